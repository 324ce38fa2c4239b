// The slice quad: extents per mode and volume shape, layer coordinates and
// the corner texture coordinates that fix the on-screen orientation.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "render/SliceGeometry.h"
#include "render/ValueReadout.h"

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

// An oriented scan: voxel axes along the given patient (LPS) directions.
ScanMeta orientedAlong(const double x[3], const double y[3], const double z[3])
{
    ScanMeta meta;
    meta.oriented = true;
    for (int i = 0; i < 3; ++i) {
        meta.axes[0][i] = x[i];
        meta.axes[1][i] = y[i];
        meta.axes[2][i] = z[i];
    }
    return meta;
}

// The patient direction towards the screen's right (across) or bottom.
void screenDirection(const SliceLayout& layout, const ScanMeta& meta, bool across, double out[3])
{
    const int axis = across ? layout.across : layout.down;
    const bool reversed = across ? layout.acrossReversed : layout.downReversed;
    for (int i = 0; i < 3; ++i)
        out[i] = reversed ? -meta.axes[axis][i] : meta.axes[axis][i];
}

// However the voxels were stored, an oriented scan's slices show the
// patient as radiologists read them: axial with the patient's left on the
// right and the front at the top, coronal with the left on the right and the
// head up, sagittal with the front on the left and the head up. Each case
// names the patient directions of its voxel axes; the slice of each mode
// is axial, coronal or sagittal by the axis it cuts.
TEST(SliceGeometry, OrientedScansAreShownAsRadiologistsReadThem)
{
    const double L[3] = {1, 0, 0}, R[3] = {-1, 0, 0}, P[3] = {0, 1, 0}, A[3] = {0, -1, 0}, S[3] = {0, 0, 1},
                 I[3] = {0, 0, -1};
    // Oblique: rows and columns turned 20 degrees about the head axis.
    const double c = std::cos(20.0 * M_PI / 180.0), n = std::sin(20.0 * M_PI / 180.0);
    const double turnedL[3] = {c, n, 0}, turnedP[3] = {-n, c, 0};
    const struct {
        const char* name;
        const double *x, *y, *z;
    } scans[] = {
        {"axial DICOM (L, P, S)", L, P, S},
        {"axial NIfTI (R, A, S)", R, A, S},
        {"axial, feet first (L, P, I)", L, P, I},
        {"sagittal (P, I, L)", P, I, L},
        {"coronal (L, I, A)", L, I, A},
        {"oblique axial", turnedL, turnedP, S},
    };
    // Right and down of the screen for slices across L, P and S.
    const double right[3][3] = {{0, 1, 0}, {1, 0, 0}, {1, 0, 0}};
    const double down[3][3] = {{0, 0, -1}, {0, 0, -1}, {0, 1, 0}};
    for (const auto& scan : scans) {
        const ScanMeta meta = orientedAlong(scan.x, scan.y, scan.z);
        for (int mode = 0; mode < 3; ++mode) {
            const SliceLayout layout = sliceLayoutFor(mode, meta);
            ASSERT_NE(layout.across, layout.down);
            ASSERT_NE(layout.across, mode);
            ASSERT_NE(layout.down, mode);
            int plane = 0;
            for (int i = 1; i < 3; ++i)
                if (std::fabs(meta.axes[mode][i]) > std::fabs(meta.axes[mode][plane]))
                    plane = i;
            double toRight[3], toBottom[3];
            screenDirection(layout, meta, true, toRight);
            screenDirection(layout, meta, false, toBottom);
            double alongRight = 0.0, alongDown = 0.0;
            for (int i = 0; i < 3; ++i) {
                alongRight += toRight[i] * right[plane][i];
                alongDown += toBottom[i] * down[plane][i];
            }
            EXPECT_GT(alongRight, 0.9) << scan.name << ", mode " << mode;
            EXPECT_GT(alongDown, 0.9) << scan.name << ", mode " << mode;
        }
    }
}

TEST(SliceGeometry, ScansWithoutAnOrientationKeepTheFixedLayout)
{
    for (int mode = 0; mode < 3; ++mode) {
        const SliceLayout fixed = fixedSliceLayout(mode);
        const SliceLayout shown = sliceLayoutFor(mode, ScanMeta());
        EXPECT_EQ(shown.across, fixed.across);
        EXPECT_EQ(shown.down, fixed.down);
        EXPECT_EQ(shown.acrossReversed, fixed.acrossReversed);
        EXPECT_EQ(shown.downReversed, fixed.downReversed);
    }
    EXPECT_EQ(fixedSliceLayout(0).across, 1);
    EXPECT_TRUE(fixedSliceLayout(0).acrossReversed);
    EXPECT_EQ(fixedSliceLayout(2).down, 0);
    EXPECT_FALSE(fixedSliceLayout(2).downReversed);
}

// The value readout names the voxel the quad draws under each corner pixel,
// in every layout: the drawing and the readout cannot disagree on which way
// an axis runs.
TEST(SliceGeometry, ReadoutFollowsTheDrawnQuadInEveryLayout)
{
    const double L[3] = {1, 0, 0}, R[3] = {-1, 0, 0}, P[3] = {0, 1, 0}, A[3] = {0, -1, 0}, S[3] = {0, 0, 1},
                 I[3] = {0, 0, -1};
    std::vector<SliceLayout> layouts;
    for (int mode = 0; mode < 3; ++mode) {
        layouts.push_back(fixedSliceLayout(mode));
        layouts.push_back(sliceLayoutFor(mode, orientedAlong(R, A, S)));
        layouts.push_back(sliceLayoutFor(mode, orientedAlong(P, I, L)));
        layouts.push_back(sliceLayoutFor(mode, orientedAlong(L, P, I)));
    }
    const int sizes[3] = {9, 7, 5};
    for (const SliceLayout& layout : layouts) {
        const SliceQuad quad = computeSliceQuad(layout, sizes[0], sizes[1], sizes[2], 3, 4, 2, 9, 7, 5);
        const int left = int(std::ceil(sliceQuadCentre - quad.halfWidth));
        const int rightmost = int(std::floor(sliceQuadCentre + quad.halfWidth)) - 1;
        const int top = int(std::ceil(sliceQuadCentre - quad.halfHeight));
        const int bottom = int(std::floor(sliceQuadCentre + quad.halfHeight)) - 1;
        // Top left, bottom left, bottom right, top right.
        const int pixels[4][2] = {{left, top}, {left, bottom}, {rightmost, bottom}, {rightmost, top}};
        for (int corner = 0; corner < 4; ++corner) {
            VoxelIndex voxel;
            ASSERT_TRUE(sliceVoxelAt(layout, sizes[0], sizes[1], sizes[2], 3, 4, 2, pixels[corner][0],
                                     pixels[corner][1], voxel));
            const float coordinates[3] = {quad.corners[corner].s, quad.corners[corner].t, quad.corners[corner].r};
            const int seen[3] = {voxel.x, voxel.y, voxel.z};
            for (int axis = 0; axis < 3; ++axis) {
                if (axis == 3 - layout.across - layout.down) {
                    EXPECT_EQ(seen[axis], (axis == 0 ? 3 : (axis == 1 ? 4 : 2)) - 1);
                    continue;
                }
                // A corner's coordinate is 0 or 1: the first or last layer.
                EXPECT_EQ(seen[axis], coordinates[axis] > 0.5f ? sizes[axis] - 1 : 0)
                    << "corner " << corner << ", axis " << axis << ", across " << layout.across;
            }
        }
    }
}

}  // namespace
