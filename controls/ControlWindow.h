#pragma once
// Inside the control layer: the control window's state shared by the tree,
// its drawing and the colour dialog. Not for use outside controls/.

class Control;

// The root of the tree; created on first use so controls can be made before
// the window exists.
Control* controlWindowRoot();
// The render window (0 until setMainGraphicsWindow).
int mainGraphicsWindow();
// Redraws the control window soon, if it exists; values set by code show.
void postControlWindowRedisplay();

// Draws the tree into the current ImGui window (ControlDrawing.cpp), without
// the root's children that are pinned to the bottom.
void drawControlTree(Control* root);
// Draws the root's children that are pinned to the bottom.
void drawPinnedControls(Control* root);
// Runs the user edits collected while drawing: callbacks run after the frame,
// outside ImGui, since they may draw, load data or open the colour dialog.
// True if any edit ran.
bool applyQueuedEdits();
// The last drawn item of a control (x0, y0, x1, y1 in window pixels); false
// if it has not been drawn. For tests that click through GLUT.
bool controlItemRect(const Control* control, float* rect);
