#pragma once
// Drawing the control tree with ImGui and running the user edits it
// collected. Inside the control layer; used by the control window and by
// tests that click through GLUT.

class Control;

// Draws the tree into the current ImGui window, without the root's children
// that are pinned to the bottom.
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
