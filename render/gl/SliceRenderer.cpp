// The 3D volume texture and the slice views drawn from it. The geometry of
// the quad comes from render/SliceGeometry; this file only talks to OpenGL.

#include "render/gl/SliceRenderer.h"

#include <GL/glew.h>
#include <GL/glu.h>

#include <iostream>

#include "app/AppState.h"
#include "controls/Controls.h"
#include "render/SliceGeometry.h"

// Allocated texture size; larger than the volume only where the driver
// needs power-of-two textures.
static int storageWidth = 1;
static int storageHeight = 1;
static int storageDepth = 1;

int nextPowerOfTwo(int n)
{
    int power = 1;
    while (power < n)
        power *= 2;
    return power;
}

static const char* glErrorText(GLenum error)
{
    return reinterpret_cast<const char*>(gluErrorString(error));
}

void uploadVolumeTexture()
{
    // Errors left over from earlier drawing must not be blamed on the texture.
    while (glGetError() != GL_NO_ERROR) {
    }

    if (volumeTexture != 0)
        glDeleteTextures(1, &volumeTexture);
    volumeTexture = 0;

    glGenTextures(1, &volumeTexture);
    GLenum error = glGetError();
    if (error != GL_NO_ERROR) {
        std::cerr << "Error generating texture: " << glErrorText(error) << std::endl;
        return;
    }
    if (volumeTexture == 0)
        return;

    glBindTexture(GL_TEXTURE_3D, volumeTexture);
    error = glGetError();
    if (error != GL_NO_ERROR) {
        std::cerr << "Could not bind texture: " << glErrorText(error) << std::endl;
        return;
    }

    const int width = volume.getWidth();
    const int height = volume.getHeight();
    const int depth = volume.getDepth();
    storageWidth = width;
    storageHeight = height;
    storageDepth = depth;
    if (!GLEW_ARB_texture_non_power_of_two) {
        storageWidth = nextPowerOfTwo(width);
        storageHeight = nextPowerOfTwo(height);
        storageDepth = nextPowerOfTwo(depth);
    }

    glTexImage3D(GL_TEXTURE_3D, 0, GL_LUMINANCE, storageWidth, storageHeight, storageDepth, 0, GL_LUMINANCE,
                 GL_FLOAT, nullptr);
    glTexSubImage3D(GL_TEXTURE_3D, 0, 0, 0, 0, width, height, depth, GL_LUMINANCE, GL_FLOAT,
                    volume.getVoxelData());
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // The first and last layers and the quad's edges sit at coordinates 0 and
    // 1, where the default repeating wrap would blend in the voxels of the
    // opposite face.
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_EDGE);

    error = glGetError();
    if (error != GL_NO_ERROR)
        std::cerr << "Could not upload texture: " << glErrorText(error) << std::endl;
}

static int sliceBarValue(const Control* bar, int axisSize)
{
    if (bar == nullptr)
        return axisSize / 2 > 0 ? axisSize / 2 : 1;
    return bar->get_int_val();
}

void drawSlice()
{
    const int width = volume.getWidth();
    const int height = volume.getHeight();
    const int depth = volume.getDepth();
    const int sx = sliceBarValue(xSliceBar, width);
    const int sy = sliceBarValue(ySliceBar, height);
    const int sz = sliceBarValue(zSliceBar, depth);
    if (volumeTexture == 0)
        return;

    const SliceQuad quad =
        computeSliceQuad(renderMode, width, height, depth, sx, sy, sz, storageWidth, storageHeight, storageDepth);
    const float hx = quad.halfWidth;
    const float hy = quad.halfHeight;
    const float positions[4][2] = {{-hx, -hy}, {-hx, hy}, {hx, hy}, {hx, -hy}};

    glPushMatrix();
    glColor3f(1.0f, 1.0f, 1.0f);
    glTranslatef(sliceQuadCentre, sliceQuadCentre, 0.0f);
    glBindTexture(GL_TEXTURE_3D, volumeTexture);
    glEnable(GL_TEXTURE_3D);
    glBegin(GL_QUADS);
    for (int i = 0; i < 4; ++i) {
        glTexCoord3f(quad.corners[i].s, quad.corners[i].t, quad.corners[i].r);
        glVertex2f(positions[i][0], positions[i][1]);
    }
    glEnd();
    glPopMatrix();
    glDisable(GL_TEXTURE_3D);
}
