#pragma once
// Everything one frame of the volume modes depends on, as one plain value:
// the camera, the light, the clipped box, the options and the generations
// of the transfer-function tables and of the volume (the tables and the
// voxels stand in by their generation, not by their contents). The viewer
// builds it in one place (state/FrameInputs.h) and uses it to make the
// frame (views/RayCaster) and to tell whether the frame on screen is stale
// (app/LiveView): two equal values give the same image. GL-free.

#include <cstdint>

#include "base/Vector3.h"
#include "render/Camera.h"
#include "render/CameraRays.h"
#include "render/RayFrame.h"

// The light as the controls place it (render/LightDirection.h turns it into
// the frame's direction).
struct FrameLight {
    Vector3 vector;
    // Column-major, as RayCamera::rotation.
    float rotation[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    bool followsCamera = false;
};

struct FrameInputs {
    RayCamera camera;
    FrameLight light;
    // The volume's voxel counts and the clip ranges.
    RayBox box;
    RayOptions options;
    // Changes with every rebuild of the transfer-function tables.
    uint64_t tablesGeneration = 0;
    // Volume::getGeneration of the loaded volume.
    uint64_t volumeGeneration = 0;
};

// Field by field; floats compare as numbers (a not-a-number never equals).
bool operator==(const RayCamera& a, const RayCamera& b);
bool operator==(const FrameLight& a, const FrameLight& b);
bool operator==(const RayBox& a, const RayBox& b);
bool operator==(const FrameInputs& a, const FrameInputs& b);
inline bool operator!=(const FrameInputs& a, const FrameInputs& b) { return !(a == b); }

// The unit light direction of these inputs in the volume's frame.
Vector3 frameLightDirection(const FrameInputs& inputs);
