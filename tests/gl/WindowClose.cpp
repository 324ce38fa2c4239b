/*
 * Finds the X window behind a GLUT window by making it current for a moment, then sends that
 * window a WM_DELETE_WINDOW client message over a second display connection opened just for this.
 */
#include "WindowClose.h"

#include <GL/freeglut.h>
#include <GL/glx.h>
#include <X11/Xlib.h>

#include <cstdio>

void requestWindowClose(int glutWindow)
{
    // GLUT draws into the X window itself, so the current drawable is it.
    int previous = glutGetWindow();
    glutSetWindow(glutWindow);
    Window window = glXGetCurrentDrawable();
    // glutGetWindow returns 0 when no window was current, and then there is nothing to put back.
    if (previous && previous != glutWindow)
        glutSetWindow(previous);

    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "requestWindowClose: cannot open the display\n");
        return;
    }
    XEvent event = {};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    XCloseDisplay(display);  // flushes the request
}
