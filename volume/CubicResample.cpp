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

// The stored samples a new sample mixes along an axis, and their weights.
// Along an axis that is resampled: the uniform cubic B-spline of the four
// stored samples around the position (weights (1 - t)^3 / 6, (3 t^3 - 6 t^2
// + 4) / 6, (-3 t^3 + 3 t^2 + 3 t + 1) / 6, t^3 / 6). A linear mix of the two
// nearest has a slope that jumps at every stored sample (a facet, lit: a
// band, at each thick slice) and keeps a stored sample's noise whole while
// halving it midway (a grain that changes from slice to slice); the spline
// is smooth in value, slope and curvature, never overshoots, gives a linear
// ramp exactly, and smooths the noise evenly everywhere (to about half its
// variance). An axis that keeps its spacing keeps its samples. Beyond the
// axis's ends a missing sample is continued linearly from the last two (its
// weight moved onto them), so a ramp stays exact up to the ends too.
struct AxisTap {
    int index[4];
    float weight[4];
};

std::vector<AxisTap> axisTaps(int newCount, int storedCount, double spacing, double edge)
{
    std::vector<AxisTap> taps(static_cast<size_t>(newCount));
    // A step beyond the whole axis (from extreme spacings) is cut to it, so
    // no product below is infinite or NaN.
    const double step = std::min(edge / spacing, double(storedCount));
    const bool resampled = std::fabs(spacing - edge) > 1e-6 * edge;
    const int last = storedCount - 1;
    for (int k = 0; k < newCount; ++k) {
        const double position = std::min(double(k) * step, double(last));
        const int lower = std::min(int(position), last);
        const double t = position - lower;
        double w[4] = {0.0, 1.0, 0.0, 0.0};
        if (resampled && last > 0) {
            const double u = 1.0 - t, t2 = t * t, t3 = t2 * t;
            w[0] = u * u * u / 6.0;
            w[1] = (3.0 * t3 - 6.0 * t2 + 4.0) / 6.0;
            w[2] = (-3.0 * t3 + 3.0 * t2 + 3.0 * t + 1.0) / 6.0;
            w[3] = t3 / 6.0;
        }
        // Weights 0 .. 3 belong to samples lower - 1 .. lower + 2; one beyond
        // an end stands for 2 a - b of the last two, a the nearer.
        int index[4] = {lower - 1, lower, lower + 1, lower + 2};
        if (index[0] < 0) {
            w[1] += 2.0 * w[0];
            w[2] -= w[0];
            w[0] = 0.0;
            index[0] = 0;
        }
        if (index[2] > last) {
            // lower is the last sample (t = 0): lower + 1 stands for
            // 2 last - (last - 1), lower + 2 for 3 last - 2 (last - 1).
            w[1] += 2.0 * w[2] + 3.0 * w[3];
            w[0] -= w[2] + 2.0 * w[3];
            w[2] = w[3] = 0.0;
            index[2] = index[3] = last;
        } else if (index[3] > last) {
            w[2] += 2.0 * w[3];
            w[1] -= w[3];
            w[3] = 0.0;
            index[3] = last;
        }
        AxisTap& tap = taps[size_t(k)];
        for (int i = 0; i < 4; ++i) {
            tap.index[i] = std::max(0, std::min(index[i], last));
            tap.weight[i] = float(w[i]);
        }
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
    resampleCubicRows(grid.samples.data(), grid.width, grid.height, grid.depth, spacing, plan, 0,
                      int64_t(plan.height) * plan.depth, result.samples.data());
    return result;
}

void resampleCubicRows(const uint16_t* stored, int width, int height, int depth, const double spacing[3],
                       const CubicPlan& plan, int64_t firstRow, int64_t endRow, uint16_t* out)
{
    const std::vector<AxisTap> xTaps = axisTaps(plan.width, width, spacing[0], plan.edge);
    const std::vector<AxisTap> yTaps = axisTaps(plan.height, height, spacing[1], plan.edge);
    const std::vector<AxisTap> zTaps = axisTaps(plan.depth, depth, spacing[2], plan.edge);
    const size_t rowLength = size_t(width);
    const size_t sliceLength = rowLength * size_t(height);

    // One new row per index: the up to sixteen stored rows around it are
    // mixed in y and z first (rows of weight 0 skipped, so an axis that keeps
    // its spacing reads one row), then each new sample mixes four
    // neighbours in x.
    parallelFor(firstRow, endRow, 64, [&](int64_t first, int64_t end) {
        std::vector<float> mixed(rowLength);
        for (int64_t row = first; row < end; ++row) {
            const AxisTap& y = yTaps[size_t(row % plan.height)];
            const AxisTap& z = zTaps[size_t(row / plan.height)];
            std::fill(mixed.begin(), mixed.end(), 0.0f);
            for (int j = 0; j < 4; ++j) {
                for (int i = 0; i < 4; ++i) {
                    const float w = z.weight[j] * y.weight[i];
                    if (w == 0.0f)
                        continue;
                    const uint16_t* r = stored + size_t(z.index[j]) * sliceLength + size_t(y.index[i]) * rowLength;
                    for (size_t x = 0; x < rowLength; ++x)
                        mixed[x] += w * float(r[x]);
                }
            }
            uint16_t* row16 = out + size_t(row - firstRow) * size_t(plan.width);
            for (int x = 0; x < plan.width; ++x) {
                const AxisTap& tap = xTaps[size_t(x)];
                float value = 0.0f;
                for (int i = 0; i < 4; ++i)
                    value += tap.weight[i] * mixed[size_t(tap.index[i])];
                row16[x] = uint16_t(std::min(std::max(value + 0.5f, 0.0f), float(maximumDatSample)));
            }
        }
    });
}
