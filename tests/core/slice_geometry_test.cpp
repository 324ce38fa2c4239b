// The slice quad: extents per mode and volume shape, layer coordinates and
// the corner texture coordinates that fix the on-screen orientation.

#include <gtest/gtest.h>

#include "render/SliceGeometry.h"

namespace {

struct ExtentCase {
    int mode, width, height, depth;
    float quadWidth, quadHeight;
};

TEST(SliceGeometry, QuadExtentsKeepTheGridAspectRatio)
{
    const ExtentCase cases[] = {
        {0, 256, 256, 128, 729.6f, 364.8f},  // y across, z down
        {1, 256, 256, 128, 729.6f, 364.8f},  // x across, z down
        {2, 256, 256, 128, 729.6f, 729.6f},  // y across, x down
        {2, 128, 256, 64, 729.6f, 364.8f},
        {0, 128, 256, 64, 729.6f, 182.4f},
        {1, 128, 256, 64, 729.6f, 364.8f},
        {0, 64, 32, 128, 182.4f, 729.6f},    // taller than wide
        {0, 100, 100, 100, 729.6f, 729.6f},
        {1, 100, 100, 100, 729.6f, 729.6f},
        {2, 100, 100, 100, 729.6f, 729.6f},
        {0, 1, 1, 1, 729.6f, 729.6f},
    };
    for (const ExtentCase& c : cases) {
        float hx = 0, hy = 0;
        sliceHalfExtents(c.mode, c.width, c.height, c.depth, hx, hy);
        EXPECT_NEAR(2 * hx, c.quadWidth, 1e-3) << "mode " << c.mode << " " << c.width << "x" << c.height << "x" << c.depth;
        EXPECT_NEAR(2 * hy, c.quadHeight, 1e-3) << "mode " << c.mode << " " << c.width << "x" << c.height << "x" << c.depth;
    }
}

TEST(SliceGeometry, LayerCoordinates)
{
    EXPECT_FLOAT_EQ(sliceLayerCoordinate(1, 8), 0.0f);
    EXPECT_FLOAT_EQ(sliceLayerCoordinate(8, 8), 1.0f);
    EXPECT_FLOAT_EQ(sliceLayerCoordinate(4, 8), 3.0f / 7.0f);
    // A single layer has no range: it is sampled in the middle, never 0 / 0.
    EXPECT_FLOAT_EQ(sliceLayerCoordinate(1, 1), 0.5f);
}

// Corners are top left, bottom left, bottom right, top right.
TEST(SliceGeometry, CornerCoordinatesMirrorTheHorizontalAxis)
{
    SliceQuad q0 = computeSliceQuad(0, 8, 6, 4, 8, 3, 2, 8, 6, 4);
    const float expected0[4][3] = {{1, 1, 0}, {1, 1, 1}, {1, 0, 1}, {1, 0, 0}};
    SliceQuad q1 = computeSliceQuad(1, 8, 6, 4, 8, 6, 2, 8, 6, 4);
    const float expected1[4][3] = {{1, 1, 0}, {1, 1, 1}, {0, 1, 1}, {0, 1, 0}};
    SliceQuad q2 = computeSliceQuad(2, 8, 6, 4, 5, 3, 1, 8, 6, 4);
    const float expected2[4][3] = {{0, 1, 0}, {1, 1, 0}, {1, 0, 0}, {0, 0, 0}};
    const SliceQuad* quads[3] = {&q0, &q1, &q2};
    const float (*expected[3])[3] = {expected0, expected1, expected2};
    for (int mode = 0; mode < 3; ++mode)
        for (int i = 0; i < 4; ++i) {
            EXPECT_FLOAT_EQ(quads[mode]->corners[i].s, expected[mode][i][0]) << "mode " << mode << " corner " << i;
            EXPECT_FLOAT_EQ(quads[mode]->corners[i].t, expected[mode][i][1]) << "mode " << mode << " corner " << i;
            EXPECT_FLOAT_EQ(quads[mode]->corners[i].r, expected[mode][i][2]) << "mode " << mode << " corner " << i;
        }
}

TEST(SliceGeometry, EnlargedStorageScalesCoordinatesToTheUploadedRegion)
{
    // 277 x 277 x 164 in 512 x 512 x 256 storage, mode 0, last x layer.
    SliceQuad q = computeSliceQuad(0, 277, 277, 164, 277, 1, 1, 512, 512, 256);
    EXPECT_FLOAT_EQ(q.corners[0].s, 277.0f / 512.0f);
    EXPECT_FLOAT_EQ(q.corners[0].t, 277.0f / 512.0f);
    EXPECT_FLOAT_EQ(q.corners[1].r, 164.0f / 256.0f);
    EXPECT_FLOAT_EQ(q.corners[2].t, 0.0f);
    // Same sizes: nothing is scaled.
    SliceQuad same = computeSliceQuad(2, 277, 277, 164, 1, 1, 164, 277, 277, 164);
    EXPECT_FLOAT_EQ(same.corners[1].s, 1.0f);
    EXPECT_FLOAT_EQ(same.corners[0].r, 1.0f);
}

}  // namespace
