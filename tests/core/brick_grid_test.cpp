#include <gtest/gtest.h>

#include <vector>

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
    ASSERT_EQ(grid.bricksX, 3);
    ASSERT_EQ(grid.bricksY, 2);
    ASSERT_EQ(grid.bricksZ, 1);
    struct Case {
        int bx, by;
        float lo, hi;
    };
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

} // namespace
