/*
 * Turns mouse input in the render window into camera changes or hands it to the transfer function
 * editor. A press fixes the kind of drag, each motion event applies the step since the last
 * pointer position, and a release ends the drag wherever the pointer is by then. Camera changes go
 * through the camera controls, and without a control the step is dropped.
 */
#include "app/WindowNavigation.h"

#include <GL/freeglut.h>

#include "state/AppState.h"
#include "app/LiveView.h"
#include "controls/Controls.h"
#include "render/Camera.h"
#include "render/Navigation.h"
#include "transfer/EditorLayout.h"
#include "views/EditorInteraction.h"

namespace {

enum class Drag { none, turn, pan, editor };
Drag drag = Drag::none;
int lastX = 0, lastY = 0;

// GLUT reports the wheel as buttons 3 (towards the volume) and 4.
const int wheelUp = 3;
const int wheelDown = 4;

bool inEditorPlots(int x, int y)
{
    return previewEnabled != 0 && (isInArea(intensityArea(), x, y) || isInArea(gradientArea(), x, y));
}

void endDrag()
{
    drag = Drag::none;
    setDragInProgress(false);
}

// Builds a small rotation from the last pointer position to this one and combines it with camRot,
// so a long drag adds up from many steps.
void turn(int x, int y)
{
    float rotation[16], turned[16];
    trackballRotation(float(lastX), float(lastY), float(x), float(y), windowSize, windowSize, rotation);
    applyTurn(rotation, camRot, turned);
    if (camRotControl != nullptr)
        userSetArray(camRotControl, turned);
}

void pan(int x, int y)
{
    float dx = 0.0f, dy = 0.0f;
    panTranslation(float(x - lastX), float(y - lastY), windowSize, cameraFieldOfView(camZoom), dx, dy);
    if (camTransControl != nullptr)
        userSetTranslation(camTransControl, camTransControl->get_x() + dx, camTransControl->get_y() + dy, 0.0f);
}

void zoom(int notches)
{
    // The control's own path: its callback keeps the zoom within its limits.
    if (camZoomControl != nullptr)
        userSetTranslation(camZoomControl, 0.0f, 0.0f, wheelZoom(camZoom, notches));
}

} // namespace

void onRenderWindowMouse(int button, int state, int x, int y)
{
    // A drag ends where it began: its release goes to whoever had the press.
    if (state == GLUT_UP && drag != Drag::none) {
        // Read before endDrag() resets it. The editor gets the release even outside its plots,
        // unless the preview was switched off meanwhile.
        const bool editor = drag == Drag::editor;
        endDrag();
        if (editor && previewEnabled != 0)
            onEditorMouse(button, state, x, y);
        return;
    }
    // The plots come before navigation, so a press on them never turns the volume behind.
    if (inEditorPlots(x, y)) {
        if (state == GLUT_DOWN && button == GLUT_LEFT_BUTTON) {
            drag = Drag::editor;
            setDragInProgress(true);
        }
        onEditorMouse(button, state, x, y);
        return;
    }
    if (!isVolumeMode(renderMode)) {
        if (previewEnabled != 0)
            onEditorMouse(button, state, x, y);
        return;
    }
    // A wheel notch arrives as a press and a release; acting on the press alone zooms once per
    // notch.
    if (button == wheelUp || button == wheelDown) {
        if (state == GLUT_DOWN)
            zoom(button == wheelUp ? 1 : -1);
        return;
    }
    if (state != GLUT_DOWN)
        return;
    // Shift counts only at the press; letting go of it later keeps the pan going.
    if (button == GLUT_LEFT_BUTTON)
        drag = (glutGetModifiers() & GLUT_ACTIVE_SHIFT) != 0 ? Drag::pan : Drag::turn;
    else if (button == GLUT_RIGHT_BUTTON)
        drag = Drag::pan;
    else
        return;
    // As any button event does in the editor: a point drag in progress ends.
    selectedI2COPoint = -1;
    selectedG2OPoint = -1;
    lastX = x;
    lastY = y;
    setDragInProgress(true);
}

void onRenderWindowMotion(int x, int y)
{
    switch (drag) {
    case Drag::turn:
        if (x != lastX || y != lastY)
            turn(x, y);
        break;
    case Drag::pan:
        if (x != lastX || y != lastY)
            pan(x, y);
        break;
    // The editor gets motion without a camera drag too, and lastX and lastY stay untouched.
    case Drag::editor:
    case Drag::none:
        if (previewEnabled != 0)
            onEditorMotion(x, y);
        return;
    }
    lastX = x;
    lastY = y;
}
