#include "volume/ScalarVolume.h"

#include <climits>
#include <cmath>

#include "base/AvailableMemory.h"

bool findValueRange(const ScalarVolume& volume, ValueWindow& range)
{
    bool found = false;
    for (float value : volume.values) {
        if (!std::isfinite(value))
            continue;
        if (!found) {
            range.low = range.high = value;
            found = true;
        } else if (value < range.low) {
            range.low = value;
        } else if (value > range.high) {
            range.high = value;
        }
    }
    return found;
}

DatGrid rescaleToDat(const ScalarVolume& volume, const ValueWindow& window)
{
    DatGrid grid;
    grid.width = volume.width;
    grid.height = volume.height;
    grid.depth = volume.depth;
    grid.meta = volume.meta;
    grid.samples.assign(volume.values.size(), 0);
    if (!(window.high > window.low))
        return grid;
    double factor = double(maximumDatSample) / (window.high - window.low);
    for (size_t i = 0; i < volume.values.size(); ++i) {
        double mapped = (double(volume.values[i]) - window.low) * factor;
        if (!(mapped > 0.0)) // also NaN
            continue;
        grid.samples[i] = mapped >= double(maximumDatSample) ? uint16_t(maximumDatSample) : uint16_t(std::lround(mapped));
    }
    return grid;
}

bool checkDatDimensions(const std::string& path, int64_t width, int64_t height, int64_t depth, std::string& error)
{
    const char* axes[3] = {"x", "y", "z"};
    int64_t sizes[3] = {width, height, depth};
    for (int axis = 0; axis < 3; ++axis) {
        if (sizes[axis] < 1) {
            error = path + ": dimension " + std::to_string(sizes[axis]) + " along " + axes[axis] + " is not a voxel count";
            return false;
        }
        if (sizes[axis] > maximumDatDimension) {
            error = path + ": dimension " + std::to_string(sizes[axis]) + " along " + axes[axis]
                + " is above 65535, the largest a .dat file can hold";
            return false;
        }
    }
    // Each factor is at most 65535, so the product fits 64 bits.
    int64_t count = width * height * depth;
    if (count > INT_MAX) {
        error = path + ": " + std::to_string(width) + " x " + std::to_string(height) + " x " + std::to_string(depth) + " = "
            + std::to_string(count) + " voxels, more than the viewer can count (" + std::to_string(INT_MAX) + ")";
        return false;
    }
    return true;
}

bool checkFitsInMemory(const std::string& path, uint64_t bytes, const std::string& what, std::string& error)
{
    uint64_t available = 0;
    if (fitsInMemoryBudget(bytes, available))
        return true;
    error = path + ": " + what + " would take " + std::to_string(bytes / (1024 * 1024)) + " MB, more than the "
        + std::to_string(available / (1024 * 1024)) + " MB of memory available";
    return false;
}
