#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numeric>
#include <vector>

#include "render/LiveBudget.h"

TEST(LiveBudget, EveryPositionIsCountedInOneLevel)
{
    EXPECT_EQ(levelPositionCounts(768, 768),
              (std::vector<long long>{1, 3, 12, 48, 192, 768, 3072, 12288, 49152, 524288}));
    const int sizes[][2] = {{768, 768}, {12, 20}, {7, 5}, {1, 1}, {96, 30}};
    for (const auto& size : sizes) {
        const std::vector<long long> counts = levelPositionCounts(size[0], size[1]);
        EXPECT_EQ(std::accumulate(counts.begin(), counts.end(), 0LL), (long long)size[0] * size[1])
            << size[0] << " x " << size[1];
    }
    EXPECT_TRUE(levelPositionCounts(0, 5).empty());
}

TEST(LiveBudget, CoarseLevelsThatFitTheBudget)
{
    const std::vector<long long> levels = levelPositionCounts(768, 768);
    // Cumulative positions: 1, 4, 16, 64, 256, 1024, 4096, 16384, 65536, 589824.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        double secondsPerPosition, budget;
        int expected;
    } cases[] = {
        {1e-6, 0.030, 8},   // 16384 positions take 16 ms, 65536 would take 66 ms
        {1e-6, 0.070, 9},
        {0.5e-6, 0.030, 8}, // 33 ms for level 9: just over
        {0.4e-6, 0.030, 9},
        {1e-8, 0.030, 10},  // the whole frame fits
        {1e-3, 0.030, 3},   // 16 positions take 16 ms, 64 would take 64 ms
        {1.0, 0.030, 1},    // not even the first level fits: still one
        {0.0, 0.030, 1},    // unknown time
        {-1.0, 0.030, 1},
        {nan, 0.030, 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(coarseLevelLimit(levels, c.secondsPerPosition, c.budget), c.expected)
            << c.secondsPerPosition << " s per position, budget " << c.budget;
    }
    EXPECT_EQ(coarseLevelLimit({}, 1e-6, 0.03), 1);
}

// Coarse frames keep to their budget by what they really cost: a level
// fewer after one that ran over, a level more when four times its time
// fits. (A rule that divided a frame's time by its positions would carry
// the frame's fixed cost into every position and sink to ever coarser
// images on a volume that costs little.)
TEST(LiveBudget, CoarseLevelLimitFollowsTheMeasuredTime)
{
    const double nan = std::nan("");
    const struct {
        int last;
        double seconds;
        int expected;
    } cases[] = {
        {7, 0.048, 6},  // over the 17 ms budget
        {6, 0.016, 6},  // within it, but a level more would not fit
        {6, 0.004, 7},  // four times 4 ms fits
        {5, 0.00425, 6}, // just fits four times
        {10, 0.001, 10}, // no level beyond the last
        {5, 0.5, 5},    // never below 16 x 16 blocks, however slow
        {3, 0.5, 5},
        {6, nan, 6},    // no measurement: as before
        {6, -1.0, 6},
        {0, 0.001, 5},
    };
    for (const auto& c : cases)
        EXPECT_EQ(nextCoarseLevelLimit(c.last, c.seconds, 0.017, 10), c.expected)
            << c.last << " levels in " << c.seconds << " s";
    // An image of fewer levels than the floor has them all.
    EXPECT_EQ(nextCoarseLevelLimit(3, 0.5, 0.017, 3), 3);
}
