#pragma once
// A scan as read from a foreign file before it becomes a .dat data set: its
// dimensions, its voxel spacing and one float per voxel in .dat order (x
// fastest, then y, then z), and the linear rescale of those values to the
// 12-bit samples of a .dat file. Shared by every scan reader and the
// conversion in ScanImport.

#include <cstdint>
#include <string>
#include <vector>

#include "volume/DatGrid.h"

struct ScalarVolume {
    int width = 0;
    int height = 0;
    int depth = 0;
    // Distance between voxel centres along x, y and z (in the file's unit,
    // usually mm); spacingKnown is false when the file has none or a
    // meaningless one, and the grid is then taken as cubic.
    double spacing[3] = {1.0, 1.0, 1.0};
    bool spacingKnown = false;
    std::vector<float> values;
    // The orientation the file gives (set by the reader); the window and
    // units are filled in by the conversion.
    ScanMeta meta;
};

// Values mapped to 0 and 4095; anything outside is clamped.
struct ValueWindow {
    double low = 0.0;
    double high = 0.0;
};

// The smallest and largest finite value; false when there is none.
bool findValueRange(const ScalarVolume& volume, ValueWindow& range);
// The same over count values (a part of a scan streamed in order; parts'
// ranges merged in order by the same rule, a strictly smaller or larger
// value moving an end, give the range of the whole).
bool findValueRange(const float* values, int64_t count, ValueWindow& range);

// Maps window.low to 0 and window.high to 4095 linearly, rounding to the
// nearest sample and clamping outside the window. NaN becomes 0. A window
// with high <= low (a constant scan) gives 0 everywhere. The grid keeps the
// volume's meta as it is.
DatGrid rescaleToDat(const ScalarVolume& volume, const ValueWindow& window);
// The same rule for count values into samples (a part of a scan streamed in
// order), each sample by itself.
void rescaleValues(const float* values, int64_t count, const ValueWindow& window, uint16_t* samples);

// Refuses dimensions the .dat format or the viewer cannot hold: zero, above
// 65535 per axis, or more voxels than a signed 32-bit count. error names the
// file, the axis and the limit.
bool checkDatDimensions(const std::string& path, int64_t width, int64_t height, int64_t depth, std::string& error);

// Refuses an allocation of bytes that the memory budget (base/AvailableMemory)
// cannot hold, before it is attempted; what names the data in the message.
bool checkFitsInMemory(const std::string& path, uint64_t bytes, const std::string& what, std::string& error);

// Values whose largest finite magnitude lies beyond 2^100 or below 2^-100
// (a float holds about 2^-126 .. 2^128) are kept in units of 2^shift, a
// power of two that brings the largest near 4096 without changing any
// ratio (the import maps the value range to 0 .. 4095 either way): the
// shift for that magnitude, 0 within the range (values stay as they are).
int floatRangeShift(double largestMagnitude);
