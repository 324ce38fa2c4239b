// The render window's two projections: the editor's and slices' 2D pixel
// frame and the volume modes' perspective of the camera zoom.

#include "render/gl/Projection.h"

#include <GL/glew.h>
#include <GL/freeglut.h>

#include <algorithm>

#include "app/AppState.h"

// 45 / zoom degrees reaches 180 at the smallest zoom the control allows, and a
// loaded zoom is not clamped at all; a field of view of 180 degrees or more
// (or none) gives a degenerate projection. Only zooms below about 0.2514 and
// zooms that are not positive finite numbers are affected.
static const double widestFieldOfView = 179.0;
static const double narrowestFieldOfView = 0.01;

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
