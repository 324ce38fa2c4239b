// The value under the pointer: the voxel a slice view shows at a window
// pixel (mirrored horizontal axis, vertical axis downwards, the slice bar's
// layer on the sliced axis) and the readout texts with and without HU.

#include <gtest/gtest.h>

#include "render/ValueReadout.h"

// A 8 x 6 x 4 volume: mode 0 shows y (6) across and z (4) down, so the quad
// is 729.6 wide and 486.4 high; mode 1 shows x (8) across, z (4) down,
// 729.6 x 364.8; mode 2 shows y (6) across and x (8) down, 547.2 x 729.6.
TEST(ValueReadout, SliceVoxelUnderPixel)
{
    const struct {
        int mode, px, py;
        bool on;
        VoxelIndex voxel;
    } cases[] = {
        // Mode 0, slice bars at x 3: top left corner is the far end of y, z 0.
        {0, 20, 141, true, {2, 5, 0}},
        {0, 747, 141, true, {2, 0, 0}},   // top right: y 0
        {0, 747, 626, true, {2, 0, 3}},   // bottom right: z 3
        {0, 384, 384, true, {2, 2, 2}},   // centre: y from the right half-way
        {0, 18, 384, false, {0, 0, 0}},   // left of the quad
        {0, 384, 140, false, {0, 0, 0}},  // above it
        // Mode 1, slice bar y at 6 (the last layer).
        {1, 20, 202, true, {7, 5, 0}},
        {1, 747, 565, true, {0, 5, 3}},
        {1, 384, 201, false, {0, 0, 0}},
        // Mode 2, slice bar z at 1: x runs down, y right to left.
        {2, 111, 20, true, {0, 5, 0}},
        {2, 656, 747, true, {7, 0, 0}},
        {2, 109, 384, false, {0, 0, 0}},
    };
    for (const auto& c : cases) {
        VoxelIndex voxel = {-1, -1, -1};
        const bool on = sliceVoxelAt(c.mode, 8, 6, 4, 3, 6, 1, c.px, c.py, voxel);
        EXPECT_EQ(on, c.on) << "mode " << c.mode << " at " << c.px << ", " << c.py;
        if (on && c.on) {
            EXPECT_EQ(voxel.x, c.voxel.x) << "mode " << c.mode << " at " << c.px << ", " << c.py;
            EXPECT_EQ(voxel.y, c.voxel.y) << "mode " << c.mode << " at " << c.px << ", " << c.py;
            EXPECT_EQ(voxel.z, c.voxel.z) << "mode " << c.mode << " at " << c.px << ", " << c.py;
        }
    }
    VoxelIndex voxel;
    EXPECT_FALSE(sliceVoxelAt(3, 8, 6, 4, 1, 1, 1, 384, 384, voxel));
}

TEST(ValueReadout, TextsWithAndWithoutHounsfieldUnits)
{
    ScanMeta ct;
    ct.windowKnown = true;
    ct.hounsfield = true;
    ct.windowLow = -1024.0;
    ct.windowHigh = 3071.0;
    // 1324 / 4095 of the way from -1024 to 3071 is 300 HU.
    EXPECT_EQ(voxelReadoutText({3, 4, 5}, 1324.0f / 4095.0f, ct), "Voxel (3, 4, 5): 1324 (300 HU)");
    EXPECT_EQ(voxelReadoutText({3, 4, 5}, 1324.0f / 4095.0f, ScanMeta()), "Voxel (3, 4, 5): 1324");
    EXPECT_EQ(intensityReadoutText(0.25f, ct), "Intensity 0.250: 1024 (0 HU)");
    EXPECT_EQ(intensityReadoutText(0.25f, ScanMeta()), "Intensity 0.250: 1024");
    // A window known but not in HU (an MRI) shows no HU.
    ScanMeta mri = ct;
    mri.hounsfield = false;
    EXPECT_EQ(intensityReadoutText(0.25f, mri), "Intensity 0.250: 1024");
    EXPECT_EQ(twelveBitValue(0.0f), 0);
    EXPECT_EQ(twelveBitValue(1.0f), 4095);
    EXPECT_EQ(twelveBitValue(0.5f), 2048);
}
