#pragma once
// The GL side of the ray caster: the camera transform, the clipped and
// position-coloured box, the two rasterisation passes read back as ray entry
// and exit points, and the progressive image loop on every core, showing
// the partial image and the progress line at display rate (at most about
// 30 times a second, and always once at the end). The sampling itself is
// GL-free (render/CastRay.h, render/ImageLoop.h, render/FastPath.h).

#include "render/RayFrame.h"

// gluLookAt from (0, 0, 5) towards (0, 0, 1), the camera translation and
// camRot, multiplied onto the current model-view matrix.
void applyCameraTransform();
void drawVolumeBox();
void renderVolume();

// True: renderVolume casts with the single-thread reference path (no
// skipping, no early stop, no threads), for comparisons and timings.
extern bool rayCasterReferencePath;

// Shortest time between two showings of the partial image, in seconds.
const double partialImageInterval = 1.0 / 30.0;

// The current volume, tables and options as a RayFrame (the tables must
// exist); used by renderVolume and by tools that replay a frame.
RayFrame currentRayFrame();
