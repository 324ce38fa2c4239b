/*
 * Checks the minimum and maximum that buildBrickGrid stores for bricks of 8 voxels a side, where a
 * brick also reads the first voxel of its next neighbour on each axis. A small ramp is compared
 * with ranges worked out by hand, a null pointer and a single voxel cover the smallest inputs, and
 * a noisy volume is compared with a plain loop over the same rule. The last test changes the
 * shared thread count, so it keeps the old one and puts it back at the end.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "base/ThreadPool.h"
#include "volume/BrickGrid.h"

namespace {

// A 17 x 9 x 3 ramp: value = x + 100 y + 1000 z, so every brick's range can
// be told by hand from its corner voxels, including the one-voxel overlap.
TEST(BrickGrid, RangesCoverTheBrickAndOneVoxelMorePerAxis)
{
    const int w = 17, h = 9, d = 3;
    std::vector<float> values(size_t(w * h * d));
    for (int z = 0; z < d; ++z)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                values[size_t(x + w * (y + h * z))] = float(x + 100 * y + 1000 * z);
    const BrickGrid grid = buildBrickGrid(values.data(), w, h, d);
    // Brick counts round up: 17 voxels need 3 bricks and 9 need 2, so the last brick on x and on y
    // is one voxel thick.
    ASSERT_EQ(grid.bricksX, 3);
    ASSERT_EQ(grid.bricksY, 2);
    ASSERT_EQ(grid.bricksZ, 1);
    struct Case {
        int bx, by;
        float lo, hi;
    };
    // Brick (1, 0) reads x 8 to 16, y 0 to 8 and z 0 to 2, so it runs from 8 to 16 + 800 + 2000 =
    // 2816.
    const Case cases[] = {{0, 0, 0.0f, 8 + 800 + 2000}, {1, 0, 8, 16 + 800 + 2000}, {2, 0, 16, 16 + 800 + 2000},
                          {0, 1, 800, 8 + 800 + 2000}, {2, 1, 816, 16 + 800 + 2000}};
    for (const Case& c : cases) {
        const int b = grid.brickIndex(c.bx, c.by, 0);
        EXPECT_EQ(grid.minimum[size_t(b)], c.lo) << c.bx << "," << c.by;
        EXPECT_EQ(grid.maximum[size_t(b)], c.hi) << c.bx << "," << c.by;
    }
}

TEST(BrickGrid, NoVoxelsGiveAnEmptyGrid)
{
    EXPECT_TRUE(buildBrickGrid(nullptr, 4, 4, 4).minimum.empty());
    const float one = 0.5f;
    const BrickGrid single = buildBrickGrid(&one, 1, 1, 1);
    ASSERT_EQ(single.minimum.size(), 1u);
    EXPECT_EQ(single.minimum[0], 0.5f);
    EXPECT_EQ(single.maximum[0], 0.5f);
}

// Against a brick-by-brick reading of the rule on an odd-sized noisy grid,
// on one thread and on several: the same grid bit for bit. Values past
// valuesHeld are zeros here, so skipping them must change nothing.
TEST(BrickGrid, MatchesTheRuleOnEveryThreadCount)
{
    const int saved = threadCount();
    const int w = 37, h = 23, d = 19;
    std::vector<float> values(size_t(w * h * d));
    uint32_t state = 99u;
    for (float& value : values) {
        state = state * 1664525u + 1013904223u;
        value = float(state >> 8) / float(1u << 24);
    }
    // 7664 of the 16169 values: the noise ends five voxels into slice 9, so the first brick layer
    // is all noise, the second mixed and the third all zeros.
    const size_t held = size_t(w * h * 9 + 5);
    std::fill(values.begin() + long(held), values.end(), 0.0f);
    BrickGrid expected;
    expected.bricksX = 5;
    expected.bricksY = 3;
    expected.bricksZ = 3;
    for (int bz = 0; bz < 3; ++bz)
        for (int by = 0; by < 3; ++by)
            for (int bx = 0; bx < 5; ++bx) {
                float lo = 2.0f, hi = -1.0f;
                for (int z = 8 * bz; z <= std::min(d - 1, 8 * bz + 8); ++z)
                    for (int y = 8 * by; y <= std::min(h - 1, 8 * by + 8); ++y)
                        for (int x = 8 * bx; x <= std::min(w - 1, 8 * bx + 8); ++x) {
                            lo = std::min(lo, values[size_t(x + w * (y + h * z))]);
                            hi = std::max(hi, values[size_t(x + w * (y + h * z))]);
                        }
                // Pushed with x fastest, then y, then z, since the whole vectors are compared with
                // the grid's own order below.
                expected.minimum.push_back(lo);
                expected.maximum.push_back(hi);
            }
    for (int threads : {1, 2, 3, 4}) {
        setThreadCount(threads);
        // SIZE_MAX exceeds the array and must give the same grid as its exact size.
        for (size_t valuesHeld : {held, values.size(), size_t(SIZE_MAX)}) {
            const BrickGrid grid = buildBrickGrid(values.data(), w, h, d, valuesHeld);
            ASSERT_EQ(grid.bricksX, 5);
            ASSERT_EQ(grid.bricksY, 3);
            ASSERT_EQ(grid.bricksZ, 3);
            EXPECT_EQ(grid.minimum, expected.minimum) << threads << " threads, " << valuesHeld;
            EXPECT_EQ(grid.maximum, expected.maximum) << threads << " threads, " << valuesHeld;
        }
    }
    setThreadCount(saved);
}

} // namespace
