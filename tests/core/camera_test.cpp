// The one camera: the zoom held to the control's range, the field of view
// clamped, and the rays of render/CameraRays landing, through the camera's
// own projection and model-view matrices (the ones the GL passes load), on
// the pixel they were cast for, at every zoom, also one that bypassed the
// clamp.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "render/Camera.h"
#include "render/CameraRays.h"

namespace {

const float notANumber = std::numeric_limits<float>::quiet_NaN();
const float infinity = std::numeric_limits<float>::infinity();

// Where the camera's matrices put a point of the box's frame, in pixels of
// an image of size x size (column from the left, row from the bottom).
bool projectToPixel(const RayCamera& camera, const double* point, int size, double& px, double& py)
{
    float modelView[16];
    double projection[16];
    cameraModelViewMatrix(camera, modelView);
    cameraProjectionMatrix(camera.zoom, projection);
    double eye[4], clip[4];
    for (int r = 0; r < 4; ++r)
        eye[r] = modelView[r] * point[0] + modelView[4 + r] * point[1] + modelView[8 + r] * point[2] +
                 modelView[12 + r];
    for (int r = 0; r < 4; ++r)
        clip[r] = projection[r] * eye[0] + projection[4 + r] * eye[1] + projection[8 + r] * eye[2] +
                  projection[12 + r] * eye[3];
    if (!(clip[3] > 0.0))
        return false;
    px = (clip[0] / clip[3] + 1.0) / 2.0 * size;
    py = (clip[1] / clip[3] + 1.0) / 2.0 * size;
    return true;
}

} // namespace

TEST(Camera, ZoomIsHeldToTheControlRange)
{
    const struct {
        float zoom, held;
    } cases[] = {{1.0f, 1.0f},  {0.25f, 0.25f}, {4.0f, 4.0f},  {0.2f, 0.25f}, {0.0f, 0.25f},
                 {-3.0f, 0.25f}, {4.5f, 4.0f},  {infinity, 4.0f},   {-infinity, 0.25f}, {notANumber, 1.0f}};
    for (const auto& c : cases)
        EXPECT_EQ(clampCameraZoom(c.zoom), c.held) << c.zoom;
}

TEST(Camera, FieldOfViewIs45OverZoomBelow180Degrees)
{
    const struct {
        float zoom;
        double degrees;
    } cases[] = {{1.0f, 45.0}, {2.0f, 22.5}, {0.25f, 179.0}, {0.2f, 179.0}, {0.0f, 179.0},
                 {-1.0f, 179.0}, {notANumber, 179.0}, {1e6f, 0.01}};
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(cameraFieldOfView(c.zoom), c.degrees) << c.zoom;
    EXPECT_DOUBLE_EQ(cameraFieldOfView(1.3f), 45.0 / double(1.3f));
}

// The ray of a pixel, taken some way along, projects back onto the pixel's
// centre through the camera's matrices: the rays and the GL passes see the
// same picture, turned and shifted, at the default zoom, the control's
// limits, and zooms outside them (0.2 and 0.1 once cast their rays through
// a field of view above 180 degrees, turned inside out, while the GL
// projection used 179).
TEST(Camera, RaysLandOnTheirPixelsThroughTheCameraMatrices)
{
    const int size = 64;
    RayBox box;
    box.size[0] = box.size[1] = box.size[2] = 32;
    for (float zoom : {1.0f, 1.3f, 0.25f, 4.0f, 0.2f, 0.1f}) {
        RayCamera camera;
        const double a = 0.4;
        camera.rotation[0] = float(std::cos(a));
        camera.rotation[2] = float(-std::sin(a));
        camera.rotation[8] = float(std::sin(a));
        camera.rotation[10] = float(std::cos(a));
        camera.translationX = 0.3f;
        camera.translationY = -0.2f;
        camera.zoom = zoom;
        const ViewRays rays = makeViewRays(camera, box, size, size);
        ASSERT_TRUE(rays.hittable);
        for (int pixel : {3, 31, 60}) {
            const int x = pixel, y = size - 1 - pixel / 2;
            double point[3];
            for (int k = 0; k < 3; ++k)
                point[k] = rays.eye[k] + 2.0 * (rays.eyeDirection[k] + (x + 0.5) * rays.perColumn[k] +
                                                (y + 0.5) * rays.perRow[k]);
            double px = 0.0, py = 0.0;
            ASSERT_TRUE(projectToPixel(camera, point, size, px, py)) << zoom;
            EXPECT_NEAR(px, x + 0.5, 1e-3) << "zoom " << zoom << " pixel " << x << ", " << y;
            EXPECT_NEAR(py, y + 0.5, 1e-3) << "zoom " << zoom << " pixel " << x << ", " << y;
        }
    }
}
