// The live view in-process: frames in the background give the plain
// render's bytes, "Live" starts frames on changes (coarse while a drag goes
// on, full once it rests), and the render window's mouse turns, pans and
// zooms the camera outside the editor, which takes no clicks while hidden.

#include <gtest/gtest.h>

#include <GL/glew.h>
#include <GL/freeglut.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <set>
#include <vector>

#include "GlTestMain.h"
#include "TestFiles.h"
#include "state/AppState.h"
#include "app/DataSets.h"
#include "app/Display.h"
#include "app/ImageSavePath.h"
#include "app/Keys.h"
#include "app/LiveView.h"
#include "app/StatusLine.h"
#include "app/WindowNavigation.h"
#include "controls/Controls.h"
#include "views/Projection.h"
#include "views/RayCaster.h"
#include "views/SliceRenderer.h"
#include "views/ReducedFrames.h"
#include "volume/DatFile.h"
#include "volume/ReducedCopy.h"
#include "volume/VoxelCache.h"
#include "views/TransferTextures.h"
#include "transfer/EditorLayout.h"

namespace {

const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
// Turned about y by 30 degrees, then about x by 20 (column-major).
const float turned[16] = {0.866025f, 0.171010f, -0.469846f, 0, 0, 0.939693f, 0.342020f, 0,
                          0.5f, -0.296198f, 0.813798f, 0, 0, 0, 0, 1};

// Standard output off while frames print their lines.
struct QuietConsole {
    int saved;
    std::FILE* sink;
    QuietConsole()
    {
        std::fflush(stdout);
        saved = dup(1);
        sink = std::fopen("/dev/null", "w");
        dup2(fileno(sink), 1);
    }
    ~QuietConsole()
    {
        std::fflush(stdout);
        dup2(saved, 1);
        close(saved);
        std::fclose(sink);
    }
};

void resetView()
{
    static bool mapped = false;
    if (!mapped) {
        pumpEvents();
        mapped = true;
    }
    glutSetWindow(renderWindowId);
    backgroundRendering = false;
    liveViewBox->set_int_val(0);
    camRotControl->set_float_array_val(turned);
    camTransControl->set_x(0.0f);
    camTransControl->set_y(0.0f);
    camZoomControl->set_z(2.5f);
    previewEnabled = 0;
    enablePreciseRays = 0;
    enableSmoothSurfaces = 0;
    enableProgressRefine = 1;
    renderMode = renderModeAccumulate;
    setPerspectiveProjection();
}

std::vector<unsigned char> frameImage()
{
    return std::vector<unsigned char>(frameBuffer, frameBuffer + windowSize * windowSize * 3);
}

// Runs the GLUT loop until done() holds: an event, however long the
// machine takes (up to a minute, so a broken build fails instead of hanging).
template <typename Done>
bool pumpUntil(Done done)
{
    for (int i = 0; i < 30000; ++i) {
        glutMainLoopEvent();
        if (done())
            return true;
        usleep(2000);
    }
    return false;
}

// Runs the GLUT loop until the last started frame shows its last image.
bool waitForFinalImage()
{
    return pumpUntil([] {
        const LiveFrameLog& log = liveFrameLog();
        return log.shownGeneration == log.startedGeneration && log.shownFinal && !log.startedCoarse;
    });
}

// The plain render of the current state, through the display callback.
std::vector<unsigned char> plainRender()
{
    QuietConsole quiet;
    const bool saved = backgroundRendering;
    backgroundRendering = false;
    renderRequested = true;
    displayCallback();
    backgroundRendering = saved;
    return frameImage();
}

int distinctColours(const std::vector<unsigned char>& image)
{
    std::set<int> colours;
    for (size_t i = 0; i < image.size(); i += 3)
        colours.insert(image[i] << 16 | image[i + 1] << 8 | image[i + 2]);
    return int(colours.size());
}

} // namespace

// "Render Volume" in the background ends on the bytes of the plain render,
// in the three modes, with and without precise rays and refinement.
TEST(LiveGl, BackgroundFrameGivesThePlainRendersBytes)
{
    resetView();
    for (int mode : {renderModeAccumulate, renderModeMip, renderModeAverage})
        for (int precise : {0, 1})
            for (int refinement : {1, 0}) {
                SCOPED_TRACE(testing::Message() << "mode " << mode << " precise " << precise << " refinement "
                                                << refinement);
                renderMode = mode;
                enablePreciseRays = precise;
                enableProgressRefine = refinement;
                const std::vector<unsigned char> expected = plainRender();
                // The small fixture's voxels show as a few colours in
                // accumulate mode, many in the other two.
                EXPECT_GT(distinctColours(expected), mode == renderModeAccumulate ? 5 : 20);

                std::fill(frameBuffer, frameBuffer + windowSize * windowSize * 3, 0);
                rayImageReady = false;
                backgroundRendering = true;
                {
                    QuietConsole quiet;
                    onRenderVolume(0);
                    EXPECT_FALSE(renderRequested);
                    ASSERT_TRUE(waitForFinalImage());
                }
                EXPECT_TRUE(rayImageReady);
                EXPECT_TRUE(frameImage() == expected);
                backgroundRendering = false;
            }
    resetView();
}

// With "Live" a camera change starts a frame at once (no wire frame); a drag
// that goes on gets frames while moving (small pictures); held still with
// the button down, and after the release, the view is cast in full, with
// the plain render's bytes. Without "Live" a change starts no
// frame and shows the preview.
TEST(LiveGl, LiveFramesFollowTheDrag)
{
    resetView();
    backgroundRendering = true;
    QuietConsole quiet;
    // Without Live: a drag turns the camera, but only the preview shows it.
    unsigned started = liveFrameLog().startedGeneration;
    onRenderWindowMouse(GLUT_LEFT_BUTTON, GLUT_DOWN, 300, 200);
    onRenderWindowMotion(330, 205);
    onRenderWindowMouse(GLUT_LEFT_BUTTON, GLUT_UP, 330, 205);
    pumpEvents(5);
    EXPECT_EQ(liveFrameLog().startedGeneration, started);
    EXPECT_TRUE(showPreviewOverlay);

    userSetInt(liveViewBox, 1);
    ASSERT_TRUE(waitForFinalImage());
    EXPECT_FALSE(showPreviewOverlay);
    EXPECT_GT(liveFrameLog().startedGeneration, started);

    // Each motion starts a coarse frame, or (while one runs) the next one
    // follows it with the newest view; coarse images show during the drag.
    started = liveFrameLog().startedGeneration;
    const long long shownBefore = liveFrameLog().imagesShown;
    // However fast the machine, the motions come before the frames they
    // start have ended: the second and later ones find a frame running or
    // its successor queued, and the loop then catches up.
    onRenderWindowMouse(GLUT_LEFT_BUTTON, GLUT_DOWN, 300, 200);
    bool coarseShown = false;
    for (int i = 1; i <= 6; ++i) {
        onRenderWindowMotion(300 + 10 * i, 200 + 3 * i);
        EXPECT_TRUE(liveFrameLog().startedCoarse) << "motion " << i;
        glutMainLoopEvent();
        coarseShown = coarseShown || (liveFrameLog().imagesShown > shownBefore && liveFrameLog().shownCoarse);
    }
    EXPECT_TRUE(pumpUntil([&] {
        coarseShown = coarseShown || (liveFrameLog().imagesShown > shownBefore && liveFrameLog().shownCoarse);
        return coarseShown && liveFrameLog().startedGeneration >= started + 2;
    })) << "started " << liveFrameLog().startedGeneration - started << " frames, coarse shown " << coarseShown;
    // The frames of the drag are small pictures, drawn scaled up: smaller
    // than the window unless the machine casts the whole one within the
    // budget.
    EXPECT_GT(liveFrameLog().shownSide, 0);
    EXPECT_LE(liveFrameLog().shownSide, windowSize);
    // Held still with the button down: the view rests and is cast in full,
    // with the plain render's bytes, while the button stays down.
    ASSERT_TRUE(waitForFinalImage());
    const std::vector<unsigned char> held = frameImage();
    EXPECT_TRUE(held == plainRender());
    // The next move starts a frame while moving again; the release, the
    // full frame of the new view.
    backgroundRendering = true;
    started = liveFrameLog().startedGeneration;
    onRenderWindowMotion(370, 221);
    EXPECT_EQ(liveFrameLog().startedGeneration, started + 1);
    EXPECT_TRUE(liveFrameLog().startedCoarse);
    onRenderWindowMouse(GLUT_LEFT_BUTTON, GLUT_UP, 370, 221);
    ASSERT_TRUE(waitForFinalImage());
    const std::vector<unsigned char> live = frameImage();
    EXPECT_TRUE(live == plainRender());
    EXPECT_TRUE(live != held);

    // A change of the transfer function's tables, too: an edit rebuilds them.
    backgroundRendering = true;
    started = liveFrameLog().startedGeneration;
    const int last = int(transferFunction.getI2COControlPointCount()) - 1;
    const TransferFunction::I2COControlPoint point = transferFunction.getI2COControlPoint(last);
    transferFunction.setI2COControlPoint(last, point.getIntensity(), point.getOpacity() * 0.5f + 0.01f,
                                         point.getColor());
    updateTransferFunctionTables();
    displayCallback();
    EXPECT_EQ(liveFrameLog().startedGeneration, started + 1);
    ASSERT_TRUE(waitForFinalImage());
    transferFunction.setI2COControlPoint(last, point.getIntensity(), point.getOpacity(), point.getColor());
    updateTransferFunctionTables();
    resetView();
}

// Outside the editor the mouse moves the camera through its controls: a
// left drag turns (the Rotation control shows it), a right or Shift + left
// drag pans, the wheel zooms within 0.25 to 4. Slice modes: no turn.
TEST(LiveGl, MouseNavigatesTheCamera)
{
    resetView();
    camRotControl->set_float_array_val(identity);
    camZoomControl->set_z(1.0f);
    onRenderWindowMouse(GLUT_LEFT_BUTTON, GLUT_DOWN, 384, 300);
    onRenderWindowMotion(424, 300);
    onRenderWindowMouse(GLUT_LEFT_BUTTON, GLUT_UP, 424, 300);
    float shown[16];
    camRotControl->get_float_array_val(shown);
    EXPECT_GT(camRot[8], 0.05f);  // the front (+z) turned to the right
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(shown[i], camRot[i]) << i;

    onRenderWindowMouse(GLUT_RIGHT_BUTTON, GLUT_DOWN, 384, 300);
    onRenderWindowMotion(404, 290);
    onRenderWindowMouse(GLUT_RIGHT_BUTTON, GLUT_UP, 404, 290);
    EXPECT_GT(camTransControl->get_x(), 0.0f);
    EXPECT_GT(camTransControl->get_y(), 0.0f);

    for (int i = 0; i < 3; ++i)
        onRenderWindowMouse(3, GLUT_DOWN, 384, 300);
    EXPECT_NEAR(camZoom, 1.331f, 1e-4);
    EXPECT_NEAR(camZoomControl->get_z(), 1.331f, 1e-4);
    for (int i = 0; i < 40; ++i)
        onRenderWindowMouse(3, GLUT_DOWN, 384, 300);
    EXPECT_EQ(camZoom, 4.0f);
    for (int i = 0; i < 60; ++i)
        onRenderWindowMouse(4, GLUT_DOWN, 384, 300);
    EXPECT_EQ(camZoom, 0.25f);
    EXPECT_EQ(camZoomControl->get_z(), 0.25f);

    renderMode = renderModeSliceZ;
    setOrthoProjection();
    float before[16];
    std::copy(camRot, camRot + 16, before);
    onRenderWindowMouse(GLUT_LEFT_BUTTON, GLUT_DOWN, 384, 300);
    onRenderWindowMotion(450, 340);
    onRenderWindowMouse(GLUT_LEFT_BUTTON, GLUT_UP, 450, 340);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(camRot[i], before[i]) << i;
    resetView();
}

// A double click on empty plot space adds a point only while the editor is
// shown; a drag there moves no point and turns no camera.
TEST(LiveGl, HiddenEditorTakesNoClicks)
{
    resetView();
    const PlotArea area = intensityArea();
    const int x = int(area.x + area.width * 0.4f), y = int(area.y + area.height * 0.3f);
    const unsigned points = transferFunction.getI2COControlPointCount();
    for (int preview : {0, 1}) {
        previewEnabled = preview;
        for (int click = 0; click < 2; ++click) {
            onRenderWindowMouse(GLUT_LEFT_BUTTON, GLUT_DOWN, x, y);
            onRenderWindowMouse(GLUT_LEFT_BUTTON, GLUT_UP, x, y);
        }
        EXPECT_EQ(transferFunction.getI2COControlPointCount(), points + unsigned(preview)) << "preview " << preview;
        usleep(600000);  // past the double-click time
    }
    // Remove the added point again (a double click on it).
    previewEnabled = 1;
    for (int click = 0; click < 2; ++click) {
        onRenderWindowMouse(GLUT_LEFT_BUTTON, GLUT_DOWN, x, y);
        onRenderWindowMouse(GLUT_LEFT_BUTTON, GLUT_UP, x, y);
    }
    EXPECT_EQ(transferFunction.getI2COControlPointCount(), points);
    resetView();
}

// A frame while moving is drawn scaled up smoothly, never as blocks: stripes
// of 0 and 240 one texel wide, scaled 8 times, ramp between the texel
// centres (the pixel halfway between two centres is their mean), and hardly
// any two neighbouring pixels are equal (blocks would make 7 of 8 equal).
TEST(LiveGl, MovingPictureIsDrawnBilinear)
{
    resetView();
    const int side = windowSize / 8;
    std::vector<unsigned char> stripes(size_t(side) * side * 3);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            for (int c = 0; c < 3; ++c)
                stripes[(size_t(y) * side + x) * 3 + c] = (x % 2 == 0) == (c != 1) ? 240 : 0;
    glutSetWindow(renderWindowId);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    drawScaledRayImage(stripes.data(), side);
    glFinish();
    std::vector<unsigned char> window(size_t(windowSize) * windowSize * 3);
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, windowSize, windowSize, GL_RGB, GL_UNSIGNED_BYTE, window.data());
    auto red = [&](int x, int y) { return int(window[(size_t(y) * windowSize + x) * 3]); };
    const int row = windowSize / 2 + 4;  // a texel centre row
    // Texel i's centre lies at window x = 8 i + 4 (between pixels 8i+3 and 8i+4).
    for (int i = 2; i < side - 2; i += 5) {
        SCOPED_TRACE(testing::Message() << "texel " << i);
        const int atCentre = red(8 * i + 4, row);
        const int halfway = red(8 * i + 8, row);
        EXPECT_NEAR(atCentre, i % 2 == 0 ? 225 : 15, 16);
        EXPECT_NEAR(halfway, 120, 16);
    }
    int equal = 0, pairs = 0;
    for (int x = 16; x < windowSize - 16; ++x, ++pairs)
        equal += red(x, row) == red(x + 1, row) ? 1 : 0;
    EXPECT_LT(equal, pairs / 4);
    resetView();
}

// The key s while a frame is still being cast says so (not "no image yet");
// once the frame's last image is in, s saves it. The frame counts as
// running until the window's timer sees it finish, so no event is pumped
// between the start and the key.
TEST(LiveGl, SaveWhileAFrameRefinesSaysSo)
{
    resetView();
    TempDir dir;
    userSetText(imageSavePathField, dir.file("refining.png"));
    rayImageReady = false;
    backgroundRendering = true;
    {
        QuietConsole quiet;
        onRenderVolume(0);
        ASSERT_TRUE(frameInProgress());
        onRenderWindowKey('s', 0, 0);
    }
    updateStatusFromConsole();
    EXPECT_NE(statusMessage.find("still being cast"), std::string::npos) << statusMessage;
    EXPECT_EQ(statusMessage.find("no ray-cast image yet"), std::string::npos) << statusMessage;
    EXPECT_FALSE(std::filesystem::exists(dir.file("refining.png")));
    {
        QuietConsole quiet;
        ASSERT_TRUE(waitForFinalImage());
        onRenderWindowKey('s', 0, 0);
    }
    EXPECT_TRUE(std::filesystem::exists(dir.file("refining.png")));
    backgroundRendering = false;
    proposeNextImagePath();
    resetView();
}

// A picture saved at a size of its own is cast by the exact rule, never as a
// frame while moving: with precise rays (the same camera rays as the plain
// render's) castStillPicture at the window's size gives the plain render's
// bytes, adaptive steps and fixed ones, lit and not.
TEST(LiveGl, StillPictureKeepsTheExactBytes)
{
    resetView();
    enablePreciseRays = 1;
    const int savedAdaptive = enableAdaptStepSize, savedLight = enableLight;
    for (int adaptive : {1, 0})
        for (int light : {1, 0}) {
            SCOPED_TRACE(testing::Message() << "adaptive " << adaptive << " light " << light);
            enableAdaptStepSize = adaptive;
            enableLight = light;
            const std::vector<unsigned char> plain = plainRender();
            std::vector<unsigned char> rgb, alpha;
            ASSERT_TRUE(castStillPicture(windowSize, rgb, alpha));
            EXPECT_GT(distinctColours(plain), 5);
            EXPECT_TRUE(rgb == plain);
        }
    enableAdaptStepSize = savedAdaptive;
    enableLight = savedLight;
    resetView();
}

// A scan larger than memory with a moving frames' copy (mapped samples, a
// small copy bound standing in for 2^28 voxels): Live's first picture of a
// view never cast comes from the copy, a frame while moving, and the full
// frame follows at rest with the plain render's bytes.
TEST(LiveGl, ScanLargerThanMemoryShowsItsCopyFirst)
{
    resetView();
    TempDir dir;
    const int n = 40;
    std::vector<uint16_t> samples(size_t(n) * n * n);
    for (int z = 0; z < n; ++z)
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) {
                const float dx = (x + 0.5f) / n - 0.5f, dy = (y + 0.5f) / n - 0.5f, dz = (z + 0.5f) / n - 0.5f;
                const float r = std::sqrt(dx * dx + dy * dy + dz * dz) * 2.0f;
                samples[size_t(x + n * (y + n * z))] = uint16_t(r < 0.8f ? 1600.0f + 900.0f * std::cos(7.0f * r) : 90.0f);
            }
    const std::string path = dir.file("large.dat");
    writeDatFile(path, n, n, n, samples);
    stopFramesForLoad();
    setSampleMapping(SampleMapping::always);
    setVoxelsOnDemand(OnDemandRule::always);
    setReducedCopyVoxels(4096);
    bool loaded = false;
    {
        QuietConsole quiet;
        loaded = loadDataSet(path);
        uploadVolumeTexture();
    }
    setSampleMapping(SampleMapping::overBudget);
    setVoxelsOnDemand(OnDemandRule::overBudget);
    setReducedCopyVoxels(0);
    ASSERT_TRUE(loaded);
    ASSERT_TRUE(volume.samplesMapped());
    ASSERT_TRUE(hasReducedCopy(volume));

    backgroundRendering = true;
    const long long shownBefore = liveFrameLog().imagesShown;
    {
        QuietConsole quiet;
        userSetInt(liveViewBox, 1);
        EXPECT_TRUE(liveFrameLog().startedCoarse) << "the first frame is cast from the copy";
        ASSERT_TRUE(pumpUntil([&] { return liveFrameLog().imagesShown > shownBefore; }));
        EXPECT_TRUE(liveFrameLog().shownCoarse) << "the first picture shown is the copy's";
        ASSERT_TRUE(waitForFinalImage());
    }
    const std::vector<unsigned char> still = frameImage();
    EXPECT_GT(distinctColours(still), 5);
    EXPECT_TRUE(still == plainRender()) << "the frame at rest keeps the exact bytes";

    stopFramesForLoad();
    liveViewBox->set_int_val(0);
    {
        QuietConsole quiet;
        ASSERT_TRUE(loadDataSet(volumeFiles[loadedVolumeIndex]));
        uploadVolumeTexture();
    }
    resetView();
}
