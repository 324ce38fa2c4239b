#pragma once
// The render window's mouse. Inside the transfer-function editor's two plots
// (while "Preview" shows the editor) the editor's rules apply
// (views/EditorInteraction.h). Elsewhere, in the volume modes, the
// mouse moves the camera through the camera controls, exactly as a user
// edit of them does: a left drag turns the volume (a virtual trackball on
// camRot, render/Navigation.h), a right drag or Shift + left drag pans (the
// camera translation), the wheel zooms (camZoom, kept within the zoom
// control's limits). In the slice modes outside the plots the editor gets
// the events as before (it changes nothing there). With "Preview" off the
// editor gets none: no click changes a transfer function the user cannot see.

void onRenderWindowMouse(int button, int state, int x, int y);
void onRenderWindowMotion(int x, int y);
