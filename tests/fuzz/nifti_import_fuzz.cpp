// Fuzz target: the NIfTI import path. The first byte picks how the file is
// named (even: a plain .nii, odd: a gzip-compressed .nii.gz, whose bytes are
// then the compressed stream); the rest is the file. A read that succeeds is
// rescaled to 12-bit samples as the importer does.

#include <cstdint>
#include <cstdlib>
#include <string>

#include "tests/fuzz/FuzzFiles.h"
#include "volume/NiftiReader.h"
#include "volume/ScalarVolume.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzInput input{data, size};
    const bool compressed = input.takeByte() % 2 != 0;
    const std::string path =
        writeFuzzFile(compressed ? "input.nii.gz" : "input.nii", input.rest(), input.restSize());
    ScalarVolume volume;
    NiftiInfo info;
    std::string error;
    if (!readNiftiVolume(path, volume, info, error)) {
        if (error.empty())
            std::abort();
        return 0;
    }
    if (volume.values.size() != size_t(volume.width) * size_t(volume.height) * size_t(volume.depth))
        std::abort();
    ValueWindow window;
    if (findValueRange(volume, window)) {
        const DatGrid grid = rescaleToDat(volume, window);
        for (uint16_t sample : grid.samples)
            if (sample > maximumDatSample)
                std::abort();
    }
    return 0;
}
