#pragma once
// The GL side of the ray caster: the camera transform, the clipped and
// position-coloured box, the two rasterisation passes read back as ray entry
// and exit points, and the progressive image loop drawing the partial image
// after every row that cast a ray. The sampling itself is GL-free
// (render/CastRay.h, render/ImageLoop.h).

#include "render/RayFrame.h"

// gluLookAt from (0, 0, 5) towards (0, 0, 1), the camera translation and
// camRot, multiplied onto the current model-view matrix.
void applyCameraTransform();
void drawVolumeBox();
void renderVolume();

// The current volume, tables and options as a RayFrame (the tables must
// exist); used by renderVolume and by tools that replay a frame.
RayFrame currentRayFrame();
