#pragma once
// The GL side of the ray caster: the camera transform, the clipped and
// position-coloured box, the two rasterisation passes read back as ray entry
// and exit points, and the progressive image loop on every core, showing
// the partial image and the progress line at display rate (at most about
// 30 times a second, and always once at the end). The sampling itself is
// GL-free (render/CastRay.h, render/ImageLoop.h, render/FastPath.h).

#include "render/BackgroundFrame.h"
#include "render/FrameCast.h"
#include "render/FrameInputs.h"

#include <vector>
#include "render/RayFrame.h"

// gluLookAt from (0, 0, 5) towards (0, 0, 1), the camera translation and
// the camera rotation, multiplied onto the current model-view matrix; the
// form without an argument takes the current camera.
void applyCameraTransform();
void applyCameraTransform(const RayCamera& camera);
// The clipped box with its position colours, seen through the camera; the
// form without an argument takes the current inputs.
void drawVolumeBox();
void drawVolumeBox(const FrameInputs& inputs);
// The whole frame on the calling thread: the box passes, the cast (showing
// the partial image and the progress line at display rate), the image and
// the "Render Time" line. Stops a background frame first.
void renderVolume();

// The three parts of a frame, for frames cast in the background:
// 1. On the GL thread, with no background frame running (it reads the
//    buffers filled here): the two box passes and their read-backs into
//    entryBuffer and exitBuffer (or the precise rays for the current view),
//    the fast path's per-frame data, and request filled for castFrame
//    (render/FrameCast.h), all for inputs (the current ones without the
//    argument). False when there is nothing to cast (no caster or no
//    tables); request is then unusable.
bool prepareFrameRequest(FrameRequest& request);
bool prepareFrameRequest(const FrameInputs& inputs, FrameRequest& request);
// 2. castFrame(request, image, observer), on any thread.
// 3. On the GL thread: image (768 x 768 RGB, row 0 at the bottom) drawn at
//    the window's lower-left corner.
void drawRayImage(const unsigned char* image);

// A frame of side x side rays of the given view, which the cast computes
// from the camera itself (no box passes, nothing read back), on the fast
// path, without refinement, by the exact rule. False as for
// prepareFrameRequest. Needs no background frame running (it prepares the
// fast path's data).
bool prepareCameraFrameRequest(const FrameInputs& inputs, FrameRequest& request, int side);
// The same for a frame while the view moves, which approximates
// (movingFrameOf): never for a picture that is saved.
bool prepareMovingFrameRequest(const FrameInputs& inputs, FrameRequest& request, int side);
// A still picture of the current view at side x side (a saved picture at
// another size than the window's): the rays from the camera, as precise
// points where the options ask for them, in the passes the options ask for,
// on the fast path, on the calling thread (stops a background frame first).
// rgb gets side * side * 3 bytes, row 0 at the bottom, alpha side * side.
// False when there is nothing to cast.
bool castStillPicture(int side, std::vector<unsigned char>& rgb, std::vector<unsigned char>& alpha);
// Its image (side x side RGB, row 0 at the bottom) scaled up to the whole
// window through a texture with bilinear filtering.
void drawScaledRayImage(const unsigned char* image, int side);

// The frame that runs in the background: one for the program.
BackgroundFrame& backgroundFrame();

// True: renderVolume casts with the single-thread reference path (no
// skipping, no early stop, no threads), for comparisons and timings.
extern bool rayCasterReferencePath;

// Shortest time between two showings of the partial image, in seconds.
const double partialImageInterval = 1.0 / 30.0;

// The current volume and tables with the inputs' options and light as a
// RayFrame (the tables must exist); used by renderVolume and by tools that
// replay a frame. currentRayFrame takes the current inputs.
RayFrame rayFrameOf(const FrameInputs& inputs);
RayFrame currentRayFrame();
