// The render window's two projections: the editor's and slices' 2D pixel
// frame and the volume modes' perspective of the camera zoom.

#include "views/Projection.h"

#include <GL/glew.h>
#include <GL/freeglut.h>

#include "state/AppState.h"
#include "render/Camera.h"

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
    // The camera's own matrix, the one its rays are cast through.
    double projection[16];
    cameraProjectionMatrix(camZoom, projection);
    glMatrixMode(GL_PROJECTION);
    glLoadMatrixd(projection);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}
