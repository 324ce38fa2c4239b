// Display dispatch over the render modes, the projections and the callbacks
// that only redraw, request a render or keep the zoom in range.

#include "app/Display.h"

#include <GL/glew.h>
#include <GL/freeglut.h>

#include <algorithm>

#include "state/AppState.h"
#include "app/ImageSaving.h"
#include "app/LiveView.h"
#include "controls/Controls.h"
#include "render/Camera.h"
#include "views/OrientationMarker.h"
#include "views/PreviewOverlay.h"
#include "views/Projection.h"
#include "views/RayCaster.h"
#include "views/SliceRenderer.h"
#include "views/EditorView.h"

static void drawCachedFrame()
{
    // Always at the window's lower-left corner, whatever moved the raster
    // position since.
    if (glWindowPos2i != nullptr)
        glWindowPos2i(0, 0);
    glDrawPixels(windowSize, windowSize, GL_RGB, GL_UNSIGNED_BYTE, frameBuffer);
}

void displayCallback()
{
    if (appPhase != appPhaseRunning)
        return;
    // Callbacks of the control window call this too; draw into the render window.
    if (renderWindowId != 0 && glutGetWindow() != renderWindowId)
        glutSetWindow(renderWindowId);

    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();

    // With background frames (whose box passes need the buffers cleared
    // above), a change that a frame while moving will show is not drawn
    // now: under software GL a redraw and swap of the window costs
    // milliseconds of the GL thread per input, for the picture on screen.
    const bool backgroundFrames = isVolumeMode(renderMode) && backgroundRendering;
    if (backgroundFrames && !updateBackgroundFrame(renderRequested)) {
        renderRequested = false;
        return;
    }

    if (!isVolumeMode(renderMode))
        leaveVolumeModes();
    if (isSliceMode(renderMode)) {
        drawSlice();
    } else if (backgroundFrames) {
        drawBackgroundFrame();
        if (showPreviewOverlay)
            drawPreviewOverlay();
        renderRequested = false;
    } else if (isVolumeMode(renderMode)) {
        if (renderRequested) {
            showPreviewOverlay = false;
            renderVolume();
            rayImageReady = true;
        } else {
            drawCachedFrame();
        }
        if (showPreviewOverlay)
            drawPreviewOverlay();
        renderRequested = false;
    }
    // Over the image of either path: the interactive program shows the
    // background renderer's frames.
    drawOrientationMarker();

    if (previewEnabled != 0)
        drawTransferFunctionEditor();
    if (isVolumeMode(renderMode))
        drawFrameProgressBar();
    glutSwapBuffers();
}

void onRenderModeChanged(int id)
{
    if (isVolumeMode(renderMode))
        setPerspectiveProjection();
    else
        setOrthoProjection();
}

void onViewChanged(int id)
{
    showPreviewOverlay = true;
    displayCallback();
}

void onRenderVolume(int id)
{
    renderRequested = true;
    displayCallback();
}

void onSliceChanged(int id)
{
    displayCallback();
}

void onZoomChanged(int id)
{
    // The one zoom clamp that every source of a zoom goes through.
    const float held = clampCameraZoom(camZoom);
    if (held != camZoom) {
        if (camZoomControl != nullptr)
            camZoomControl->set_z(held);
        camZoom = held;
    }
    if (isVolumeMode(renderMode))
        setPerspectiveProjection();
    onViewChanged(0);
}

void idleCallback()
{
}

void onReshape(int width, int height)
{
    if (width != windowSize || height != windowSize)
        glutReshapeWindow(windowSize, windowSize);
    glViewport(0, 0, windowSize, windowSize);
}
