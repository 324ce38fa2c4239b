// Fuzz target: the raw import path. The input starts with the layout the
// user would give on the command line, then the file's bytes:
//   bytes 0-5   width, height, depth (16 bits each, little-endian)
//   byte 6      sample type (uint8, int8, uint16, int16, float32)
//   byte 7      byte order (even little, odd big)
//   bytes 8-9   header bytes to skip
//   the rest    the file
// A read that succeeds is rescaled to 12-bit samples as the importer does.

#include <cstdint>
#include <cstdlib>
#include <string>

#include "tests/fuzz/FuzzFiles.h"
#include "volume/RawReader.h"
#include "volume/ScalarVolume.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzInput input{data, size};
    RawLayout layout;
    layout.width = input.takeUInt16();
    layout.height = input.takeUInt16();
    layout.depth = input.takeUInt16();
    static const RawSampleType types[] = {RawSampleType::UInt8, RawSampleType::Int8, RawSampleType::UInt16,
                                          RawSampleType::Int16, RawSampleType::Float32};
    layout.type = types[input.takeByte() % 5];
    layout.byteOrder = input.takeByte() % 2 == 0 ? ByteOrder::Little : ByteOrder::Big;
    layout.headerBytes = input.takeUInt16();

    const std::string path = writeFuzzFile("input.raw", input.rest(), input.restSize());
    ScalarVolume volume;
    std::string error;
    if (!readRawVolume(path, layout, volume, error)) {
        if (error.empty() || !volume.values.empty())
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
