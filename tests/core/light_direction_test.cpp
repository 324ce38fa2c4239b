// The light direction in the volume's frame, fixed to the volume or
// following the camera: turned back by the camera it must point where the
// light rotation alone puts it, whatever the camera's turn.

#include <gtest/gtest.h>

#include <cmath>

#include "render/LightDirection.h"
#include "render/Shading.h"

namespace {

const double pi = 3.14159265358979323846;
const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// Column-major rotation by degrees about the unit axis (x, y, z).
void rotation(double degrees, double x, double y, double z, float* m)
{
    const double a = degrees * pi / 180.0, c = std::cos(a), s = std::sin(a), t = 1.0 - c;
    const double r[3][3] = {{t * x * x + c, t * x * y - s * z, t * x * z + s * y},
                            {t * x * y + s * z, t * y * y + c, t * y * z - s * x},
                            {t * x * z - s * y, t * y * z + s * x, t * z * z + c}};
    for (int col = 0; col < 4; ++col)
        for (int row = 0; row < 4; ++row)
            m[col * 4 + row] = row < 3 && col < 3 ? float(r[row][col]) : (row == col ? 1.0f : 0.0f);
}

// The camera's turn applied to a direction (its linear part).
Vector3 turned(const float* m, const Vector3& v)
{
    return Vector3(m[0] * v.getX() + m[4] * v.getY() + m[8] * v.getZ(),
                   m[1] * v.getX() + m[5] * v.getY() + m[9] * v.getZ(),
                   m[2] * v.getX() + m[6] * v.getY() + m[10] * v.getZ());
}

} // namespace

TEST(LightDirection, FixedToTheVolumeIgnoresTheCamera)
{
    float camRot[16], lightRot[16];
    rotation(90.0, 0, 1, 0, camRot);
    rotation(30.0, 1, 0, 0, lightRot);
    const Vector3 light(0.0f, 3.0f, 5.0f);
    const Vector3 fixed = volumeLightDirection(light, lightRot, camRot, false);
    const Vector3 expected = computeLightDirection(light, lightRot);
    EXPECT_EQ(fixed.getX(), expected.getX());
    EXPECT_EQ(fixed.getY(), expected.getY());
    EXPECT_EQ(fixed.getZ(), expected.getZ());
    // With the camera unturned, following it changes nothing.
    const Vector3 unturned = volumeLightDirection(light, lightRot, identity, true);
    EXPECT_NEAR(unturned.getX(), expected.getX(), 1e-6);
    EXPECT_NEAR(unturned.getY(), expected.getY(), 1e-6);
    EXPECT_NEAR(unturned.getZ(), expected.getZ(), 1e-6);
}

// Following the camera, the camera's turn carries the volume-frame
// direction back onto the light rotation's direction: on the screen the
// light stays where it was. The start light (0, 3, 5) under a camera turned
// 90 degrees about y lies along -x in the volume: (-0.857, 0.514, 0).
TEST(LightDirection, FollowingTheCameraKeepsTheScreenDirection)
{
    const Vector3 light(0.0f, 3.0f, 5.0f);
    struct Turn {
        double degrees, x, y, z;
    };
    const Turn cameras[] = {{90, 0, 1, 0}, {-45, 1, 0, 0}, {170, 0.6, 0.0, 0.8}, {33, 0.48, 0.6, 0.64}};
    const Turn lights[] = {{0, 1, 0, 0}, {60, 0, 0, 1}, {-100, 0.6, 0.8, 0.0}};
    for (const Turn& cam : cameras)
        for (const Turn& lit : lights) {
            float camRot[16], lightRot[16];
            rotation(cam.degrees, cam.x, cam.y, cam.z, camRot);
            rotation(lit.degrees, lit.x, lit.y, lit.z, lightRot);
            const Vector3 inVolume = volumeLightDirection(light, lightRot, camRot, true);
            const Vector3 onScreen = turned(camRot, inVolume);
            const Vector3 wanted = computeLightDirection(light, lightRot);
            EXPECT_NEAR(onScreen.getX(), wanted.getX(), 1e-5) << cam.degrees << " " << lit.degrees;
            EXPECT_NEAR(onScreen.getY(), wanted.getY(), 1e-5);
            EXPECT_NEAR(onScreen.getZ(), wanted.getZ(), 1e-5);
            EXPECT_NEAR(inVolume.magnitude(), 1.0f, 1e-5);
        }
    float camRot[16];
    rotation(90.0, 0, 1, 0, camRot);
    const Vector3 side = volumeLightDirection(light, identity, camRot, true);
    EXPECT_NEAR(side.getX(), -5.0 / std::sqrt(34.0), 1e-5);
    EXPECT_NEAR(side.getY(), 3.0 / std::sqrt(34.0), 1e-5);
    EXPECT_NEAR(side.getZ(), 0.0, 1e-5);

    // A camera matrix without an inverse leaves the light fixed to the volume.
    float flat[16];
    for (int i = 0; i < 16; ++i)
        flat[i] = identity[i];
    flat[5] = 0.0f;
    const Vector3 fallback = volumeLightDirection(light, identity, flat, true);
    EXPECT_NEAR(fallback.getZ(), 5.0 / std::sqrt(34.0), 1e-6);
}

// rotationTurning: the turned vector points along the target, the result is
// a rotation (lengths kept), and the cases without a single axis (same and
// opposite directions, zero vectors) give a rotation too.
TEST(LightDirection, RotationTurningPointsTheLightAtTheTarget)
{
    struct Case {
        Vector3 from, to;
    };
    const Case cases[] = {{Vector3(0, 3, 5), presetKeyLightVector()},
                          {Vector3(0, 3, 5), Vector3(0, 6, 10)},
                          {Vector3(0, 3, 5), Vector3(0, -3, -5)},
                          {Vector3(1, 0, 0), Vector3(0, 0, 2)},
                          {Vector3(0, 0, 0), Vector3(1, 0, 0)}};
    for (const Case& c : cases) {
        float m[16];
        rotationTurning(c.from, c.to, m);
        // Columns of unit length and normal to each other.
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) {
                const double dot = double(m[i * 4]) * m[j * 4] + double(m[i * 4 + 1]) * m[j * 4 + 1] +
                                   double(m[i * 4 + 2]) * m[j * 4 + 2];
                EXPECT_NEAR(dot, i == j ? 1.0 : 0.0, 1e-6) << i << " " << j;
            }
        if (c.from.magnitude() == 0.0f)
            continue;
        const Vector3 got = computeLightDirection(c.from, m);
        const Vector3 want = c.to.normalized();
        EXPECT_NEAR(got.getX(), want.getX(), 1e-6);
        EXPECT_NEAR(got.getY(), want.getY(), 1e-6);
        EXPECT_NEAR(got.getZ(), want.getZ(), 1e-6);
    }
}

// The fill light's direction is the screen's z axis brought into the
// volume's frame: turned by the camera it points at the viewer again.
TEST(LightDirection, EyeDirectionPointsAtTheViewer)
{
    const Vector3 unturned = eyeDirection(identity);
    EXPECT_EQ(unturned.getX(), 0.0f);
    EXPECT_EQ(unturned.getY(), 0.0f);
    EXPECT_EQ(unturned.getZ(), 1.0f);
    float camRot[16];
    rotation(90.0, 0, 1, 0, camRot);
    // Looking from the volume's +x side (the left view's turn).
    const Vector3 side = eyeDirection(camRot);
    EXPECT_NEAR(side.getX(), -1.0f, 1e-6);
    EXPECT_NEAR(side.getZ(), 0.0f, 1e-6);
    rotation(33.0, 0.48, 0.6, 0.64, camRot);
    const Vector3 onScreen = turned(camRot, eyeDirection(camRot));
    EXPECT_NEAR(onScreen.getX(), 0.0f, 1e-6);
    EXPECT_NEAR(onScreen.getY(), 0.0f, 1e-6);
    EXPECT_NEAR(onScreen.getZ(), 1.0f, 1e-6);
}
