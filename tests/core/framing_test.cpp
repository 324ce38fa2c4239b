// Framing a scan: the visible part, found under the opacity table and the
// clip ranges, fills 85 % of the picture's side and lies in its middle,
// whatever the rotation and wherever it lies in the volume.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "render/Camera.h"
#include "render/Framing.h"

namespace {

const int W = 40, H = 48, D = 32;

// A ball of value 0.8 (in a field of 0.1) centred at (cx, cy, cz), large
// enough that framing it needs less than the largest zoom.
struct Ball {
    std::vector<float> values;
    RayVolume volume;
    Ball(float cx, float cy, float cz, float radius)
    {
        for (int z = 0; z < D; ++z)
            for (int y = 0; y < H; ++y)
                for (int x = 0; x < W; ++x) {
                    const float d = std::sqrt((x - cx) * (x - cx) + (y - cy) * (y - cy) + (z - cz) * (z - cz));
                    values.push_back(d <= radius ? 0.8f : 0.1f);
                }
        volume.values = values.data();
        volume.gradientMagnitudes = values.data();
        volume.width = W;
        volume.height = H;
        volume.depth = D;
    }
};

// Opaque from 0.5 up.
std::vector<float> opaqueAbove(float threshold)
{
    std::vector<float> table(1024, 0.0f);
    for (int e = 0; e < 1024; ++e)
        table[size_t(e)] = float(e) / 1023.0f >= threshold ? 1.0f : 0.0f;
    return table;
}

RayBox boxOf(float clipLowX = 0.0f, float clipHighX = 1.0f)
{
    RayBox box;
    box.size[0] = W;
    box.size[1] = H;
    box.size[2] = D;
    box.clipMin[0] = clipLowX;
    box.clipMax[0] = clipHighX;
    return box;
}

// Where the camera shows the points, in normalised device coordinates,
// through the camera's own matrices (not the framing's arithmetic).
struct Extent {
    double lowX = 1e9, highX = -1e9, lowY = 1e9, highY = -1e9;
};
Extent projected(const RayCamera& camera, const RayBox& box, const std::vector<VoxelPoint>& points)
{
    float modelView[16];
    double projection[16];
    cameraModelViewMatrix(camera, modelView);
    cameraProjectionMatrix(camera.zoom, projection);
    const double longest = std::max(box.size[0], std::max(box.size[1], box.size[2]));
    Extent e;
    for (const VoxelPoint& p : points) {
        const double world[4] = {(2.0 * p.x - box.size[0]) / longest, (2.0 * p.y - box.size[1]) / longest,
                                 (2.0 * p.z - box.size[2]) / longest, 1.0};
        double eye[4] = {0, 0, 0, 0}, clip[4] = {0, 0, 0, 0};
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                eye[r] += modelView[c * 4 + r] * world[c];
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                clip[r] += projection[c * 4 + r] * eye[c];
        const double x = clip[0] / clip[3], y = clip[1] / clip[3];
        e.lowX = std::min(e.lowX, x);
        e.highX = std::max(e.highX, x);
        e.lowY = std::min(e.lowY, y);
        e.highY = std::max(e.highY, y);
    }
    return e;
}

} // namespace

TEST(Framing, VisiblePartFillsItsShareInTheMiddle)
{
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // 90 degrees about y (a side view) and a turn about two axes.
    const float side[16] = {0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1};
    const float c = std::cos(0.6f), s = std::sin(0.6f);
    const float tilted[16] = {c, s * s, -s * c, 0, 0, c, s, 0, s, -c * s, c * c, 0, 0, 0, 0, 1};
    struct Case {
        const char* name;
        const float* rotation;
        float cx, cy, cz, radius;
    };
    const Case cases[] = {
        {"centred, front", identity, 20, 24, 16, 14},
        {"off centre, front", identity, 17, 29, 15, 12},
        {"off centre, side", side, 17, 29, 15, 12},
        {"off centre, tilted", tilted, 23, 19, 17, 13},
    };
    const std::vector<float> table = opaqueAbove(0.5f);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const Ball ball(k.cx, k.cy, k.cz, k.radius);
        const RayBox box = boxOf();
        const std::vector<VoxelPoint> points = visibleVoxelPoints(ball.volume, table.data(), box);
        ASSERT_FALSE(points.empty());
        for (const VoxelPoint& p : points)
            ASSERT_LE(std::hypot(p.x - k.cx, std::hypot(p.y - k.cy, p.z - k.cz)), k.radius + 1e-3f);
        RayCamera camera;
        std::copy(k.rotation, k.rotation + 16, camera.rotation);
        camera.translationX = 0.3f;  // wherever the camera was
        camera.zoom = 0.7f;
        const RayCamera framed = framedCamera(camera, box, points, framedShare);
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ(framed.rotation[i], camera.rotation[i]);
        const Extent e = projected(framed, box, points);
        const double width = e.highX - e.lowX, height = e.highY - e.lowY;
        // The picture spans -1 to 1: the larger side is 85 % of 2.
        EXPECT_NEAR(std::max(width, height), 2.0 * framedShare, 0.01);
        EXPECT_NEAR((e.lowX + e.highX) / 2.0, 0.0, 0.01);
        EXPECT_NEAR((e.lowY + e.highY) / 2.0, 0.0, 0.01);
    }
}

// What counts as visible: the clip ranges cut the ball; a table that leaves
// nothing visible frames the clipped box (its corners); a clip range that
// leaves nothing gives no points and the camera as it was; a speck that
// would need more zoom than the control allows gets the largest zoom.
TEST(Framing, ClipRangesEmptyTablesAndTheZoomRange)
{
    const Ball ball(20, 24, 16, 8);
    const std::vector<float> table = opaqueAbove(0.5f);
    const std::vector<VoxelPoint> cut = visibleVoxelPoints(ball.volume, table.data(), boxOf(0.5f, 1.0f));
    ASSERT_FALSE(cut.empty());
    for (const VoxelPoint& p : cut)
        EXPECT_GE(p.x, 20.0f);

    const std::vector<float> none(1024, 0.0f);
    const std::vector<VoxelPoint> corners = visibleVoxelPoints(ball.volume, none.data(), boxOf(0.25f, 0.75f));
    ASSERT_EQ(corners.size(), 8u);
    for (const VoxelPoint& p : corners) {
        EXPECT_TRUE(p.x == 10.0f || p.x == 30.0f) << p.x;
        EXPECT_TRUE(p.y == 0.0f || p.y == float(H)) << p.y;
    }

    EXPECT_TRUE(visibleVoxelPoints(ball.volume, table.data(), boxOf(0.5f, 0.5f)).empty());
    RayCamera camera;
    camera.zoom = 1.5f;
    EXPECT_EQ(framedCamera(camera, boxOf(), {}, framedShare).zoom, 1.5f);

    const Ball speck(20, 24, 16, 1.2f);
    const std::vector<VoxelPoint> few = visibleVoxelPoints(speck.volume, table.data(), boxOf());
    ASSERT_EQ(few.size(), 7u);
    EXPECT_EQ(framedCamera(camera, boxOf(), few, framedShare).zoom, maxCameraZoom);
}
