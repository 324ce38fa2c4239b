#include "views/PreviewOverlay.h"

#include <GL/glew.h>
#include <GL/glu.h>

#include "state/AppState.h"
#include "render/LightDirection.h"
#include "views/RayCaster.h"

void drawPreviewOverlay()
{
    glClear(GL_DEPTH_BUFFER_BIT);

    // The clipped box as a wire frame, each edge running through the
    // position colours of the corners it joins.
    glDisable(GL_CULL_FACE);
    glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
    drawVolumeBox();
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glEnable(GL_CULL_FACE);

    // The volume's axes from its centre, under the ray caster's camera.
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    applyCameraTransform();
    glLineWidth(3.0f);
    glBegin(GL_LINES);
    glColor3f(0.0f, 0.0f, 1.0f);
    glVertex3f(0.0f, 0.0f, 0.0f);
    glVertex3f(0.0f, 0.0f, 1.0f);
    glEnd();
    glBegin(GL_LINES);
    glColor3f(0.0f, 1.0f, 0.0f);
    glVertex3f(0.0f, 0.0f, 0.0f);
    glVertex3f(0.0f, 1.0f, 0.0f);
    glEnd();
    glBegin(GL_LINES);
    glColor3f(1.0f, 0.0f, 0.0f);
    glVertex3f(0.0f, 0.0f, 0.0f);
    glVertex3f(1.0f, 0.0f, 0.0f);
    glEnd();
    glPopMatrix();
    glLineWidth(1.0f);

    // The light direction in the volume's frame, as the shading uses it:
    // drawn under the camera, it turns with the volume, or, with the light
    // following the camera, stays put on the screen.
    if (enableLight) {
        const Vector3 light = lightVector ? *lightVector : Vector3(0.0f, 0.0f, 0.0f);
        const Vector3 lightDir = volumeLightDirection(light, lightRot, camRot, lightFollowsCamera != 0);
        glPushMatrix();
        applyCameraTransform();
        glLineWidth(3.0f);
        glBegin(GL_LINES);
        glColor3f(1.0f, 1.0f, 0.0f);
        glVertex3f(0.0f, 0.0f, 0.0f);
        glVertex3f(lightDir.getX(), lightDir.getY(), lightDir.getZ());
        glEnd();
        glLineWidth(1.0f);
        glPopMatrix();
    }
}
