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
