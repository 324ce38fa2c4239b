// The camera's rays computed on the CPU: entry and exit points checked by
// projecting them forward through the camera (they must land on the pixel
// centre and on the clipped box's faces), the known spans of an unturned
// box, the inside-out clip rules, and the colour bytes of a span.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "render/CameraRays.h"

namespace {

const double pi = 3.14159265358979323846;

// Column-major rotation by a degrees about y, then b degrees about x.
void turnedCamera(RayCamera& camera, double a, double b)
{
    a *= pi / 180.0;
    b *= pi / 180.0;
    const double ry[16] = {std::cos(a), 0, -std::sin(a), 0, 0, 1, 0, 0, std::sin(a), 0, std::cos(a), 0, 0, 0, 0, 1};
    const double rx[16] = {1, 0, 0, 0, 0, std::cos(b), std::sin(b), 0, 0, -std::sin(b), std::cos(b), 0, 0, 0, 0, 1};
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) {
            double sum = 0;
            for (int k = 0; k < 4; ++k)
                sum += rx[k * 4 + r] * ry[c * 4 + k];
            camera.rotation[c * 4 + r] = float(sum);
        }
}

struct Projected {
    double column, row, depth;
};

// A voxel-coordinate point through the box's frame, the camera and the
// perspective to window coordinates, as the box passes would place it.
Projected project(const RayCamera& camera, const RayBox& box, const float* voxel, int imageSize)
{
    const double maxDim = std::max(box.size[0], std::max(box.size[1], box.size[2]));
    double p[3], e[3];
    for (int a = 0; a < 3; ++a)
        p[a] = (voxel[a] - box.size[a] / 2.0) * 2.0 / maxDim;
    const double shift[3] = {camera.translationX, camera.translationY, -5.0};
    for (int r = 0; r < 3; ++r)
        e[r] = camera.rotation[r] * p[0] + camera.rotation[4 + r] * p[1] + camera.rotation[8 + r] * p[2] + shift[r];
    const double tanHalf = std::tan(45.0 / camera.zoom * pi / 360.0);
    Projected out;
    out.column = (e[0] / -e[2] / tanHalf + 1.0) / 2.0 * imageSize;
    out.row = (e[1] / -e[2] / tanHalf + 1.0) / 2.0 * imageSize;
    out.depth = -e[2];
    return out;
}

// Whether a voxel-coordinate point lies on a face of the clipped box: inside
// every clip range and on one of its bounds.
bool onClippedFace(const RayBox& box, const float* voxel)
{
    bool onFace = false;
    for (int a = 0; a < 3; ++a) {
        const double low = box.size[a] * std::min(box.clipMin[a], box.clipMax[a]);
        const double high = box.size[a] * std::max(box.clipMin[a], box.clipMax[a]);
        const double tolerance = 1e-4 * box.size[a];
        if (voxel[a] < low - tolerance || voxel[a] > high + tolerance)
            return false;
        onFace = onFace || std::fabs(voxel[a] - low) < tolerance || std::fabs(voxel[a] - high) < tolerance;
    }
    return onFace;
}

} // namespace

// The 8 x 6 x 4 box unturned spans x -1..1, y -0.75..0.75, z -0.5..0.5 and
// is seen from (0, 0, 5): the centre pixel's ray enters the front face
// (voxel z 4) and leaves the back face (z 0) near the middle of x and y.
TEST(CameraRays, UnturnedBoxSpans)
{
    RayBox box;
    box.size[0] = 8;
    box.size[1] = 6;
    box.size[2] = 4;
    const ViewRays rays = makeViewRays(RayCamera(), box, 768, 768);
    RaySpan span;
    ASSERT_TRUE(pixelRaySpan(rays, 384, 384, span));
    EXPECT_FLOAT_EQ(span.entry[2], 4.0f);
    EXPECT_FLOAT_EQ(span.exit[2], 0.0f);
    // Half a pixel right of the axis: 0.5 / 384 of the half-width tan(22.5)
    // at distance 4.5, in voxels of 1 / 4 box unit.
    const double offset = 0.5 / 384.0 * std::tan(22.5 * pi / 180.0) * 4.0;
    EXPECT_NEAR(span.entry[0], 4.0 + offset * 4.5, 1e-4);
    EXPECT_NEAR(span.exit[0], 4.0 + offset * 5.5, 1e-4);
    EXPECT_NEAR(span.entry[1], 3.0 + offset * 4.5, 1e-4);
    // Corners are background; just inside the front face's edge is covered.
    EXPECT_FALSE(pixelRaySpan(rays, 0, 0, span));
    EXPECT_FALSE(pixelRaySpan(rays, 767, 767, span));
    const int edge = int(384.0 + 384.0 * 1.0 / (4.5 * std::tan(22.5 * pi / 180.0)));
    EXPECT_TRUE(pixelRaySpan(rays, edge - 1, 384, span));
    EXPECT_FALSE(pixelRaySpan(rays, edge + 1, 384, span));
}

// For turned, shifted and zoomed cameras and clipped boxes, every covered
// pixel's entry and exit project back onto its centre, lie on the clipped
// box's faces, and the entry is the nearer one; covered pixels exist.
TEST(CameraRays, SpansProjectBackOntoTheirPixels)
{
    struct Case {
        double turnY, turnX;
        float translationX, translationY, zoom;
        int size[3];
        float clipMin[3], clipMax[3];
    };
    const Case cases[] = {
        {0, 0, 0, 0, 1, {8, 6, 4}, {0, 0, 0}, {1, 1, 1}},
        {35, 20, 0.3f, -0.2f, 1.7f, {64, 64, 16}, {0, 0, 0}, {1, 1, 1}},
        {-120, 65, -0.4f, 0.1f, 0.6f, {30, 50, 40}, {0.2f, 0.1f, 0}, {0.9f, 0.5f, 0.7f}},
        {90, 0, 0.5f, 0, 1, {8, 6, 4}, {0, 0, 0}, {1, 1, 1}},
        // Two inside-out axes: the box between the clip values.
        {20, -30, 0, 0, 1.2f, {16, 16, 16}, {0.8f, 0.7f, 0.1f}, {0.2f, 0.3f, 0.9f}},
    };
    const int imageSize = 96;
    for (const Case& c : cases) {
        RayCamera camera;
        turnedCamera(camera, c.turnY, c.turnX);
        camera.translationX = c.translationX;
        camera.translationY = c.translationY;
        camera.zoom = c.zoom;
        RayBox box;
        for (int a = 0; a < 3; ++a) {
            box.size[a] = c.size[a];
            box.clipMin[a] = c.clipMin[a];
            box.clipMax[a] = c.clipMax[a];
        }
        const ViewRays rays = makeViewRays(camera, box, imageSize, imageSize);
        int covered = 0;
        for (int y = 0; y < imageSize; ++y)
            for (int x = 0; x < imageSize; ++x) {
                RaySpan span;
                if (!pixelRaySpan(rays, x, y, span))
                    continue;
                ++covered;
                const Projected in = project(camera, box, span.entry, imageSize);
                const Projected out = project(camera, box, span.exit, imageSize);
                ASSERT_NEAR(in.column, x + 0.5, 1e-3) << c.turnY << " " << x << "," << y;
                ASSERT_NEAR(in.row, y + 0.5, 1e-3);
                ASSERT_NEAR(out.column, x + 0.5, 1e-3);
                ASSERT_NEAR(out.row, y + 0.5, 1e-3);
                ASSERT_LT(in.depth, out.depth);
                ASSERT_TRUE(onClippedFace(box, span.entry)) << x << "," << y;
                ASSERT_TRUE(onClippedFace(box, span.exit)) << x << "," << y;
            }
        EXPECT_GT(covered, imageSize * imageSize / 100) << c.turnY;
    }
}

// One or three inside-out axes hide the box, as the entry pass does; so
// does a camera matrix without an inverse.
TEST(CameraRays, NothingHitsAnInsideOutBoxOrASingularCamera)
{
    RayBox box;
    box.size[0] = box.size[1] = box.size[2] = 16;
    box.clipMin[0] = 0.8f;
    box.clipMax[0] = 0.2f;
    RaySpan span;
    EXPECT_FALSE(pixelRaySpan(makeViewRays(RayCamera(), box, 64, 64), 32, 32, span));
    for (int a = 1; a < 3; ++a) {
        box.clipMin[a] = 0.8f;
        box.clipMax[a] = 0.2f;
    }
    EXPECT_FALSE(pixelRaySpan(makeViewRays(RayCamera(), box, 64, 64), 32, 32, span));
    RayCamera flat;
    flat.rotation[10] = 0.0f; // z squashed to nothing
    EXPECT_FALSE(pixelRaySpan(makeViewRays(flat, RayBox(), 64, 64), 32, 32, span));
}

// The bytes of a span: round(255 * c / n), alpha 255; whole buffers put
// zeros on background pixels.
TEST(CameraRays, BoxColoursOfSpans)
{
    RayBox box;
    box.size[0] = 8;
    box.size[1] = 6;
    box.size[2] = 4;
    const RaySpan span = {{4.0f, 0.0f, 4.0f}, {1.0f, 6.0f, 0.01f}};
    unsigned char entry[4], exit[3];
    boxColoursOfSpan(span, box, entry, exit);
    EXPECT_EQ(entry[0], 128); // 127.5 rounds up
    EXPECT_EQ(entry[1], 0);
    EXPECT_EQ(entry[2], 255);
    EXPECT_EQ(entry[3], 255);
    EXPECT_EQ(exit[0], 32); // 31.875
    EXPECT_EQ(exit[1], 255);
    EXPECT_EQ(exit[2], 1); // 0.6375

    const ViewRays rays = makeViewRays(RayCamera(), box, 64, 64);
    std::vector<unsigned char> entries(64 * 64 * 4, 7), exits(64 * 64 * 3, 7);
    fillBoxColourBuffers(rays, box, entries.data(), exits.data());
    EXPECT_EQ(entries[3], 0);
    EXPECT_EQ(exits[0] + exits[1] + exits[2], 0);
    const size_t centre = 32 * 64 + 32;
    EXPECT_EQ(entries[centre * 4 + 3], 255);
    EXPECT_EQ(entries[centre * 4 + 2], 255);
    EXPECT_EQ(exits[centre * 3 + 2], 0);
}
