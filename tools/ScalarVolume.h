#pragma once
// A scan as read from a foreign file before it becomes a .dat data set: its
// dimensions and one float per voxel in .dat order (x fastest, then y, then
// z), and the linear rescale of those values to the 12-bit samples of a .dat
// file. Shared by the raw and NIfTI readers and the importer command.

#include <cstdint>
#include <string>
#include <vector>

#include "tools/DatGrid.h"

struct ScalarVolume {
    int width = 0;
    int height = 0;
    int depth = 0;
    std::vector<float> values;
};

// Values mapped to 0 and 4095; anything outside is clamped.
struct ValueWindow {
    double low = 0.0;
    double high = 0.0;
};

// The smallest and largest finite value; false when there is none.
bool findValueRange(const ScalarVolume& volume, ValueWindow& range);

// Maps window.low to 0 and window.high to 4095 linearly, rounding to the
// nearest sample and clamping outside the window. NaN becomes 0. A window
// with high <= low (a constant scan) gives 0 everywhere.
DatGrid rescaleToDat(const ScalarVolume& volume, const ValueWindow& window);

// Refuses dimensions the .dat format or the viewer cannot hold: zero, above
// 65535 per axis, or more voxels than a signed 32-bit count. error names the
// file, the axis and the limit.
bool checkDatDimensions(const std::string& path, int64_t width, int64_t height, int64_t depth, std::string& error);
