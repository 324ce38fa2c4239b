// "Precise rays" and "Light follows camera" in a real window under Xvfb:
// the float entry and exit points computed from the camera against the
// bytes the box passes read back on a turned, shifted, zoomed and clipped
// view; a precise frame through the display callback against the GL-free
// precise loop; and a lit ball whose lit side stays on the screen's side
// when the camera turns with the light following it.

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
#include "views/PreciseRays.h"
#include "views/RayCaster.h"
#include "views/Projection.h"

namespace {

const double pi = 3.14159265358979323846;
const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

void setRotation(float* m, double turnY, double turnX)
{
    const double a = turnY * pi / 180.0, b = turnX * pi / 180.0;
    const double ry[16] = {std::cos(a), 0, -std::sin(a), 0, 0, 1, 0, 0, std::sin(a), 0, std::cos(a), 0, 0, 0, 0, 1};
    const double rx[16] = {1, 0, 0, 0, 0, std::cos(b), std::sin(b), 0, 0, -std::sin(b), std::cos(b), 0, 0, 0, 0, 1};
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) {
            double sum = 0;
            for (int k = 0; k < 4; ++k)
                sum += rx[k * 4 + r] * ry[c * 4 + k];
            m[c * 4 + r] = float(sum);
        }
}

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
        camRot[i] = lightRot[i] = identity[i];
    camTransControl->set_x(0.0f);
    camTransControl->set_y(0.0f);
    camZoom = 1.0f;
    clipXMin = clipYMin = clipZMin = 0.0f;
    clipXMax = clipYMax = clipZMax = 1.0f;
    previewEnabled = 0;
    enablePreciseRays = 0;
    enableSmoothSurfaces = 0;
    lightFollowsCamera = 0;
    renderMode = renderModeAccumulate;
    setPerspectiveProjection();
}

// The frame through the display callback, its console lines dropped.
void renderThroughDisplay()
{
    std::fflush(stdout);
    const int saved = dup(1);
    std::FILE* sink = std::fopen("/dev/null", "w");
    dup2(fileno(sink), 1);
    renderRequested = true;
    displayCallback();
    glFinish();
    std::fflush(stdout);
    dup2(saved, 1);
    close(saved);
    std::fclose(sink);
}

std::vector<unsigned char> frameImage()
{
    return std::vector<unsigned char>(frameBuffer, frameBuffer + windowSize * windowSize * 3);
}

} // namespace

// On a turned, shifted, zoomed and clipped view the float points agree with
// the bytes of the box passes within one byte step on every axis (under
// Mesa the bytes are the points rounded), and the two cover the same pixels
// except where a pixel centre lies on the silhouette. Also at a zoom below
// the control's range set directly (as a caller that bypassed the clamp
// would): the GL projection and the rays share one camera, so both see the
// box a pixel wide at a field of view of 179 degrees (the rays once used
// 225 degrees, turned inside out, and drew a ball where the passes drew
// nothing).
TEST(PreciseRaysGl, FloatPointsAgreeWithTheReadBack)
{
    const struct {
        float zoom;
        int leastCovered;
    } cases[] = {{1.3f, 100000}, {0.2f, 0}};
    for (const auto& c : cases) {
        resetView();
        setRotation(camRot, 35.0, 20.0);
        camTransControl->set_x(0.2f);
        camTransControl->set_y(-0.1f);
        camZoom = c.zoom;
        clipXMin = 0.1f;
        clipXMax = 0.9f;
        clipZMax = 0.7f;
        setPerspectiveProjection();
        renderThroughDisplay();
        const PreciseRayBuffers& rays = currentPreciseRays();
        const int sizes[3] = {glFixtureWidth, glFixtureHeight, glFixtureDepth};
        int covered = 0, coverageDiffers = 0, beyondAByte = 0;
        double largest = 0.0;
        for (int pixel = 0; pixel < windowSize * windowSize; ++pixel) {
            const bool byteCovered = entryBuffer[pixel * 4 + 3] != 0;
            const bool floatCovered = rays.coverage[size_t(pixel)] != 0;
            if (byteCovered != floatCovered) {
                ++coverageDiffers;
                continue;
            }
            if (!byteCovered)
                continue;
            ++covered;
            bool beyond = false;
            for (int a = 0; a < 3; ++a) {
                const double entry = rays.entryPoints[size_t(pixel) * 3 + a] * 255.0 / sizes[a];
                const double exit = rays.exitPoints[size_t(pixel) * 3 + a] * 255.0 / sizes[a];
                const double d = std::max(std::fabs(entry - entryBuffer[pixel * 4 + a]),
                                          std::fabs(exit - exitBuffer[pixel * 3 + a]));
                largest = std::max(largest, d);
                beyond = beyond || d > 1.0;
            }
            beyondAByte += beyond;
        }
        resetView();
        EXPECT_GE(covered, c.leastCovered) << "zoom " << c.zoom;
        // Only pixels whose centre lies on the silhouette may go either way.
        EXPECT_LT(coverageDiffers, 50) << "zoom " << c.zoom << ", " << covered << " covered";
        // The bytes are the float points rounded: half a step at most.
        EXPECT_EQ(beyondAByte, 0) << "zoom " << c.zoom << ": largest difference " << largest << " byte steps";
    }
}

// A precise frame through the display callback (fast loop, threads) equals
// the reference precise loop replayed on the same float points, differs
// from the byte path's frame, and stays black where no ray hits.
TEST(PreciseRaysGl, PreciseFrameMatchesTheReferenceLoop)
{
    resetView();
    setRotation(camRot, -25.0, 40.0);
    renderThroughDisplay();
    const std::vector<unsigned char> bytePath = frameImage();
    enablePreciseRays = 1;
    renderThroughDisplay();
    const std::vector<unsigned char> precise = frameImage();
    std::vector<unsigned char> replay(precise.size(), 7);
    const RayFrame frame = currentRayFrame();
    const PreciseRayBuffers& rays = currentPreciseRays();
    runPreciseImageLoop(frame, selectRayCaster(frame.options), rays.entryPoints.data(), rays.exitPoints.data(),
                        rays.coverage.data(), replay.data(), windowSize, windowSize, false, ImageLoopObserver());
    resetView();
    EXPECT_TRUE(precise == replay);
    EXPECT_FALSE(precise == bytePath);
    EXPECT_EQ(precise[0] + precise[1] + precise[2], 0);
    const size_t centre = size_t(384 * windowSize + 384) * 3;
    EXPECT_GT(precise[centre] + precise[centre + 1] + precise[centre + 2], 0);
}

namespace {

// Mean grey of the left and the right half of the ball's disc.
void halfBrightness(const std::vector<unsigned char>& image, double& left, double& right)
{
    double sums[2] = {0, 0};
    int counts[2] = {0, 0};
    for (int y = 0; y < windowSize; ++y)
        for (int x = 0; x < windowSize; ++x) {
            const unsigned char* p = &image[size_t(y * windowSize + x) * 3];
            const int grey = p[0] + p[1] + p[2];
            if (grey == 0)
                continue;
            sums[x >= windowSize / 2] += grey / 3.0;
            ++counts[x >= windowSize / 2];
        }
    left = counts[0] ? sums[0] / counts[0] : 0.0;
    right = counts[1] ? sums[1] / counts[1] : 0.0;
}

} // namespace

// A lit ball (start-up light from above and in front). Turning the camera
// 90 degrees about the vertical carries a light fixed to the volume round
// to one side of the screen; with the light following the camera the halves
// stay as even as before the turn. The preview's light line follows too.
TEST(PreciseRaysGl, TurnedBallKeepsItsLitSideWhenTheLightFollows)
{
    resetView();
    const int n = 32;
    std::vector<uint16_t> samples;
    for (int z = 0; z < n; ++z)
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) {
                const double r = std::sqrt((x - 15.5) * (x - 15.5) + (y - 15.5) * (y - 15.5) + (z - 15.5) * (z - 15.5));
                samples.push_back(uint16_t(4095.0 * std::min(1.0, std::max(0.0, 0.5 + (11.0 - r) / 3.0))));
            }
    const std::string ballPath = glTestWorkDir() + "/ball.dat";
    writeDatFile(ballPath, n, n, n, samples);
    volume.load(ballPath);
    ASSERT_EQ(volume.getWidth(), n);

    double left, right;
    enableLight = 1;
    renderThroughDisplay();
    halfBrightness(frameImage(), left, right);
    const double unturnedSkew = std::fabs(left - right);

    setRotation(camRot, 90.0, 0.0);
    renderThroughDisplay();
    halfBrightness(frameImage(), left, right);
    const double fixedSkew = std::fabs(left - right);

    lightFollowsCamera = 1;
    renderThroughDisplay();
    halfBrightness(frameImage(), left, right);
    const double followingSkew = std::fabs(left - right);

    // The preview's light line: with the light following, the yellow line
    // under a turned camera covers the same pixels as unturned.
    showPreviewOverlay = true;
    displayCallback();
    glFinish();
    std::vector<unsigned char> turnedLine(size_t(windowSize * windowSize * 3));
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, windowSize, windowSize, GL_RGB, GL_UNSIGNED_BYTE, turnedLine.data());
    for (int i = 0; i < 16; ++i)
        camRot[i] = identity[i];
    displayCallback();
    glFinish();
    std::vector<unsigned char> unturnedLine(turnedLine.size());
    glReadPixels(0, 0, windowSize, windowSize, GL_RGB, GL_UNSIGNED_BYTE, unturnedLine.data());
    showPreviewOverlay = false;
    int yellowBoth = 0, yellowUnturned = 0;
    for (size_t p = 0; p < turnedLine.size(); p += 3) {
        const bool a = unturnedLine[p] == 255 && unturnedLine[p + 1] == 255 && unturnedLine[p + 2] == 0;
        const bool b = turnedLine[p] == 255 && turnedLine[p + 1] == 255 && turnedLine[p + 2] == 0;
        yellowUnturned += a;
        yellowBoth += a && b;
    }

    volume.load("dat/skewed_head.dat");
    resetView();
    ASSERT_EQ(volume.getWidth(), glFixtureWidth);
    EXPECT_GT(fixedSkew, 10.0 * std::max(1.0, unturnedSkew)) << unturnedSkew;
    EXPECT_LT(followingSkew, std::max(2.0, 2.0 * unturnedSkew)) << fixedSkew;
    EXPECT_GT(yellowUnturned, 50);
    EXPECT_GT(yellowBoth, yellowUnturned * 8 / 10);
}
