// The ray caster in a real window under Xvfb, after the viewer's own
// start-up with the 8 x 6 x 4 fixture: the entry and exit positions read
// back from the box passes against the positions the camera implies, and a
// rendered frame (through the display callback) against the GL-free image
// loop replayed on the same read-backs, with its console lines.

#include <gtest/gtest.h>

#include <GL/glew.h>
#include <GL/freeglut.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "GlTestMain.h"
#include "TestFiles.h"
#include "state/AppState.h"
#include "app/Display.h"
#include "controls/Controls.h"
#include "render/ImageLoop.h"
#include "views/RayCaster.h"
#include "views/Projection.h"

namespace {

const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

void resetView()
{
    static bool mapped = false;
    if (!mapped) {
        for (int i = 0; i < 20; ++i) {
            glutMainLoopEvent();
            usleep(10000);
        }
        mapped = true;
    }
    glutSetWindow(renderWindowId);
    for (int i = 0; i < 16; ++i)
        camRot[i] = identity[i];
    if (camTransControl) {
        camTransControl->set_x(0.0f);
        camTransControl->set_y(0.0f);
    }
    camZoom = 1.0f;
    clipXMin = clipYMin = clipZMin = 0.0f;
    clipXMax = clipYMax = clipZMax = 1.0f;
    previewEnabled = 0;
    renderMode = renderModeAccumulate;
    setPerspectiveProjection();
}

// Runs fn with standard output going to a file and returns what it wrote.
template <typename Fn>
std::string captureStdout(Fn fn)
{
    const std::string path = glTestWorkDir() + "/stdout.txt";
    std::fflush(stdout);
    int saved = dup(1);
    FILE* file = std::fopen(path.c_str(), "w");
    dup2(fileno(file), 1);
    fn();
    std::fflush(stdout);
    dup2(saved, 1);
    close(saved);
    std::fclose(file);
    return readTextFile(path);
}

int countOf(const std::string& text, const std::string& part)
{
    int count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

const unsigned char* entryAt(int x, int y)
{
    return entryBuffer + (y * windowSize + x) * 4;
}

const unsigned char* exitAt(int x, int y)
{
    return exitBuffer + (y * windowSize + x) * 3;
}

// Window column of a point at horizontal offset u and distance d from the
// eye, with the 45 degree field of view of zoom 1.
double columnOf(double u, double d)
{
    return 384.0 + 384.0 * u / (d * std::tan(22.5 * M_PI / 180.0));
}

std::string renderThroughDisplay()
{
    return captureStdout([] {
        renderRequested = true;
        displayCallback();
        glFinish();
    });
}

} // namespace

// The fixture's box spans x -1..1, y -0.75..0.75, z -0.5..0.5 and is seen
// from (0, 0, 5): the front face (z high, blue 255) lies 4.5 units away, the
// back face (blue 0) 5.5.
TEST(RayCasterGl, EntryAndExitBuffersOfUnrotatedBox)
{
    resetView();
    captureStdout([] {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glLoadIdentity();
        renderVolume();
    });
    const unsigned char* centreIn = entryAt(384, 384);
    const unsigned char* centreOut = exitAt(384, 384);
    EXPECT_EQ(centreIn[3], 255);
    EXPECT_EQ(centreIn[2], 255);
    EXPECT_EQ(centreOut[2], 0);
    EXPECT_NEAR(centreIn[0], 128, 2);
    EXPECT_NEAR(centreIn[1], 128, 2);
    EXPECT_NEAR(centreOut[0], 128, 2);
    EXPECT_NEAR(centreOut[1], 128, 2);
    // Background at a corner: alpha 0 and no position.
    EXPECT_EQ(entryAt(0, 0)[3], 0);
    EXPECT_EQ(entryAt(767, 767)[3], 0);
    EXPECT_EQ(exitAt(0, 0)[0] + exitAt(0, 0)[1] + exitAt(0, 0)[2], 0);
    // x = 0.5 (red 191) on the front face and on the back face.
    const int front = int(std::lround(columnOf(0.5, 4.5)));
    const int back = int(std::lround(columnOf(0.5, 5.5)));
    EXPECT_NEAR(entryAt(front, 384)[0], 191, 3);
    EXPECT_NEAR(exitAt(back, 384)[0], 191, 3);
    // The front face ends at x = 1: one column further in is covered, one
    // beyond is background.
    const int edge = int(columnOf(1.0, 4.5));
    EXPECT_EQ(entryAt(edge - 1, 384)[3], 255);
    EXPECT_EQ(entryAt(edge + 2, 384)[3], 0);
    // y grows upwards: the top of the front face is green 255.
    const int top = int(columnOf(0.75, 4.5));
    EXPECT_GT(entryAt(384, top - 1)[1], 245);
    EXPECT_LT(entryAt(384, 768 - top)[1], 10);
}

TEST(RayCasterGl, RenderFillsFrameBufferAndShowsIt)
{
    resetView();
    enableProgressRefine = 1;
    std::string out = renderThroughDisplay();
    // The progress line comes at display rate: the first row at once, the
    // last row always, about 30 lines a second in between.
    EXPECT_GE(countOf(out, "\rProg. Refinement Step "), 2);
    EXPECT_LT(countOf(out, "\rProg. Refinement Step "), 1279);
    EXPECT_EQ(out.find("\rProg. Refinement Step 1 / 10 (0%, Row: 0)     "), 0u);
    EXPECT_NE(out.find("\rProg. Refinement Step 10 / 10 (100%, Row: 767)     \nRender Time: "), std::string::npos);
    EXPECT_EQ(out.substr(out.size() - 9), " seconds\n");
    EXPECT_FALSE(renderRequested);

    // The image equals the GL-free loop replayed on the same read-backs.
    std::vector<unsigned char> replay(size_t(windowSize * windowSize * 3), 0);
    RayFrame frame = currentRayFrame();
    runImageLoop(frame, selectRayCaster(frame.options), entryBuffer, exitBuffer, replay.data(), windowSize,
                 windowSize, false, ImageLoopObserver());
    std::vector<unsigned char> image(frameBuffer, frameBuffer + windowSize * windowSize * 3);
    EXPECT_TRUE(image == replay);
    const unsigned char* centre = &image[size_t((384 * windowSize + 384) * 3)];
    EXPECT_GT(centre[0] + centre[1] + centre[2], 0);
    EXPECT_EQ(image[0] + image[1] + image[2], 0);

    // What the window shows (back buffer after the display callback's swap).
    std::vector<unsigned char> shown(image.size());
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, windowSize, windowSize, GL_RGB, GL_UNSIGNED_BYTE, shown.data());
    EXPECT_TRUE(shown == image);

    // Without refinement: the same image, one line per row.
    enableProgressRefine = 0;
    out = renderThroughDisplay();
    enableProgressRefine = 1;
    EXPECT_GE(countOf(out, "% (Row: "), 2);
    EXPECT_LT(countOf(out, "% (Row: "), 768);
    EXPECT_EQ(out.find("\r0% (Row: 0)     "), 0u);
    EXPECT_NE(out.find("\r100% (Row: 767)     \nRender Time: "), std::string::npos);
    std::vector<unsigned char> again(frameBuffer, frameBuffer + windowSize * windowSize * 3);
    EXPECT_TRUE(again == image);
}

// Clip ranges turned inside out on one axis leave every entry alpha at 0:
// the image is black.
TEST(RayCasterGl, InsideOutClipGivesBlackImage)
{
    resetView();
    clipXMin = 0.8f;
    clipXMax = 0.2f;
    renderThroughDisplay();
    clipXMin = 0.0f;
    clipXMax = 1.0f;
    int covered = 0;
    for (int i = 0; i < windowSize * windowSize; ++i)
        covered += entryBuffer[i * 4 + 3] != 0;
    EXPECT_EQ(covered, 0);
    int lit = 0;
    for (int i = 0; i < windowSize * windowSize * 3; ++i)
        lit += frameBuffer[i] != 0;
    EXPECT_EQ(lit, 0);
}

namespace {

std::vector<unsigned char> readWindow()
{
    std::vector<unsigned char> pixels(size_t(windowSize * windowSize * 3));
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, windowSize, windowSize, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
}

int countColour(const std::vector<unsigned char>& pixels, int r, int g, int b)
{
    int count = 0;
    for (size_t i = 0; i < pixels.size(); i += 3)
        count += pixels[i] == r && pixels[i + 1] == g && pixels[i + 2] == b;
    return count;
}

} // namespace

// The overlay over the cached image: the red axis runs from the centre to
// the centre of the box's right face (the fixture is widest along x), and
// the yellow light line appears only with lights enabled.
TEST(RayCasterGl, PreviewOverlayAxesAndLight)
{
    resetView();
    renderThroughDisplay();
    showPreviewOverlay = true;
    enableLight = 0;
    displayCallback();
    glFinish();
    std::vector<unsigned char> dark = readWindow();
    const int rightFace = int(columnOf(1.0, 5.0));
    const unsigned char* onAxis = &dark[size_t((384 * windowSize + rightFace - 20) * 3)];
    EXPECT_EQ(onAxis[0], 255);
    EXPECT_EQ(onAxis[1], 0);
    EXPECT_EQ(onAxis[2], 0);
    const unsigned char* beyond = &dark[size_t((384 * windowSize + rightFace + 20) * 3)];
    EXPECT_NE(beyond[0] == 255 && beyond[1] == 0 && beyond[2] == 0, true);
    // The box corner at high x, high y, low z is yellow too, but only a dot.
    const int darkYellow = countColour(dark, 255, 255, 0);
    EXPECT_LT(darkYellow, 5);

    enableLight = 1;
    displayCallback();
    glFinish();
    EXPECT_GT(countColour(readWindow(), 255, 255, 0), darkYellow + 50);
    showPreviewOverlay = false;
}

namespace {

void renderDirectly()
{
    captureStdout([] {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glLoadIdentity();
        renderVolume();
    });
}

} // namespace

// Clip ranges move the faces and their colours together: x clipped to
// [0.25, 0.75] spans -0.5..0.5 with red 64..191, and z clipped to [0, 0.5]
// puts the front face at z = 0 (5 units away) with blue 128.
TEST(RayCasterGl, ClipRangesMoveFacesAndColours)
{
    resetView();
    clipXMin = 0.25f;
    clipXMax = 0.75f;
    clipZMax = 0.5f;
    renderDirectly();
    clipXMin = 0.0f;
    clipXMax = 1.0f;
    clipZMax = 1.0f;
    EXPECT_NEAR(entryAt(384, 384)[2], 128, 1);
    EXPECT_EQ(exitAt(384, 384)[2], 0);
    // x = -0.25 is red 0.375 * 255 on the front and on the back face.
    EXPECT_NEAR(entryAt(int(std::lround(columnOf(-0.25, 5.0))), 384)[0], 96, 3);
    EXPECT_NEAR(exitAt(int(std::lround(columnOf(-0.25, 5.5))), 384)[0], 96, 3);
    // Beyond x = +-0.5 lies background.
    EXPECT_EQ(entryAt(int(columnOf(0.5, 5.0)) - 2, 384)[3], 255);
    EXPECT_EQ(entryAt(int(columnOf(0.5, 5.0)) + 3, 384)[3], 0);
    EXPECT_EQ(entryAt(int(columnOf(-0.5, 5.0)) - 3, 384)[3], 0);
}

// The camera translates in the view plane after camRot has turned the volume
// about its own centre. Turned 90 degrees about y, the low-x face (red 0)
// faces the eye 4 units away and the box spans z's -0.5..0.5 across;
// shifted by 0.5 it covers 0..1 (translating before the turn would push it
// along the view axis instead).
TEST(RayCasterGl, CameraTurnsThenShifts)
{
    resetView();
    const float turnY[16] = {0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1};
    for (int i = 0; i < 16; ++i)
        camRot[i] = turnY[i];
    ASSERT_NE(camTransControl, nullptr);
    camTransControl->set_x(0.5f);
    renderDirectly();
    resetView();
    const int inside = int(std::lround(columnOf(0.5, 4.0)));
    EXPECT_EQ(entryAt(inside, 384)[3], 255);
    EXPECT_LE(entryAt(inside, 384)[0], 2);
    EXPECT_GE(exitAt(inside, 384)[0], 253);
    EXPECT_EQ(entryAt(int(columnOf(-0.2, 4.0)), 384)[3], 0);
    EXPECT_EQ(entryAt(int(columnOf(1.0, 4.0)) + 3, 384)[3], 0);
}
