#include "volume/CubicResample.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <vector>

#include "base/ThreadPool.h"

namespace {

// Samples along one axis for a stored axis of count voxels spaced spacing
// apart, at new voxels edge apart: as many as fit from the first stored
// voxel to the last one. The small tolerance keeps an exact fit (9 x 1.5 mm
// at 0.5 mm) from losing its last sample to rounding.
double axisSamples(int count, double spacing, double edge)
{
    if (count <= 1)
        return 1.0;
    return std::floor(double(count - 1) * spacing / edge + 1e-6) + 1.0;
}

// Where each new sample falls between two stored ones along an axis.
struct AxisTap {
    int lower;
    int upper;
    float weight; // of upper
};

std::vector<AxisTap> axisTaps(int newCount, int storedCount, double spacing, double edge)
{
    std::vector<AxisTap> taps(static_cast<size_t>(newCount));
    // A step beyond the whole axis (from extreme spacings) is cut to it, so
    // no product below is infinite or NaN.
    double step = std::min(edge / spacing, double(storedCount));
    for (int k = 0; k < newCount; ++k) {
        double position = std::min(double(k) * step, double(storedCount - 1));
        int lower = std::min(int(position), storedCount - 1);
        AxisTap& tap = taps[size_t(k)];
        tap.lower = lower;
        tap.upper = std::min(lower + 1, storedCount - 1);
        tap.weight = float(position - lower);
    }
    return taps;
}

} // namespace

bool spacingIsPlausible(int width, int height, int depth, const double spacing[3])
{
    const int counts[3] = {width, height, depth};
    double smallest = 0.0, largest = 0.0;
    for (int axis = 0; axis < 3; ++axis) {
        if (counts[axis] <= 1)
            continue;
        if (!(spacing[axis] >= 1e-6 && spacing[axis] <= 1e6))
            return false;
        smallest = smallest == 0.0 ? spacing[axis] : std::min(smallest, spacing[axis]);
        largest = std::max(largest, spacing[axis]);
    }
    return smallest == 0.0 || largest <= largestSpacingRatio * smallest;
}

CubicPlan planCubicGrid(int width, int height, int depth, const double spacing[3])
{
    CubicPlan plan;
    const int counts[3] = {width, height, depth};
    double smallest = 0.0;
    for (int axis = 0; axis < 3; ++axis) {
        if (counts[axis] > 1 && (smallest == 0.0 || spacing[axis] < smallest))
            smallest = spacing[axis];
    }
    plan.width = width;
    plan.height = height;
    plan.depth = depth;
    if (smallest == 0.0)
        return plan; // a single voxel
    bool cubic = true;
    for (int axis = 0; axis < 3; ++axis) {
        if (counts[axis] > 1 && std::fabs(spacing[axis] - smallest) > 1e-6 * smallest)
            cubic = false;
    }
    plan.edge = smallest;
    if (cubic)
        return plan;

    // Start from the smallest edge at which no axis passes 65535 samples,
    // then enlarge it until the voxel count fits too; each round shrinks
    // the count by at least the overshoot, so this ends in a few rounds.
    double edge = smallest;
    for (int axis = 0; axis < 3; ++axis) {
        if (counts[axis] > 1)
            edge = std::max(edge, double(counts[axis] - 1) * spacing[axis] / double(maximumDatDimension - 1));
    }
    for (int round = 0; round < 200; ++round) {
        double samples[3];
        double total = 1.0;
        bool axisTooLong = false;
        for (int axis = 0; axis < 3; ++axis) {
            samples[axis] = axisSamples(counts[axis], spacing[axis], edge);
            total *= samples[axis];
            axisTooLong = axisTooLong || samples[axis] > double(maximumDatDimension);
        }
        if (!axisTooLong && total <= double(INT_MAX)) {
            plan.needed = true;
            plan.capped = edge > smallest;
            plan.edge = edge;
            plan.width = int(samples[0]);
            plan.height = int(samples[1]);
            plan.depth = int(samples[2]);
            return plan;
        }
        double factor = std::max(std::cbrt(total / double(INT_MAX)), 1.0);
        for (int axis = 0; axis < 3; ++axis)
            factor = std::max(factor, samples[axis] / double(maximumDatDimension));
        edge *= std::max(factor, 1.0001);
    }
    return CubicPlan{false, false, smallest, width, height, depth};
}

DatGrid resampleToCubic(const DatGrid& grid, const double spacing[3], const CubicPlan& plan)
{
    if (!plan.needed)
        return grid;
    DatGrid result;
    result.width = plan.width;
    result.height = plan.height;
    result.depth = plan.depth;
    // Resampling changes the voxel size, not the way the axes lie.
    result.meta = grid.meta;
    result.samples.assign(result.voxelCount(), 0);
    const std::vector<AxisTap> xTaps = axisTaps(plan.width, grid.width, spacing[0], plan.edge);
    const std::vector<AxisTap> yTaps = axisTaps(plan.height, grid.height, spacing[1], plan.edge);
    const std::vector<AxisTap> zTaps = axisTaps(plan.depth, grid.depth, spacing[2], plan.edge);
    const size_t rowLength = size_t(grid.width);
    const size_t sliceLength = rowLength * size_t(grid.height);
    const int64_t rows = int64_t(plan.height) * plan.depth;

    // One new row per index: the four stored rows around it are mixed in y
    // and z first, then each new sample mixes two neighbours in x.
    parallelFor(0, rows, 64, [&](int64_t firstRow, int64_t endRow) {
        std::vector<float> mixed(rowLength);
        for (int64_t row = firstRow; row < endRow; ++row) {
            const AxisTap& y = yTaps[size_t(row % plan.height)];
            const AxisTap& z = zTaps[size_t(row / plan.height)];
            const uint16_t* r00 = &grid.samples[size_t(z.lower) * sliceLength + size_t(y.lower) * rowLength];
            const uint16_t* r01 = &grid.samples[size_t(z.lower) * sliceLength + size_t(y.upper) * rowLength];
            const uint16_t* r10 = &grid.samples[size_t(z.upper) * sliceLength + size_t(y.lower) * rowLength];
            const uint16_t* r11 = &grid.samples[size_t(z.upper) * sliceLength + size_t(y.upper) * rowLength];
            const float wy = y.weight, wz = z.weight;
            for (size_t x = 0; x < rowLength; ++x) {
                float lower = float(r00[x]) + wy * (float(r01[x]) - float(r00[x]));
                float upper = float(r10[x]) + wy * (float(r11[x]) - float(r10[x]));
                mixed[x] = lower + wz * (upper - lower);
            }
            uint16_t* out = &result.samples[size_t(row) * size_t(plan.width)];
            for (int x = 0; x < plan.width; ++x) {
                const AxisTap& tap = xTaps[size_t(x)];
                float value = mixed[size_t(tap.lower)] + tap.weight * (mixed[size_t(tap.upper)] - mixed[size_t(tap.lower)]);
                out[x] = uint16_t(std::min(std::max(value + 0.5f, 0.0f), float(maximumDatSample)));
            }
        }
    });
    return result;
}
