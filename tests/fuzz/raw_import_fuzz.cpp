// Fuzz target: the raw import path, as lumora-import and the viewer take it
// (read, resample to cubic voxels, rescale to 12 bits). The input starts
// with what the user would give on the command line, then the file's bytes:
//   bytes 0-5   width, height, depth (16 bits each, little-endian)
//   byte 6      sample type (uint8, int8, uint16, int16, float32)
//   byte 7      byte order (even little, odd big)
//   bytes 8-9   header bytes to skip
//   byte 10     bits: spacing given, keep the grid, window given
//   bytes 11-13 spacing of x, y, z: 0.25 to 64 in steps of 0.25
//   bytes 14-15 window low and high (signed bytes)
//   the rest    the file

#include <cstdint>
#include <string>

#include "tests/fuzz/FuzzFiles.h"
#include "tests/fuzz/FuzzImport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzInput input{data, size};
    ScanImportOptions options;
    options.raw = true;
    RawLayout& layout = options.rawLayout;
    layout.width = input.takeUInt16();
    layout.height = input.takeUInt16();
    layout.depth = input.takeUInt16();
    static const RawSampleType types[] = {RawSampleType::UInt8, RawSampleType::Int8, RawSampleType::UInt16,
                                          RawSampleType::Int16, RawSampleType::Float32};
    layout.type = types[input.takeByte() % 5];
    layout.byteOrder = input.takeByte() % 2 == 0 ? ByteOrder::Little : ByteOrder::Big;
    layout.headerBytes = input.takeUInt16();
    const uint8_t bits = input.takeByte();
    options.spacingGiven = (bits & 1) != 0;
    options.keepGrid = (bits & 2) != 0;
    options.windowGiven = (bits & 4) != 0;
    options.windowDataRange = (bits & 8) != 0;
    for (double& spacing : options.spacing)
        spacing = 0.25 * (1 + input.takeByte());
    options.window.low = int8_t(input.takeByte());
    options.window.high = int8_t(input.takeByte());

    importFuzzFile("input.raw", input.rest(), input.restSize(), options);
    return 0;
}
