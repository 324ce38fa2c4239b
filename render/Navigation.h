#pragma once
// The render window's navigation as plain maths: the virtual trackball that
// turns the volume under a left drag, the pan of a right (or Shift + left)
// drag and the wheel's zoom step. Window positions are the mouse's: pixels,
// x to the right, y down. Matrices are 4 x 4, column-major, as camRot.
// GL-free.

// The rotation that a drag from (x0, y0) to (x1, y1) in a width x height
// window gives: both points lifted onto a ball of radius 0.8 (of the half
// window) that turns into a hyperbolic sheet away from the middle, turned
// about their cross product by the angle between them. A drag to the
// right turns the volume's front to the right, a drag up turns it up.
void trackballRotation(float x0, float y0, float x1, float y1, int width, int height, float* rotation);

// out = turn * rotation with the upper 3 x 3 made orthonormal again, so a
// long drag does not let the camera drift into a shear or a scale.
// out may be rotation.
void applyTurn(const float* turn, const float* rotation, float* out);

// The camera translation that moves the volume's centre plane by a drag of
// (dx, dy) pixels, so that the volume follows the mouse: the eye sits 5
// units in front of that plane, the vertical field of view is
// fieldOfViewDegrees over height pixels.
void panTranslation(float dx, float dy, int height, double fieldOfViewDegrees, float& translateX, float& translateY);

// The zoom after notches turns of the wheel (positive: towards the volume),
// each one 10 %; the caller keeps it within the zoom control's limits.
float wheelZoom(float zoom, int notches);
