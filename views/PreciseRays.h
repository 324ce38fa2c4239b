#pragma once
// The "Precise rays" option's input to the ray caster: the viewer's current
// camera (camRot, the camera translation, camZoom) and clipped box as the
// GL-free camera rays of render/CameraRays, and the window's float entry
// and exit points with their coverage, filled from them for every frame.
// The same camera, clipping and projection as the box passes, without
// their 8-bit positions.

#include <vector>

#include "render/CameraRays.h"

struct PreciseRayBuffers {
    // 3 floats per window pixel, pixel order y * windowSize + x.
    std::vector<float> entryPoints;
    std::vector<float> exitPoints;
    // 1 where the ray hits the box, 0 for background.
    std::vector<unsigned char> coverage;
};

RayCamera currentRayCamera();
RayBox currentRayBox();

// The window's buffers for the current view, refilled on every call; the
// storage is allocated once and kept.
const PreciseRayBuffers& currentPreciseRays();
