#pragma once
// The GLUT windows the control layer redraws: the control window, which shows
// values set by code, and the program's render window, which user edits
// redraw. The control window records both ids here when it opens; the tree's
// setters and the drawing post redisplays through them without depending on
// the window code above them.

// Redraws the control window soon, if it exists; values set by code show.
void postControlWindowRedisplay();
// While held (a drag in the render window, whose every motion sets the
// camera's controls), the control window is redrawn at most every
// heldRedisplayInterval seconds, the last values always shown: under
// software GL each redraw costs the GL thread milliseconds that the
// render window's picture needs. The release redraws it at once.
void holdControlWindowRedisplays(bool held);
const double heldRedisplayInterval = 0.1;
// The render window (0 until the program names it).
int mainGraphicsWindow();

// Set by the control window as the windows come into being.
void setControlWindowGlutId(int glutWindowId);
void setMainGraphicsWindowGlutId(int glutWindowId);

// glutPostWindowRedisplay for window, but only while GLUT runs and the
// window has not been closed: a request that comes late (a timer of a
// render, a console line reaching the status line, while the program ends
// because a window was closed or destroyed from outside) is dropped
// instead of ending the program inside GLUT.
void postRedisplayIfOpen(int window);
// Called from the close callback of a window: later requests for it are
// dropped.
void noteWindowClosed(int window);
