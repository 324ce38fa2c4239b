#include "views/PreciseRays.h"

#include "state/AppState.h"
#include "controls/Controls.h"

RayCamera currentRayCamera()
{
    RayCamera camera;
    for (int i = 0; i < 16; ++i)
        camera.rotation[i] = camRot[i];
    camera.translationX = camTransControl ? camTransControl->get_x() : 0.0f;
    camera.translationY = camTransControl ? camTransControl->get_y() : 0.0f;
    camera.zoom = camZoom;
    return camera;
}

RayBox currentRayBox()
{
    RayBox box;
    box.size[0] = volume.getWidth();
    box.size[1] = volume.getHeight();
    box.size[2] = volume.getDepth();
    const float mins[3] = {clipXMin, clipYMin, clipZMin};
    const float maxs[3] = {clipXMax, clipYMax, clipZMax};
    for (int a = 0; a < 3; ++a) {
        box.clipMin[a] = mins[a];
        box.clipMax[a] = maxs[a];
    }
    return box;
}

const PreciseRayBuffers& currentPreciseRays()
{
    static PreciseRayBuffers buffers;
    const size_t pixels = size_t(windowSize) * size_t(windowSize);
    buffers.entryPoints.resize(pixels * 3);
    buffers.exitPoints.resize(pixels * 3);
    buffers.coverage.resize(pixels);
    const ViewRays rays = makeViewRays(currentRayCamera(), currentRayBox(), windowSize, windowSize);
    fillRayPointBuffers(rays, buffers.entryPoints.data(), buffers.exitPoints.data(), buffers.coverage.data());
    return buffers;
}
