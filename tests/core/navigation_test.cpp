#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "render/Camera.h"
#include "render/Navigation.h"

namespace {

// (row, column) of a column-major 4 x 4 matrix applied to v.
void apply(const float* m, const double v[3], double out[3])
{
    for (int row = 0; row < 3; ++row)
        out[row] = m[row] * v[0] + m[4 + row] * v[1] + m[8 + row] * v[2];
}

double orthonormalError(const float* m)
{
    double worst = 0.0;
    for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b) {
            double dot = 0.0;
            for (int k = 0; k < 3; ++k)
                dot += double(m[a * 4 + k]) * m[b * 4 + k];
            worst = std::max(worst, std::fabs(dot - (a == b ? 1.0 : 0.0)));
        }
    return worst;
}

double determinant(const float* m)
{
    return m[0] * (double(m[5]) * m[10] - double(m[9]) * m[6]) - m[4] * (double(m[1]) * m[10] - double(m[9]) * m[2]) +
           m[8] * (double(m[1]) * m[6] - double(m[5]) * m[2]);
}

} // namespace

// The volume's front point (towards the viewer, +z) follows the mouse:
// right, left, up (the mouse's y falls) and down; the turn grows with the
// drag and stays a proper rotation.
TEST(Navigation, TrackballTurnsTheFrontWithTheMouse)
{
    const struct {
        float x0, y0, x1, y1;
        double signX, signY;
    } drags[] = {
        {384, 384, 424, 384, 1, 0},
        {384, 384, 344, 384, -1, 0},
        {384, 384, 384, 344, 0, 1},
        {384, 384, 384, 424, 0, -1},
        {700, 100, 720, 100, 1, 0},  // far from the middle, on the sheet
    };
    const double front[3] = {0.0, 0.0, 1.0};
    for (const auto& d : drags) {
        float m[16];
        trackballRotation(d.x0, d.y0, d.x1, d.y1, 768, 768, m);
        double moved[3];
        apply(m, front, moved);
        SCOPED_TRACE(testing::Message() << d.x0 << "," << d.y0 << " -> " << d.x1 << "," << d.y1);
        if (d.signX != 0) {
            EXPECT_GT(moved[0] * d.signX, 0.01);
        }
        if (d.signY != 0) {
            EXPECT_GT(moved[1] * d.signY, 0.01);
        }
        EXPECT_LT(orthonormalError(m), 1e-5);
        EXPECT_NEAR(determinant(m), 1.0, 1e-5);
        EXPECT_EQ(m[3], 0.0f);
        EXPECT_EQ(m[15], 1.0f);
    }
    // Near the middle a small drag turns by about its length over the ball's radius.
    float m[16];
    trackballRotation(384, 384, 384 + 7.68f, 384, 768, 768, m);
    const double angle = std::acos(std::min(1.0, double(m[10])));
    EXPECT_NEAR(angle, 0.02 / 0.8, 0.002);
    // No drag, no turn; a drag there and back turns back.
    trackballRotation(100, 200, 100, 200, 768, 768, m);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(m[i], (i % 5 == 0) ? 1.0f : 0.0f);
    float there[16], back[16], both[16];
    trackballRotation(300, 400, 420, 330, 768, 768, there);
    trackballRotation(420, 330, 300, 400, 768, 768, back);
    applyTurn(back, there, both);
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(both[i], (i % 5 == 0) ? 1.0f : 0.0f, 1e-5);
}

// Many small turns keep camRot a rotation; one turn is the plain product.
TEST(Navigation, TurnsComposeWithoutDrift)
{
    float rotation[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    float turn[16];
    trackballRotation(384, 384, 395, 390, 768, 768, turn);
    float once[16];
    applyTurn(turn, rotation, once);
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(once[i], turn[i], 1e-6);
    // 1.5 degrees 2000 times round a tilted axis, with a slightly skewed
    // start that the first turn straightens.
    rotation[1] = 0.01f;
    for (int i = 0; i < 2000; ++i) {
        trackballRotation(384, 384, 384 + 16.0f, 384 + 3.0f, 768, 768, turn);
        applyTurn(turn, rotation, rotation);
    }
    EXPECT_LT(orthonormalError(rotation), 1e-5);
    EXPECT_NEAR(determinant(rotation), 1.0, 1e-5);
}

// A pan moves the centre plane's point under the mouse by the drag: the
// translation, projected back at 5 units through the field of view, is the
// drag in pixels (y flipped: the mouse's y goes down).
TEST(Navigation, PanFollowsTheMouse)
{
    const double pi = 3.14159265358979323846;
    const struct {
        float dx, dy;
        double fov;
    } pans[] = {{10, 0, 45}, {0, 25, 45}, {-30, 12, 22.5}, {5, -5, 179}};
    for (const auto& p : pans) {
        float tx = 0, ty = 0;
        panTranslation(p.dx, p.dy, 768, p.fov, tx, ty);
        const double pixelsPerUnit = 768.0 / 2.0 / (5.0 * std::tan(p.fov * pi / 360.0));
        EXPECT_NEAR(tx * pixelsPerUnit, p.dx, 1e-3 * (1 + std::fabs(p.dx)));
        EXPECT_NEAR(-ty * pixelsPerUnit, p.dy, 1e-3 * (1 + std::fabs(p.dy)));
    }
    EXPECT_DOUBLE_EQ(cameraFieldOfView(1.0f), 45.0);
    EXPECT_DOUBLE_EQ(cameraFieldOfView(2.0f), 22.5);
    EXPECT_DOUBLE_EQ(cameraFieldOfView(0.0f), 179.0);
    EXPECT_DOUBLE_EQ(cameraFieldOfView(0.2f), 179.0);
    EXPECT_DOUBLE_EQ(cameraFieldOfView(-1.0f), 179.0);
    EXPECT_DOUBLE_EQ(cameraFieldOfView(std::nanf("")), 179.0);
    EXPECT_DOUBLE_EQ(cameraFieldOfView(1e30f), 0.01);
    EXPECT_DOUBLE_EQ(cameraFieldOfView(std::numeric_limits<float>::infinity()), 0.01);
}

TEST(Navigation, WheelZoomSteps)
{
    EXPECT_NEAR(wheelZoom(1.0f, 1), 1.1f, 1e-6);
    EXPECT_NEAR(wheelZoom(1.0f, -1), 1.0f / 1.1f, 1e-6);
    EXPECT_NEAR(wheelZoom(2.0f, 3), 2.0f * 1.331f, 1e-5);
    EXPECT_EQ(wheelZoom(0.5f, 0), 0.5f);
    EXPECT_NEAR(wheelZoom(wheelZoom(3.0f, 2), -2), 3.0f, 1e-5);
}
