#include "render/Camera.h"

#include <algorithm>
#include <cmath>

namespace {

const double pi = 3.14159265358979323846;
const double widestFieldOfView = 179.0;
const double narrowestFieldOfView = 0.01;

} // namespace

float clampCameraZoom(float zoom)
{
    if (std::isnan(zoom))
        return 1.0f;
    return std::clamp(zoom, minCameraZoom, maxCameraZoom);
}

double cameraFieldOfView(float zoom)
{
    // 45 / zoom reaches 180 degrees at a zoom of 0.25 and a field of view
    // of 180 degrees or more (or none) is degenerate.
    if (!(zoom > 0.0f))
        return widestFieldOfView;
    return std::clamp(45.0 / double(zoom), narrowestFieldOfView, widestFieldOfView);
}

void cameraProjectionMatrix(float zoom, double* m)
{
    // gluPerspective's arithmetic, in double, term for term.
    const double radians = cameraFieldOfView(zoom) / 2.0 * pi / 180.0;
    const double deltaZ = cameraFarPlane - cameraNearPlane;
    const double cotangent = std::cos(radians) / std::sin(radians);
    const double aspect = 1.0;
    for (int i = 0; i < 16; ++i)
        m[i] = 0.0;
    m[0] = cotangent / aspect;
    m[5] = cotangent;
    m[10] = -(cameraFarPlane + cameraNearPlane) / deltaZ;
    m[11] = -1.0;
    m[14] = -2.0 * cameraNearPlane * cameraFarPlane / deltaZ;
}

void cameraModelViewMatrix(const RayCamera& camera, float* m)
{
    // The look-at from (0, 0, 5) towards (0, 0, 1) with y up is the
    // translation by (0, 0, -5); with the camera translation that gives
    // T = (tx, ty, -5), and T * rotation adds T times the rotation's last
    // row to each column, in float as the matrix stack computes it.
    const float shift[3] = {camera.translationX, camera.translationY, float(-cameraEyeDistance)};
    for (int c = 0; c < 4; ++c) {
        for (int r = 0; r < 3; ++r)
            m[c * 4 + r] = camera.rotation[c * 4 + r] + shift[r] * camera.rotation[c * 4 + 3];
        m[c * 4 + 3] = camera.rotation[c * 4 + 3];
    }
}
