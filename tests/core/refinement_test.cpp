/*
 * Checks two refinement helpers against tables of block sizes and expected results.
 */
#include <gtest/gtest.h>

#include "render/Refinement.h"

TEST(Refinement, NextBlockSizeDividesBySmallestFactor)
{
    const int cases[][2] = {{768, 384}, {3, 1}, {9, 3}, {11, 1}, {1, 1}, {25, 5}, {49, 7}, {384, 192}};
    for (const auto& c : cases)
        EXPECT_EQ(nextBlockSize(c[0]), c[1]) << "size " << c[0];
}

TEST(Refinement, LevelCountCountsBothEnds)
{
    // 768 halves down to 3 in nine sizes, then drops to 1, the tenth.
    const int cases[][2] = {{768, 10}, {7, 2}, {1, 1}, {0, 1}, {96, 7}};
    for (const auto& c : cases)
        EXPECT_EQ(refinementLevelCount(c[0]), c[1]) << "size " << c[0];
}
