#pragma once
// The Camera rollout's "View" list, the render window's view keys and the
// start view of a scan that carries an orientation. A view sets camRot
// through the "Rotation" control (render/StandardViews.h says which rotation
// each view is, for oriented scans and for .dat files), and counts as a
// change of view: the last image stays with the preview over it.

class Control;

// The View list, under the Camera rollout's columns.
void addViewList(Control* rollout);
void onViewSelected(int id);
// The camera "Rotation" control's callback: the list stops naming a view.
void onCameraRotationChanged(int id);
// Shows view (a StandardView) as a pick in the list does.
void chooseView(int view);
// For a scan with an orientation: the Anterior view, so the first volume
// view shows the face with the head up, lit from where the specified start
// view has the light on the screen (unless the light follows the camera).
// A .dat keeps the camera and the light as they are.
void applyScanStartView();
// Frames the scan in the current view: the zoom and translation that make
// the part the transfer function leaves visible (at least the clipped box)
// fill about 85 % of the picture's side (render/Framing.h). Picking a view
// or a preset does it too; so do the key f and the "Frame Scan" button.
void frameScan();
void onFrameScan(int id);
// The view key of the render window for key (a, p, l, t, u, i), or -1.
int viewForKey(unsigned char key);
