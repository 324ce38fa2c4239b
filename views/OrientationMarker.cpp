#include "views/OrientationMarker.h"

#include <GL/glew.h>
#include <GL/freeglut.h>

#include "state/AppState.h"
#include "render/StandardViews.h"

static const float markerCentreX = windowSize - 56.0f;
static const float markerCentreY = windowSize - 56.0f;  // y up, as OpenGL's window positions
static const float markerRadius = 38.0f;

void drawOrientationMarker()
{
    if (!isVolumeMode(renderMode) || !volume.getScanMeta().oriented)
        return;
    std::vector<MarkerLetter> letters;
    // A direction pointing straight into the screen would sit under the one
    // pointing out of it; only the nearer one is drawn there.
    for (const MarkerLetter& letter : orientationMarkerLetters(camRot, volume.getScanMeta()))
        if (letter.towardsViewer || letter.x * letter.x + letter.y * letter.y > 0.04f)
            letters.push_back(letter);

    glPushAttrib(GL_ENABLE_BIT | GL_CURRENT_BIT | GL_LINE_BIT);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_TEXTURE_1D);
    glDisable(GL_TEXTURE_3D);
    glDisable(GL_LIGHTING);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glOrtho(0.0, windowSize, 0.0, windowSize, -1.0, 1.0);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();

    glLineWidth(1.0f);
    glBegin(GL_LINES);
    for (const MarkerLetter& letter : letters) {
        const float shade = letter.depth < -0.2f ? 0.45f : 0.9f;
        glColor3f(shade, shade, 0.3f * shade);
        glVertex2f(markerCentreX, markerCentreY);
        glVertex2f(markerCentreX + letter.x * (markerRadius - 9.0f), markerCentreY + letter.y * (markerRadius - 9.0f));
    }
    glEnd();
    for (const MarkerLetter& letter : letters) {
        const float shade = letter.depth < -0.2f ? 0.5f : 1.0f;
        glColor3f(shade, shade, shade * 0.6f);
        // The 9 x 15 font's glyph is drawn from its lower left corner.
        glRasterPos2f(markerCentreX + letter.x * markerRadius - 4.5f, markerCentreY + letter.y * markerRadius - 5.0f);
        glutBitmapCharacter(GLUT_BITMAP_9_BY_15, letter.letter);
    }

    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopAttrib();
}
