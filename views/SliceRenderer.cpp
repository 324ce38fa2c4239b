// The 3D volume texture and the slice views drawn from it. The geometry of
// the quad comes from render/SliceGeometry; this file only talks to OpenGL.

#include "views/SliceRenderer.h"

#include <GL/glew.h>
#include <GL/glu.h>

#include <algorithm>
#include <iostream>
#include <vector>

#include "state/AppState.h"
#include "controls/Controls.h"
#include "render/SliceGeometry.h"
#include "render/TextureFit.h"
#include "views/ReducedFrames.h"
#include "volume/DatFile.h"

int volumeTextureLimitCap = 0;

// Allocated texture size; larger than the volume only where the driver
// needs power-of-two textures.
static int storageWidth = 1;
static int storageHeight = 1;
static int storageDepth = 1;
// Per axis: the texture holds fewer layers than the volume (see TextureFit.h).
static bool reducedAxis[3] = {false, false, false};

int nextPowerOfTwo(int n)
{
    int power = 1;
    while (power < n)
        power *= 2;
    return power;
}

int volumeTextureLimit()
{
    GLint limit = 0;
    glGetIntegerv(GL_MAX_3D_TEXTURE_SIZE, &limit);
    // OpenGL promises at least 16 (64 from version 2.0 on).
    if (limit < 16)
        limit = 16;
    if (volumeTextureLimitCap > 0 && volumeTextureLimitCap < limit)
        limit = volumeTextureLimitCap;
    return limit;
}

static const char* glErrorText(GLenum error)
{
    return reinterpret_cast<const char*>(gluErrorString(error));
}

// Set by uploadVolumeTextureWhenDrawn until drawSlice uploads.
static bool textureWaiting = false;

void uploadVolumeTextureWhenDrawn() { textureWaiting = true; }

void uploadVolumeTexture()
{
    textureWaiting = false;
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
    // A volume wider than the driver's largest 3D texture would fail to
    // upload and leave the slice views empty: the slices come from a texture
    // reduced to fit, while the ray caster keeps the full data. The limit is
    // a power of two, so a reduced axis needs no padding.
    // A grid of more texels than the texture budget is averaged down to fit
    // it as well, one slice at a time from the samples (its floats are made
    // on demand or its samples mapped: it is never held whole as floats).
    // A volume whose floats are made on demand is held to the cache's
    // budget as well (textureTexelBudget).
    const int limit = volumeTextureLimit();
    const uint64_t texelBudget = textureTexelBudget(volume.voxelsOnDemand());
    TextureExtent extent = fitTextureExtent(width, height, depth, limit, texelBudget);
    const TextureExtent fitted = fitTextureExtent(width, height, depth, limit);
    const bool overBudget =
        extent.width != fitted.width || extent.height != fitted.height || extent.depth != fitted.depth;
    // Where the moving frames' copy (views/ReducedFrames) fits, it is the
    // texture: the same block averages, already made, no pass over the scan;
    // averaged down from there where it is over the budget.
    const ReducedGrid* copy = overBudget ? reducedCopyOf(volume) : nullptr;
    if (copy && (copy->width > limit || copy->height > limit || copy->depth > limit ||
                 copy->values.size() > maximumTextureTexels))
        copy = nullptr;
    std::vector<float> reduced;
    bool bySlices = false;
    if (copy) {
        extent = fitTextureExtent(copy->width, copy->height, copy->depth, limit, texelBudget);
        if (extent.width < copy->width || extent.height < copy->height || extent.depth < copy->depth)
            reduced = reduceVolume(copy->values.data(), copy->width, copy->height, copy->depth, extent);
    }
    reducedAxis[0] = extent.width < width;
    reducedAxis[1] = extent.height < height;
    reducedAxis[2] = extent.depth < depth;
    const bool reducing = reducedAxis[0] || reducedAxis[1] || reducedAxis[2];
    if (reducing) {
        if (copy) {
            std::cout << "- Volume texture: the " << extent.width << " x " << extent.height << " x " << extent.depth
                      << " copy of the moving frames"
                      << (reduced.empty() ? "" : ", averaged down to the floats' cache budget") << std::endl;
        } else if (overBudget) {
            // Made and uploaded a few layers at a time, below.
            bySlices = true;
            std::cout << "- Volume texture reduced to " << extent.width << " x " << extent.height << " x "
                      << extent.depth << " to fit " << texelBudget << " texels"
                      << (texelBudget < maximumTextureTexels ? " (the floats' cache budget)" : "") << std::endl;
        } else {
            reduced = reduceVolume(volume.getVoxelData(), width, height, depth, extent);
            std::cout << "- Volume texture reduced to " << extent.width << " x " << extent.height << " x "
                      << extent.depth << " to fit the graphics limit of " << limit << std::endl;
        }
    }
    storageWidth = extent.width;
    storageHeight = extent.height;
    storageDepth = extent.depth;
    if (!GLEW_ARB_texture_non_power_of_two) {
        storageWidth = nextPowerOfTwo(extent.width);
        storageHeight = nextPowerOfTwo(extent.height);
        storageDepth = nextPowerOfTwo(extent.depth);
    }

    glTexImage3D(GL_TEXTURE_3D, 0, GL_LUMINANCE, storageWidth, storageHeight, storageDepth, 0, GL_LUMINANCE,
                 GL_FLOAT, nullptr);
    if (bySlices) {
        // Averaged from the samples a slab of layers at a time (on every
        // core) and uploaded as it comes: no copy of the whole texture
        // (256 MB of floats for 512 x 512 x 2048) beside it.
        const size_t slice = size_t(width) * size_t(height);
        const size_t plane = size_t(extent.width) * size_t(extent.height);
        const int slab = int(std::max<size_t>(1, (size_t(16) << 20) / (plane * sizeof(float))));
        std::vector<float> layers(plane * size_t(std::min(slab, extent.depth)));
        const auto readSlice = [&](int z, float* out) { volume.copyValues(size_t(z) * slice, slice, out); };
        for (int k = 0; k < extent.depth; k += slab) {
            const int count = std::min(slab, extent.depth - k);
            reduceLayersBySlices(readSlice, width, height, depth, extent, k, k + count, layers.data());
            glTexSubImage3D(GL_TEXTURE_3D, 0, 0, 0, k, extent.width, extent.height, count, GL_LUMINANCE, GL_FLOAT,
                            layers.data());
        }
    } else if (reducing || !volume.voxelsOnDemand()) {
        glTexSubImage3D(GL_TEXTURE_3D, 0, 0, 0, 0, extent.width, extent.height, extent.depth, GL_LUMINANCE, GL_FLOAT,
                        !reduced.empty() ? reduced.data() : copy ? copy->values.data() : volume.getVoxelData());
    } else {
        // Floats made on demand: a few slices at a time, their values made
        // from the samples, so the upload does not pull every page of the
        // values through the cache.
        const size_t slice = size_t(width) * size_t(height);
        const int slab = int(std::max<size_t>(1, (size_t(4) << 20) / slice));
        std::vector<float> texels(slice * size_t(std::min(slab, depth)));
        for (int z = 0; z < depth; z += slab) {
            const int slices = std::min(slab, depth - z);
            volume.copyValues(size_t(z) * slice, size_t(slices) * slice, texels.data());
            glTexSubImage3D(GL_TEXTURE_3D, 0, 0, 0, z, width, height, slices, GL_LUMINANCE, GL_FLOAT, texels.data());
        }
    }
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
    if (textureWaiting)
        uploadVolumeTexture();
    if (volumeTexture == 0)
        return;

    // A reduced axis fills its texture (its size is the power-of-two limit),
    // which computeSliceQuad takes as storage equal to the volume's size.
    // An oriented scan is shown as radiologists read it (SliceGeometry.h).
    const SliceQuad quad = computeSliceQuad(sliceLayoutFor(renderMode, volume.getScanMeta()), width, height, depth,
                                            sx, sy, sz, reducedAxis[0] ? width : storageWidth,
                                            reducedAxis[1] ? height : storageHeight,
                                            reducedAxis[2] ? depth : storageDepth);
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
