#pragma once
// The "Precise rays" option's input to the ray caster: the window's float
// entry and exit points with their coverage, filled for every frame from
// the camera and the clipped box of the frame's inputs through the GL-free
// camera rays of render/CameraRays.
// The same camera, clipping and projection as the box passes, without
// their 8-bit positions.

#include <vector>

#include "render/CameraRays.h"
#include "render/FrameInputs.h"

struct PreciseRayBuffers {
    // 3 floats per window pixel, pixel order y * windowSize + x.
    std::vector<float> entryPoints;
    std::vector<float> exitPoints;
    // 1 where the ray hits the box, 0 for background.
    std::vector<unsigned char> coverage;
};

// The window's buffers for the inputs' view (the current one without the
// argument), refilled on every call; the storage is allocated once and kept.
const PreciseRayBuffers& preciseRaysFor(const FrameInputs& inputs);
const PreciseRayBuffers& currentPreciseRays();
