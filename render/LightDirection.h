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

// The light vector the viewer starts with (up and in front of the screen).
inline Vector3 startLightVector() { return Vector3(0.0f, 3.0f, 5.0f); }

// Where a preset places the light, following the camera, as the key of
// "Fill light": 45 degrees to the left of the view direction and 20
// degrees up (x right, y up, z towards the viewer). Lit from the upper
// left, a shape shows its relief; its fill from the eye (render/Shading.h
// shadeFromKeyAndFill) keeps the side away from the key from going dark.
// The angles are chosen on a head CT so that the left view's relief stays
// and the left view is as bright as the anterior one.
Vector3 presetKeyLightVector();

// The 16 column-major floats of the rotation that turns the direction of
// from into that of to about the axis normal to both (the identity where
// they point the same way; a half turn about an axis normal to from where
// they point opposite ways). Zero vectors give the identity.
void rotationTurning(const Vector3& from, const Vector3& to, float* rotation);

// The unit direction towards the viewer's eye in the volume's frame (the
// fill light of "Fill light"): the screen's z axis brought into the
// volume's frame by undoing camRot, as volumeLightDirection does for a
// light that follows the camera.
Vector3 eyeDirection(const float* camRot);

// The unit light direction in the volume's frame (zero for a zero vector).
// lightRot and camRot are 16 column-major floats; with followsCamera the
// linear part of camRot is inverted (for a rotation, its transpose). A
// camRot without an inverse gives the direction as if not following.
Vector3 volumeLightDirection(const Vector3& lightVector, const float* lightRot, const float* camRot,
                             bool followsCamera);
