#include "views/RayCaster.h"

#include <GL/glew.h>
#include <GL/freeglut.h>
#include <GL/glu.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <iostream>
#include <vector>

#include "state/AppState.h"
#include "controls/Controls.h"
#include "render/Camera.h"
#include "render/FastPath.h"
#include "render/ImageLoop.h"
#include "render/LightDirection.h"
#include "views/PreciseRays.h"
#include "views/ReducedFrames.h"
#include "render/Shading.h"
#include "render/VolumeRays.h"
#include "base/Timer.h"
#include "state/CurrentFrameInputs.h"

bool rayCasterReferencePath = false;

namespace {

// Before the first load the volume has no gradient array; the ray march
// reads magnitudes through a plain pointer, so it gets zeros instead.
const float* gradientMagnitudesOrZeros()
{
    const float* magnitudes = volume.getGradientMagnitudeData();
    if (magnitudes)
        return magnitudes;
    static std::vector<float> zeros;
    const size_t count = size_t(volume.getWidth()) * size_t(volume.getHeight()) * size_t(volume.getDepth());
    if (zeros.size() < count)
        zeros.assign(count, 0.0f);
    return zeros.data();
}

// Draws the whole image at the window's lower-left corner. glWindowPos puts
// the raster position there whatever the projection (the volume modes use a
// perspective one) and whoever moved it; the depth test is off so the image
// never loses against the box passes' depth values and leaves no depth.
void drawImage(const unsigned char* image)
{
    glPushAttrib(GL_ENABLE_BIT);
    glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
    glDisable(GL_DEPTH_TEST);
    glWindowPos2i(0, 0);
    glDrawPixels(windowSize, windowSize, GL_RGB, GL_UNSIGNED_BYTE, image);
    glPopClientAttrib();
    glPopAttrib();
}

void drawFrameBuffer()
{
    drawImage(frameBuffer);
}

// The read-backs must come tightly packed whatever pixel-store state other
// drawing left behind (the buffers' rows are 2304 and 3072 bytes).
void readWindow(GLenum format, unsigned char* buffer)
{
    glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glPixelStorei(GL_PACK_SKIP_ROWS, 0);
    glPixelStorei(GL_PACK_SKIP_PIXELS, 0);
    glReadPixels(0, 0, windowSize, windowSize, format, GL_UNSIGNED_BYTE, buffer);
    glPopClientAttrib();
}

// Shows the partial image and the progress line at display rate: the first
// row start prints its line at once (the image is still empty), and a row
// start that comes at least partialImageInterval after the last showing
// prints its line and draws what is finished. The end of the frame always
// prints the last line and draws the whole image.
struct DisplayPacer {
    bool refinement = false;
    Timer clock;
    double lastShown = -1.0;
    int level = 1;
    int levelCount = 1;
    int y = 0;
    // A frame of several passes: the passes whole and their count, so the
    // line shows the progress across all of them.
    int passesDone = 0;
    int passes = 1;

    void printLine() const
    {
        std::cout << progressLine(refinement, level, levelCount, y, windowSize, passesDone, passes) << std::flush;
    }
};

void rowStarting(void* context, int level, int levelCount, int y)
{
    DisplayPacer* pacer = static_cast<DisplayPacer*>(context);
    pacer->level = level;
    pacer->levelCount = levelCount;
    pacer->y = y;
    if (pacer->lastShown < 0.0) {
        pacer->printLine();
        pacer->lastShown = pacer->clock.now();
    } else if (pacer->clock.now() - pacer->lastShown >= partialImageInterval) {
        pacer->printLine();
        drawFrameBuffer();
        glutSwapBuffers();
        pacer->lastShown = pacer->clock.now();
    }
}

// A frame of several passes: each mean of the passes so far is whole and
// as sharp as the last, so it is shown at once (the first after one pass),
// with the progress line of the passes done.
void passDone(void* context, int passesDone, int passes)
{
    DisplayPacer* pacer = static_cast<DisplayPacer*>(context);
    pacer->passesDone = passesDone;
    pacer->passes = passes;
    pacer->level = pacer->levelCount;
    pacer->y = windowSize - 1;
    pacer->printLine();
    drawFrameBuffer();
    glutSwapBuffers();
    pacer->lastShown = pacer->clock.now();
}

// The volume's cached brick grid and flat bricks for the fast path.
FastPathCache fastPathCache;

void vertex(float x, float y, float z, float r, float g, float b)
{
    glColor4f(r, g, b, 1.0f);
    glVertex3f(x, y, z);
}

} // namespace

void applyCameraTransform()
{
    applyCameraTransform(currentFrameInputs().camera);
}

void applyCameraTransform(const RayCamera& camera)
{
    // The camera's model-view, the one its rays are cast through.
    float modelView[16];
    cameraModelViewMatrix(camera, modelView);
    glMultMatrixf(modelView);
}

void drawVolumeBox()
{
    drawVolumeBox(currentFrameInputs());
}

void drawVolumeBox(const FrameInputs& inputs)
{
    // The box keeps the proportions of the voxel counts; its longest axis
    // spans -1 to 1.
    const ClippedBoxFaces faces = clippedBoxFaces(inputs.box);
    const float lx = faces.minFace[0], hx = faces.maxFace[0];
    const float ly = faces.minFace[1], hy = faces.maxFace[1];
    const float lz = faces.minFace[2], hz = faces.maxFace[2];
    // Colours are the normalised positions inside the volume; the
    // rasteriser interpolates them into every surface point's position.
    const float rl = inputs.box.clipMin[0], rh = inputs.box.clipMax[0];
    const float gl = inputs.box.clipMin[1], gh = inputs.box.clipMax[1];
    const float bl = inputs.box.clipMin[2], bh = inputs.box.clipMax[2];

    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    applyCameraTransform(inputs.camera);
    // Each quad is wound counter-clockwise seen from outside.
    glBegin(GL_QUADS);
    glNormal3f(0.0f, 0.0f, 1.0f);
    vertex(lx, ly, hz, rl, gl, bh);
    vertex(hx, ly, hz, rh, gl, bh);
    vertex(hx, hy, hz, rh, gh, bh);
    vertex(lx, hy, hz, rl, gh, bh);

    glNormal3f(0.0f, 0.0f, -1.0f);
    vertex(lx, ly, lz, rl, gl, bl);
    vertex(lx, hy, lz, rl, gh, bl);
    vertex(hx, hy, lz, rh, gh, bl);
    vertex(hx, ly, lz, rh, gl, bl);

    glNormal3f(0.0f, 1.0f, 0.0f);
    vertex(lx, hy, lz, rl, gh, bl);
    vertex(lx, hy, hz, rl, gh, bh);
    vertex(hx, hy, hz, rh, gh, bh);
    vertex(hx, hy, lz, rh, gh, bl);

    glNormal3f(0.0f, -1.0f, 0.0f);
    vertex(lx, ly, lz, rl, gl, bl);
    vertex(hx, ly, lz, rh, gl, bl);
    vertex(hx, ly, hz, rh, gl, bh);
    vertex(lx, ly, hz, rl, gl, bh);

    glNormal3f(1.0f, 0.0f, 0.0f);
    vertex(hx, ly, lz, rh, gl, bl);
    vertex(hx, hy, lz, rh, gh, bl);
    vertex(hx, hy, hz, rh, gh, bh);
    vertex(hx, ly, hz, rh, gl, bh);

    glNormal3f(-1.0f, 0.0f, 0.0f);
    vertex(lx, ly, lz, rl, gl, bl);
    vertex(lx, ly, hz, rl, gl, bh);
    vertex(lx, hy, hz, rl, gh, bh);
    vertex(lx, hy, lz, rl, gh, bl);
    glEnd();
    glPopMatrix();
}

RayFrame currentRayFrame()
{
    return rayFrameOf(currentFrameInputs());
}

RayFrame rayFrameOf(const FrameInputs& inputs)
{
    RayVolume rayVolume = rayVolumeOf(volume);
    rayVolume.gradientMagnitudes = gradientMagnitudesOrZeros();
    if (!magnitudeBricksSuit(inputs.camera.rotation))
        rayVolume.brickedMagnitudes = nullptr;
    // Magnitudes in index order are read near the y or z axis (minus the
    // rotation's third row is the view direction in the volume's frame).
    const float* r = inputs.camera.rotation;
    volume.adviseMagnitudeReadAhead(rayVolume.brickedMagnitudes ? -1 : std::fabs(r[10]) >= std::fabs(r[6]) ? 2 : 1);
    RayTables tables;
    tables.opacity = opacityTable.get();
    tables.color = colorTable.get();
    tables.gradientOpacity = gradientOpacityTable.get();
    // The light is computed whether or not lights are on; the frame uses it
    // only when lit.
    return makeRayFrame(rayVolume, tables, inputs.options, frameLightDirection(inputs),
                        eyeDirection(inputs.camera.rotation));
}

void drawRayImage(const unsigned char* image)
{
    drawImage(image);
}

void drawScaledRayImage(const unsigned char* image, int side)
{
    static GLuint texture = 0;
    static int textureSide = 0;
    if (texture == 0)
        glGenTextures(1, &texture);
    glPushAttrib(GL_ENABLE_BIT | GL_TEXTURE_BIT | GL_VIEWPORT_BIT | GL_COLOR_BUFFER_BIT);
    glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
    glBindTexture(GL_TEXTURE_2D, texture);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
    if (side != textureSide) {
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB8, side, side, 0, GL_RGB, GL_UNSIGNED_BYTE, image);
        textureSide = side;
    } else {
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, side, side, GL_RGB, GL_UNSIGNED_BYTE, image);
    }
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_LIGHTING);
    glDisable(GL_BLEND);
    glDisable(GL_CULL_FACE);
    glDisable(GL_TEXTURE_1D);
    glDisable(GL_TEXTURE_3D);
    glEnable(GL_TEXTURE_2D);
    glViewport(0, 0, windowSize, windowSize);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    // Texel centres land on the centres of the k x k window pixels each
    // ray stands for: the texture spans the window edge to edge.
    glBegin(GL_QUADS);
    glTexCoord2f(0.0f, 0.0f);
    glVertex2f(-1.0f, -1.0f);
    glTexCoord2f(1.0f, 0.0f);
    glVertex2f(1.0f, -1.0f);
    glTexCoord2f(1.0f, 1.0f);
    glVertex2f(1.0f, 1.0f);
    glTexCoord2f(0.0f, 1.0f);
    glVertex2f(-1.0f, 1.0f);
    glEnd();
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glBindTexture(GL_TEXTURE_2D, 0);
    glPopClientAttrib();
    glPopAttrib();
}

bool prepareCameraFrameRequest(const FrameInputs& inputs, FrameRequest& request, int side)
{
    request = FrameRequest();
    request.frame = rayFrameOf(inputs);
    request.cast = selectRayCaster(request.frame.options, RayPath::fast);
    request.fastLoop = true;
    request.width = side;
    request.height = side;
    request.progressiveRefinement = false;
    request.raysFromCamera = true;
    // One pass while the view moves; smooth surfaces are precise rays.
    request.precise = inputs.options.preciseRays || inputs.options.smoothSurfaces;
    request.box = inputs.box;
    request.viewRays = makeViewRays(inputs.camera, inputs.box, side, side);
    const RayTables& tables = request.frame.tables;
    if (!request.cast || !tables.opacity || !tables.color || !tables.gradientOpacity)
        return false;
    prepareFastPath(request.frame, fastPathCache, &volume.getBrickGrid());
    return true;
}

bool prepareMovingFrameRequest(const FrameInputs& inputs, FrameRequest& request, int side)
{
    if (!prepareCameraFrameRequest(inputs, request, side))
        return false;
    request.frame = movingFrameOf(request.frame);
    // A scan larger than memory: the frame samples its reduced copy.
    useReducedCopy(volume, request);
    return true;
}

bool castStillPicture(int side, std::vector<unsigned char>& rgb, std::vector<unsigned char>& alpha)
{
    backgroundFrame().cancel();
    const FrameInputs inputs = currentFrameInputs();
    FrameRequest request;
    // The exact rule: a saved picture never approximates.
    if (!prepareCameraFrameRequest(inputs, request, side))
        return false;
    request.passes = framePasses(inputs.options);
    rgb.assign(size_t(side) * size_t(side) * 3, 0);
    alpha.assign(size_t(side) * size_t(side), 0);
    const ImageLoopStats stats = castFrame(request, rgb.data(), ImageLoopObserver(), alpha.data());
    return !stats.cancelled;
}

BackgroundFrame& backgroundFrame()
{
    // Stopped before the program's other statics go (the thread pool among
    // them): the exit handler registered here runs before their destructors.
    static BackgroundFrame* frame = [] {
        BackgroundFrame* created = new BackgroundFrame;
        std::atexit([] { backgroundFrame().cancel(); });
        return created;
    }();
    return *frame;
}

bool prepareFrameRequest(FrameRequest& request)
{
    return prepareFrameRequest(currentFrameInputs(), request);
}

bool prepareFrameRequest(const FrameInputs& inputs, FrameRequest& request)
{
    glDisable(GL_TEXTURE_3D);

    // The passes need plain interpolated colours: whatever other drawing
    // left enabled (textures, lighting, blending) is switched off for them
    // and restored afterwards.
    glPushAttrib(GL_ENABLE_BIT | GL_POLYGON_BIT | GL_LIGHTING_BIT | GL_COLOR_BUFFER_BIT);
    glDisable(GL_TEXTURE_1D);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_LIGHTING);
    glDisable(GL_BLEND);
    glDisable(GL_ALPHA_TEST);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_CULL_FACE);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glShadeModel(GL_SMOOTH);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);

    // Exit pass: only back faces, so each covered pixel holds the point
    // where its ray leaves the box.
    glClear(GL_COLOR_BUFFER_BIT);
    glCullFace(GL_FRONT);
    drawVolumeBox(inputs);
    readWindow(GL_RGB, exitBuffer);
    // Entry pass: the depth buffer stays, the front faces lie nearer than the
    // back faces of the same box and pass GL_LEQUAL.
    glClear(GL_COLOR_BUFFER_BIT);
    glCullFace(GL_BACK);
    drawVolumeBox(inputs);
    readWindow(GL_RGBA, entryBuffer);
    glPopAttrib();
    glCullFace(GL_BACK);
    glClear(GL_COLOR_BUFFER_BIT);

    request = FrameRequest();
    request.frame = rayFrameOf(inputs);
    const RayPath path = rayCasterReferencePath ? RayPath::reference : RayPath::fast;
    request.cast = selectRayCaster(request.frame.options, path);
    request.fastLoop = path == RayPath::fast;
    request.width = windowSize;
    request.height = windowSize;
    request.progressiveRefinement = inputs.options.progressiveRefinement;
    request.entryBytes = entryBuffer;
    request.exitBytes = exitBuffer;
    const RayTables& tables = request.frame.tables;
    if (!request.cast || !tables.opacity || !tables.color || !tables.gradientOpacity)
        return false;
    if (inputs.options.preciseRays || inputs.options.smoothSurfaces) {
        // Float entry and exit points from the camera instead of the
        // read-back bytes; every covered pixel casts its own ray (in
        // several passes with smooth surfaces, render/FrameCast.h).
        request.passes = framePasses(inputs.options);
        const PreciseRayBuffers& rays = preciseRaysFor(inputs);
        request.entryPoints = rays.entryPoints.data();
        request.exitPoints = rays.exitPoints.data();
        request.coverage = rays.coverage.data();
    }
    if (request.fastLoop)
        prepareFastPath(request.frame, fastPathCache, &volume.getBrickGrid());
    return true;
}

void renderVolume()
{
    const float t0 = renderTimer.elapsed();
    // Its buffers are about to be refilled.
    backgroundFrame().cancel();
    FrameRequest request;
    if (prepareFrameRequest(request)) {
        DisplayPacer pacer;
        pacer.refinement = request.progressiveRefinement;
        // castFrame casts the passes on the precise path only.
        pacer.passes = request.entryPoints != nullptr ? std::max(1, request.passes) : 1;
        ImageLoopObserver observer;
        observer.rowStarting = rowStarting;
        observer.passDone = passDone;
        observer.context = &pacer;
        const ImageLoopStats stats = castFrame(request, frameBuffer, observer, frameAlpha);
        // The last line names the last row of the last level (and pass).
        pacer.level = stats.levelCount;
        pacer.levelCount = stats.levelCount;
        pacer.y = windowSize - 1;
        pacer.passesDone = pacer.passes;
        pacer.printLine();
    }

    // Shown once more without a swap: the display callback swaps after the editor.
    drawFrameBuffer();
    std::cout << "\nRender Time: " << (renderTimer.elapsed() - t0) << " seconds\n" << std::flush;
}
