#pragma once
// The light direction that the shading and the preview overlay use, always
// expressed in the volume's own frame (the frame of the voxel indices). By
// default the light is fixed to the volume: lightVector turned by the light
// rotation (computeLightDirection in render/Shading.h), so it turns with the
// volume when the camera turns. With "Light follows camera" the light
// rotation places the light in the viewer's frame instead, and the camera
// rotation is undone to bring it into the volume's frame: a turned volume
// stays lit from the same side of the screen. With the camera rotation the
// identity both give the same direction. GL-free.

#include "base/Vector3.h"

// The light vector the viewer starts with (up and in front of the screen);
// a preset places the light there, following the camera.
inline Vector3 startLightVector() { return Vector3(0.0f, 3.0f, 5.0f); }

// The unit light direction in the volume's frame (zero for a zero vector).
// lightRot and camRot are 16 column-major floats; with followsCamera the
// linear part of camRot is inverted (for a rotation, its transpose). A
// camRot without an inverse gives the direction as if not following.
Vector3 volumeLightDirection(const Vector3& lightVector, const float* lightRot, const float* camRot,
                             bool followsCamera);
