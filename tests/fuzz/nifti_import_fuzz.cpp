// Fuzz target: the NIfTI import path, as lumora-import and the viewer take
// it (read, resample to cubic voxels, rescale to 12 bits). The first byte
// picks how the file is named (even: a plain .nii, odd: a gzip-compressed
// .nii.gz, whose bytes are then the compressed stream); the rest is the file.

#include <cstdint>
#include <string>

#include "tests/fuzz/FuzzFiles.h"
#include "tests/fuzz/FuzzImport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzInput input{data, size};
    const bool compressed = input.takeByte() % 2 != 0;
    importFuzzFile(compressed ? "input.nii.gz" : "input.nii", input.rest(), input.restSize(), ScanImportOptions());
    return 0;
}
