#include "volume/ScalarVolume.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "base/AvailableMemory.h"
#include <unistd.h>
#include <vector>

#include "base/HugePages.h"
#include "base/ThreadPool.h"

namespace {

// The range of values[begin, end) by the rule of findValueRange: the first
// finite value starts it, and only a strictly smaller or larger one moves an
// end (so of -0 and +0 the first one seen stays).
bool rangeOf(const float* values, int64_t begin, int64_t end, ValueWindow& range)
{
    bool found = false;
    for (int64_t i = begin; i < end; ++i) {
        const float value = values[i];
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

const int64_t conversionChunk = 1 << 16;

// std::lround for 0 < x < 4095, without the library call: x minus its
// integer part is exact in double, so comparing it with one half rounds
// halves away from zero exactly as lround does (x + 0.5 would not: for the
// largest double below 0.5 the sum rounds up to 1).
uint16_t roundPositive(double x)
{
    const int whole = int(x);
    return uint16_t(whole + (x - double(whole) >= 0.5 ? 1 : 0));
}

} // namespace

bool findValueRange(const ScalarVolume& volume, ValueWindow& range)
{
    return findValueRange(volume.values.data(), int64_t(volume.values.size()), range);
}

bool findValueRange(const float* values, int64_t count, ValueWindow& range)
{
    // Chunks on every core, then their ranges merged in chunk order by the
    // same rule: the result is that of one pass from the first value on.
    const int64_t chunks = (count + conversionChunk - 1) / conversionChunk;
    std::vector<ValueWindow> ranges(static_cast<size_t>(chunks));
    std::vector<unsigned char> found(static_cast<size_t>(chunks), 0);
    parallelFor(0, chunks, 1, [&](int64_t first, int64_t last) {
        for (int64_t chunk = first; chunk < last; ++chunk)
            found[size_t(chunk)] = rangeOf(values, chunk * conversionChunk,
                                           std::min(count, (chunk + 1) * conversionChunk), ranges[size_t(chunk)]);
    });
    bool any = false;
    for (int64_t chunk = 0; chunk < chunks; ++chunk) {
        if (!found[size_t(chunk)])
            continue;
        const ValueWindow& part = ranges[size_t(chunk)];
        if (!any) {
            range = part;
            any = true;
            continue;
        }
        if (part.low < range.low)
            range.low = part.low;
        if (part.high > range.high)
            range.high = part.high;
    }
    return any;
}

DatGrid rescaleToDat(const ScalarVolume& volume, const ValueWindow& window)
{
    DatGrid grid;
    grid.width = volume.width;
    grid.height = volume.height;
    grid.depth = volume.depth;
    grid.meta = volume.meta;
    grid.samples.reserve(volume.values.size());
    adviseHugePages(grid.samples.data(), volume.values.size() * sizeof(uint16_t));
    grid.samples.assign(volume.values.size(), 0);
    rescaleValues(volume.values.data(), int64_t(volume.values.size()), window, grid.samples.data());
    return grid;
}

void rescaleValues(const float* values, int64_t count, const ValueWindow& window, uint16_t* samples)
{
    if (!(window.high > window.low)) {
        std::fill(samples, samples + count, uint16_t(0));
        return;
    }
    const double factor = double(maximumDatSample) / (window.high - window.low);
    const double low = window.low;
    // Each sample by itself, so the thread count changes nothing.
    parallelFor(0, count, conversionChunk, [&](int64_t begin, int64_t end) {
        for (int64_t i = begin; i < end; ++i) {
            const double mapped = (double(values[i]) - low) * factor;
            samples[i] = !(mapped > 0.0) // also NaN
                             ? uint16_t(0)
                             : mapped >= double(maximumDatSample) ? uint16_t(maximumDatSample) : roundPositive(mapped);
        }
    });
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
    const std::string problem = gridCountProblem(uint64_t(width), uint64_t(height), uint64_t(depth));
    if (!problem.empty()) {
        error = path + ": " + problem;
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

int floatRangeShift(double largestMagnitude)
{
    if (!(largestMagnitude > 0.0) || !std::isfinite(largestMagnitude))
        return 0;
    const int exponent = std::ilogb(largestMagnitude);
    return std::abs(exponent) > 100 ? exponent - 12 : 0;
}
