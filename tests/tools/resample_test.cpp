// Planning the cubic grid: the counts along each axis, and the cap that
// keeps the result within the .dat limits (65535 per axis, 2^31 - 1 voxels)
// by enlarging the voxel edge.

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>

#include "volume/CubicResample.h"

namespace {

bool fitsDatLimits(int width, int height, int depth, const double spacing[3], double edge)
{
    const int counts[3] = {width, height, depth};
    double total = 1.0;
    for (int axis = 0; axis < 3; ++axis) {
        double samples = counts[axis] > 1 ? std::floor((counts[axis] - 1) * spacing[axis] / edge + 1e-6) + 1.0 : 1.0;
        if (samples > 65535.0)
            return false;
        total *= samples;
    }
    return total <= double(INT_MAX);
}

} // namespace

TEST(CubicPlan, CountsFitFromTheFirstToTheLastStoredVoxel)
{
    const double spacing[3] = {0.5, 0.5, 1.25};
    CubicPlan plan = planCubicGrid(256, 200, 40, spacing);
    EXPECT_TRUE(plan.needed);
    EXPECT_FALSE(plan.capped);
    EXPECT_DOUBLE_EQ(plan.edge, 0.5);
    EXPECT_EQ(plan.width, 256);
    EXPECT_EQ(plan.height, 200);
    EXPECT_EQ(plan.depth, 39 * 5 / 2 + 1); // 48.75 mm of slices hold 98 steps of 0.5 mm

    const double cubic[3] = {0.7, 0.7, 0.7};
    EXPECT_FALSE(planCubicGrid(10, 10, 10, cubic).needed);
    // An axis of one voxel has no spacing to match.
    const double flat[3] = {0.5, 0.5, 0.01};
    EXPECT_FALSE(planCubicGrid(64, 64, 1, flat).needed);
}

TEST(CubicPlan, TheEdgeGrowsUntilTheGridFitsTheDatLimits)
{
    struct Case {
        int width, height, depth;
        double spacing[3];
    };
    const Case cases[] = {
        {40, 40, 700, {1.0, 1.0, 100.0}},    // 69901 planes along z
        {1000, 1000, 100, {1.0, 1.0, 100.0}}, // 9.9e9 voxels
        {65535, 2, 2, {1.5, 1.0, 1.0}},       // 98302 samples along x
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << " x " << c.depth);
        ASSERT_TRUE(spacingIsPlausible(c.width, c.height, c.depth, c.spacing));
        CubicPlan plan = planCubicGrid(c.width, c.height, c.depth, c.spacing);
        EXPECT_TRUE(plan.needed);
        EXPECT_TRUE(plan.capped);
        EXPECT_GT(plan.edge, 1.0);
        EXPECT_LE(plan.width, 65535);
        EXPECT_LE(plan.height, 65535);
        EXPECT_LE(plan.depth, 65535);
        EXPECT_LE(int64_t(plan.width) * plan.height * plan.depth, int64_t(INT_MAX));
        // The edge grew only as far as needed: 1% less would not fit.
        EXPECT_FALSE(fitsDatLimits(c.width, c.height, c.depth, c.spacing, plan.edge * 0.99));
    }
}

TEST(CubicPlan, ImplausibleSpacingIsNotResampled)
{
    const double ratio[3] = {1.0, 1.0, 101.0};
    const double tiny[3] = {1e-7, 1e-7, 1e-7};
    const double denormal[3] = {1.06e-314, 1.0, 2.0};
    const double fine[3] = {1.0, 1.0, 100.0};
    EXPECT_FALSE(spacingIsPlausible(4, 3, 2, ratio));
    EXPECT_FALSE(spacingIsPlausible(4, 3, 2, tiny));
    EXPECT_FALSE(spacingIsPlausible(4, 3, 2, denormal));
    EXPECT_TRUE(spacingIsPlausible(4, 3, 2, fine));
    // The ratio of an axis of one voxel does not count.
    EXPECT_TRUE(spacingIsPlausible(4, 3, 1, ratio));
}

namespace {

// A 4 x 4 x depth grid of slices 3 apart (pixels 1 apart) whose slice k
// holds sliceValue(k, i) at in-plane voxel i, resampled to cubes of 1.
template <class SliceValue>
DatGrid resampledSlices(int depth, SliceValue sliceValue)
{
    DatGrid grid;
    grid.width = 4;
    grid.height = 4;
    grid.depth = depth;
    for (int k = 0; k < depth; ++k)
        for (int i = 0; i < 16; ++i)
            grid.samples.push_back(uint16_t(sliceValue(k, i)));
    const double spacing[3] = {1.0, 1.0, 3.0};
    const CubicPlan plan = planCubicGrid(grid.width, grid.height, grid.depth, spacing);
    EXPECT_EQ(plan.depth, 3 * (depth - 1) + 1);
    return resampleToCubic(grid, spacing, plan);
}

double sampleAt(const DatGrid& grid, int z, int i) { return grid.samples[size_t(z) * 16 + size_t(i)]; }

} // namespace

// Thick slices resampled: the slope along the slices bends smoothly (a
// linear mix keeps it constant between two slices and turns it at each, a
// band on a lit surface), and noise is smoothed as much on a stored slice as
// between two (a linear mix keeps it whole on the slices, a grain that
// changes with every slice).
TEST(CubicResample, ThickSlicesBendSmoothlyAndTheirNoiseIsEven)
{
    // Slices of 200 + 25 k^2: along z the resampled second differences stay
    // near 2 * 25 / 9 (within the rounding to whole levels) everywhere.
    const DatGrid bowl = resampledSlices(12, [](int k, int) { return 200 + 25 * k * k; });
    for (int z = 4; z + 4 < bowl.depth; ++z) {
        const double second = sampleAt(bowl, z + 1, 5) - 2.0 * sampleAt(bowl, z, 5) + sampleAt(bowl, z - 1, 5);
        EXPECT_NEAR(second, 50.0 / 9.0, 2.5) << "new slice " << z;
    }
    // The in-plane samples stay as stored.
    EXPECT_EQ(bowl.width, 4);
    EXPECT_EQ(sampleAt(bowl, 0, 7), 200.0);

    // Independent noise of about 300 levels around 2000 at each stored voxel.
    auto noise = [](int k, int i) {
        uint32_t h = uint32_t(k * 16 + i + 1) * 2654435761u;
        h ^= h >> 15;
        h *= 0x2c1b3c6du;
        h ^= h >> 12;
        return 2000 + int(h % 1001) - 500;
    };
    const DatGrid noisy = resampledSlices(40, noise);
    // Variance about the mean of the new slices on stored ones (z = 3 k) and
    // of those a third of the way between (z = 3 k + 1), interior slices.
    double sums[2] = {0.0, 0.0}, squares[2] = {0.0, 0.0};
    int counts[2] = {0, 0};
    for (int z = 6; z + 6 < noisy.depth; ++z) {
        if (z % 3 == 2)
            continue;
        const int phase = z % 3;
        for (int i = 0; i < 16; ++i) {
            sums[phase] += sampleAt(noisy, z, i);
            squares[phase] += sampleAt(noisy, z, i) * sampleAt(noisy, z, i);
            ++counts[phase];
        }
    }
    double variance[2];
    for (int p = 0; p < 2; ++p)
        variance[p] = squares[p] / counts[p] - (sums[p] / counts[p]) * (sums[p] / counts[p]);
    EXPECT_GT(variance[0] / variance[1], 0.8);
    EXPECT_LT(variance[0] / variance[1], 1.25);
}
