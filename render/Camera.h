#pragma once
// The volume modes' camera, GL-free and written once: the eye at (0, 0, 5)
// looking towards (0, 0, 1) with y up, the camera translation in the view
// plane, the camera rotation, and a perspective of 45 / zoom degrees with
// aspect 1 between the near plane 0.1 and the far plane 1000. The GL shell
// loads its matrices for the box passes and the preview; the camera rays
// (render/CameraRays) take the same field of view and model-view, so the
// two can no longer disagree.
//
// Zoom: every zoom that reaches the program (the "Zoom" control, a settings
// file, the mouse, the command line) goes through clampCameraZoom, which
// holds it to the control's range 0.25 to 4. The field of view is clamped
// as well (0.01 to 179 degrees) so that even a zoom that bypassed the clamp
// never gives a degenerate projection.

// The camera of one frame (the viewer's camRot, camera translation and zoom).
struct RayCamera {
    // Column-major, element at row r, column c at c * 4 + r.
    float rotation[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    float translationX = 0.0f;
    float translationY = 0.0f;
    float zoom = 1.0f;
};

// The zoom control's range.
const float minCameraZoom = 0.25f;
const float maxCameraZoom = 4.0f;
// The eye's distance from the volume's centre and the clip planes.
const double cameraEyeDistance = 5.0;
const double cameraNearPlane = 0.1;
const double cameraFarPlane = 1000.0;

// zoom held to [minCameraZoom, maxCameraZoom]; the bounds themselves stay
// as they are. A zoom that is not a number gives 1 (the start zoom).
float clampCameraZoom(float zoom);

// The vertical field of view in degrees: 45 / zoom, kept within 0.01 to
// 179 degrees (179 also for a zoom that is not positive or not a number).
double cameraFieldOfView(float zoom);

// The perspective projection (aspect 1), column-major, the numbers a
// gluPerspective of cameraFieldOfView(zoom) would multiply in.
void cameraProjectionMatrix(float zoom, double* matrix);

// The model-view, column-major: look-at, then the translation, then the
// rotation, T(tx, ty, -5) * rotation, each element formed as the float
// matrix stack forms it.
void cameraModelViewMatrix(const RayCamera& camera, float* matrix);
