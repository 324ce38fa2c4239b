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

// A coarse frame measures its own time per position: the levels it ran,
// 1 + 3 + 12 + 48 + 192 + 768 + 3072 = 4096 positions of a 768 x 768 image
// for 7 levels.
TEST(LiveBudget, CoarseFramesLearnTheirOwnTimePerPosition)
{
    const std::vector<long long> levels = levelPositionCounts(768, 768);
    const double nan = std::nan("");
    const struct {
        int levels;
        double seconds, expected;
    } cases[] = {
        {7, 0.048, 0.048 / 4096.0},
        {1, 0.002, 0.002},
        {10, 0.590, 0.590 / (768.0 * 768.0)},
        {12, 0.590, 0.590 / (768.0 * 768.0)}, // more levels than the image has
        {0, 0.048, 0.0},                       // nothing ran
        {7, 0.0, 0.0},
        {7, -1.0, 0.0},
        {7, nan, 0.0},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(coarseSecondsPerPosition(levels, c.levels, c.seconds), c.expected)
            << c.levels << " levels in " << c.seconds << " s";

    // What the live view does with it: a 7-level coarse frame took 48 ms
    // where the full frame's 1.1 us per position promised 6 ms. At the
    // learnt time the next coarse frame keeps to a 17 ms cast budget.
    const double budget = 0.017;
    const int before = coarseLevelLimit(levels, 1.1e-6, budget);
    const int after = coarseLevelLimit(levels, coarseSecondsPerPosition(levels, 7, 0.048), budget);
    EXPECT_GE(before, 7);
    EXPECT_LT(after, before);
    long long positions = 0;
    for (int level = 0; level < after; ++level)
        positions += levels[size_t(level)];
    EXPECT_LE(double(positions) * 0.048 / 4096.0, budget);
}
