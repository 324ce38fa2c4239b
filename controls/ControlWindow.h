#pragma once
// The control window: a GLUT window of its own that draws the control tree
// with ImGui and sizes itself to its contents, and the link to the program's
// render window (its input goes through the layer so the colour dialog can
// hold it back). Depends on the tree (Controls.h), its drawing and the ImGui
// window host.

class Control;

// Creates the control window (a GLUT window drawn by ImGui) at (x, y) and
// returns the root of its tree. The window sizes itself to its contents.
Control* createControlWindow(const char* title, int x, int y);
// The GLUT window that user edits redraw and whose context callbacks run in.
// The layer registers its close callback (and the control window's): closing
// either of them while the colour dialog is open ends the program as closing
// it at any other time does.
void setMainGraphicsWindow(int glutWindowId);
// Registers the main graphics window's mouse and motion callbacks through the
// layer, which drops their events while the colour dialog is open: the
// dialog is modal, and an edit of the render window under it would change
// what the dialog was opened for. Call after setMainGraphicsWindow.
void setMainGraphicsWindowInput(void (*mouse)(int button, int state, int x, int y), void (*motion)(int x, int y));
// Registers the program's idle function; the layer adds its own idle work
// only while it needs it, so an idle program uses no processor time.
void setControlIdleCallback(void (*idle)());
int getControlWindowId();
// True while the layer has GLUT idle work registered (a few frames after input
// for ImGui to settle); false once everything has settled.
bool controlIdleRegistered();
