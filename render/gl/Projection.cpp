// The render window's two projections: the editor's and slices' 2D pixel
// frame and the volume modes' perspective of the camera zoom.

#include "render/gl/Projection.h"

#include <GL/glew.h>
#include <GL/freeglut.h>

#include "app/AppState.h"
#include "render/Navigation.h"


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
    // A loaded zoom is not clamped at all; the field of view is.
    gluPerspective(zoomFieldOfView(camZoom), 1.0, 0.1, 1000.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}
