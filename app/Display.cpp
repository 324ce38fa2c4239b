// Display dispatch over the render modes, the projections and the callbacks
// that only redraw, request a render or keep the zoom in range.

#include "app/Display.h"

#include <GL/glew.h>
#include <GL/freeglut.h>

#include <algorithm>

#include "app/AppState.h"
#include "app/ImageSaving.h"
#include "controls/Controls.h"
#include "render/PreviewOverlay.h"
#include "render/RayCaster.h"
#include "render/SliceRenderer.h"
#include "transfer/EditorView.h"

static const float minZoom = 0.25f;
static const float maxZoom = 4.0f;
// 45 / zoom degrees reaches 180 at the smallest zoom the control allows, and a
// loaded zoom is not clamped at all; a field of view of 180 degrees or more
// (or none) gives a degenerate projection. Only zooms below about 0.2514 and
// zooms that are not positive finite numbers are affected.
static const double widestFieldOfView = 179.0;
static const double narrowestFieldOfView = 0.01;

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
    if (appPhase != 1)
        return;
    // Callbacks of the control window call this too; draw into the render window.
    if (renderWindowId != 0 && glutGetWindow() != renderWindowId)
        glutSetWindow(renderWindowId);

    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();

    if (renderMode >= 0 && renderMode <= 2) {
        drawSlice();
    } else if (isVolumeMode(renderMode)) {
        if (renderRequested) {
            showPreviewOverlay = false;
            renderVolume();
            keepRayImageCoverage();
            rayImageReady = true;
        } else {
            drawCachedFrame();
        }
        if (showPreviewOverlay)
            drawPreviewOverlay();
        renderRequested = false;
    }

    if (previewEnabled != 0)
        drawTransferFunctionEditor();
    glutSwapBuffers();
}

void setOrthoProjection()
{
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluOrtho2D(0.0, 767.0, 767.0, 0.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

void setPerspectiveProjection()
{
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    double fieldOfView = widestFieldOfView;
    if (camZoom > 0.0f)
        fieldOfView = std::clamp(45.0 / double(camZoom), narrowestFieldOfView, widestFieldOfView);
    gluPerspective(fieldOfView, 1.0, 0.1, 1000.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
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
    // The bounds themselves are accepted as they are.
    if (camZoom < minZoom) {
        if (camZoomControl != nullptr)
            camZoomControl->set_z(minZoom);
        camZoom = minZoom;
    } else if (camZoom > maxZoom) {
        if (camZoomControl != nullptr)
            camZoomControl->set_z(maxZoom);
        camZoom = maxZoom;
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
