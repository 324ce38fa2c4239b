#pragma once
// Closes a GLUT window the way a window manager does when its user clicks the
// close button: a WM_DELETE_WINDOW client message sent through X.

// Sends the close request for the GLUT window; the program sees it the next
// time it runs its event loop.
void requestWindowClose(int glutWindow);
