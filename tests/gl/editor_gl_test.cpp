// The transfer-function editor in the running viewer: what it draws into the
// render window (read back after a full redraw) and how mouse events edit the
// transfer function, its tables and its textures.

#include <gtest/gtest.h>

#include <GL/glew.h>
#include <GL/freeglut.h>

#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

#include "state/AppState.h"
#include "app/Display.h"
#include "views/EditorInteraction.h"
#include "transfer/EditorLayout.h"
#include "views/TransferTextures.h"
#include "views/Projection.h"

namespace {

struct Rgb {
    int r, g, b;
};

bool near(const Rgb& a, const Rgb& b, int tolerance = 3)
{
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
           std::abs(a.b - b.b) <= tolerance;
}

const Rgb frameGrey{204, 204, 204};
const Rgb barFits{77, 153, 255};
const Rgb barOverflows{255, 153, 77};
const Rgb red{255, 0, 0};
const Rgb white{255, 255, 255};
const Rgb black{0, 0, 0};

// The last frame drawn, rows as OpenGL returns them (row 0 at the bottom).
std::vector<unsigned char> pixels;

void redraw()
{
    displayCallback();
    glFinish();
    pixels.assign(windowSize * windowSize * 3, 0);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, windowSize, windowSize, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
}

// Window pixel (x, y), y counted from the top as the editor and GLUT do.
Rgb pixel(int x, int y)
{
    const unsigned char* p = &pixels[((windowSize - 1 - y) * windowSize + x) * 3];
    return Rgb{p[0], p[1], p[2]};
}

int countPixels(int x0, int x1, int y0, int y1, const Rgb& colour)
{
    int count = 0;
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x)
            if (near(pixel(x, y), colour))
                ++count;
    return count;
}

::testing::AssertionResult pixelIs(int x, int y, const Rgb& expected)
{
    Rgb actual = pixel(x, y);
    if (near(actual, expected))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") is (" << actual.r << ", "
                                         << actual.g << ", " << actual.b << "), expected (" << expected.r
                                         << ", " << expected.g << ", " << expected.b << ")";
}

// The colour dialog seam: counts calls, remembers the colour it was started
// with and answers as told.
int dialogCalls = 0;
Color dialogStartColor;
bool dialogConfirms = true;
// OK without touching the colour.
bool dialogKeeps = false;
Color dialogAnswer(255, 0, 0, 255);

bool answerColorDialog(Color& color)
{
    ++dialogCalls;
    dialogStartColor = color;
    if (dialogKeeps)
        return true;
    if (!dialogConfirms)
        return false;
    color.setRed(dialogAnswer.getRed());
    color.setGreen(dialogAnswer.getGreen());
    color.setBlue(dialogAnswer.getBlue());
    return true;
}

// A press that is not a double click, whatever happened before.
void press(int button, int x, int y)
{
    lastMouseEventTime = -1.0f;
    onEditorMouse(button, GLUT_DOWN, x, y);
}

void click(int x, int y)
{
    press(GLUT_LEFT_BUTTON, x, y);
    onEditorMouse(GLUT_LEFT_BUTTON, GLUT_UP, x, y);
}

// Two clicks in quick succession: the second press comes well within 0.2 s
// of the first release.
void doubleClick(int x, int y)
{
    click(x, y);
    onEditorMouse(GLUT_LEFT_BUTTON, GLUT_DOWN, x, y);
    onEditorMouse(GLUT_LEFT_BUTTON, GLUT_UP, x, y);
}

class EditorGl : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (int i = 0; i < 5; ++i)
            glutMainLoopEvent();
        glutSetWindow(renderWindowId);
        transferFunction = TransferFunction();
        updateTransferFunctionTables();
        // A volume mode over the cached, black frame: a clean background.
        renderMode = renderModeAccumulate;
        setPerspectiveProjection();
        renderRequested = false;
        showPreviewOverlay = false;
        previewEnabled = 1;
        histogramScale = 1.0f;
        selectedI2COPoint = -1;
        selectedG2OPoint = -1;
        dialogCalls = 0;
        dialogConfirms = true;
        dialogKeeps = false;
        colorDialogFunction = answerColorDialog;
    }
};

// Index of the fullest bin, and of one partly filled bin, away from the plot
// edges where frame lines and end-point markers lie.
struct Bins {
    int full;
    int partial;
};
Bins findBins(const float* bins, float maxValue)
{
    Bins found{-1, -1};
    for (int i = 4; i < 124; ++i) {
        if (bins[i] == maxValue && found.full == -1)
            found.full = i;
        if (bins[i] > 0.2f * maxValue && bins[i] < 0.8f * maxValue && found.partial == -1)
            found.partial = i;
    }
    return found;
}

int barColumn(const PlotArea& area, int bin)
{
    return int(float(area.x) + (float(bin) + 0.5f) * float(area.width) / 128.0f);
}

TEST_F(EditorGl, DrawsMarkersAtTheDefaultPointsAndColorBarsFromTheTextures)
{
    redraw();
    // Default points (0, 0) and (1, 1): markers centred on the plot corners.
    EXPECT_TRUE(pixelIs(33, 703, red));
    EXPECT_TRUE(pixelIs(27, 697, red));
    EXPECT_TRUE(pixelIs(351, 497, red));
    EXPECT_TRUE(pixelIs(357, 503, red));
    EXPECT_TRUE(pixelIs(417, 703, red));
    EXPECT_TRUE(pixelIs(735, 497, red));
    // Nothing of the editor outside its plots and bars.
    EXPECT_TRUE(pixelIs(384, 600, black));
    EXPECT_TRUE(pixelIs(200, 480, black));
    EXPECT_TRUE(pixelIs(200, 764, black));

    // Default grey ramps: dark on the left, bright on the right, grey between.
    const int barRow = colorBarY + colorBarHeight / 2;
    for (int left : {colorBarX, g2oAreaX}) {
        Rgb dark = pixel(left + 2, barRow);
        Rgb middle = pixel(left + colorBarWidth / 2, barRow);
        Rgb bright = pixel(left + colorBarWidth - 2, barRow);
        EXPECT_LT(dark.r, 10) << left;
        EXPECT_GT(bright.r, 245) << left;
        EXPECT_NEAR(middle.r, 128, 6) << left;
        EXPECT_EQ(middle.r, middle.g) << left;
        EXPECT_EQ(middle.g, middle.b) << left;
    }
}

TEST_F(EditorGl, HistogramBarsFitOrOverflow)
{
    PlotArea intensity = intensityArea();
    Bins bins = findBins(volume.getIntensityHistogram(), volume.getIntensityHistogramMax());
    ASSERT_NE(bins.full, -1) << "the fixture's fullest intensity bin lies at a plot edge";
    int fullColumn = barColumn(intensity, bins.full);
    // A flat curve along the bottom edge keeps the rows looked at free of it.
    transferFunction.setI2COControlPoint(1, 1.0f, 0.0f, Color(255, 255, 255, 255));
    updateTransferFunctionTables();

    redraw();
    // The fullest bin has scaled height exactly 1: full height, fitting colour.
    EXPECT_TRUE(pixelIs(fullColumn, 520, barFits));
    EXPECT_TRUE(pixelIs(fullColumn, 690, barFits));
    if (bins.partial != -1) {
        int column = barColumn(intensity, bins.partial);
        float v = volume.getIntensityHistogram()[bins.partial] / volume.getIntensityHistogramMax();
        int top = int(500.0f + (1.0f - v) * 200.0f);
        EXPECT_TRUE(pixelIs(column, top + 4, barFits));
        EXPECT_TRUE(pixelIs(column, top - 4, black));
    }

    histogramScale = 1.001f;
    redraw();
    EXPECT_TRUE(pixelIs(fullColumn, 520, barOverflows));
    EXPECT_TRUE(pixelIs(fullColumn, 690, barOverflows));

    histogramScale = 0.0f;
    redraw();
    EXPECT_EQ(countPixels(intensity.x + 6, intensity.x + intensity.width - 6, 520, 690, barFits), 0);
    EXPECT_EQ(countPixels(g2oAreaX + 6, g2oAreaX + g2oAreaWidth - 6, 520, 690, barFits), 0);
    // Markers and colour bars remain.
    EXPECT_TRUE(pixelIs(33, 703, red));
    EXPECT_GT(pixel(350, colorBarY + 10).r, 240);
}

TEST_F(EditorGl, GradientFrameLiesOverTheBarsIntensityFrameUnder)
{
    // Along the bottom edge, where every non-empty bar meets the frame line:
    // count the columns whose bar reaches down to the edge, and among them
    // those where the dashed frame shows on top.
    auto frameOverBars = [](const PlotArea& area) {
        int bottom = area.y + area.height;
        int barColumns = 0;
        int frameColumns = 0;
        for (int x = area.x + 6; x <= area.x + area.width - 6; ++x) {
            if (!near(pixel(x, bottom - 3), barFits))
                continue;
            ++barColumns;
            if (countPixels(x, x, bottom - 1, bottom + 1, frameGrey) > 0)
                ++frameColumns;
        }
        return std::make_pair(barColumns, frameColumns);
    };
    redraw();
    auto gradient = frameOverBars(gradientArea());
    auto intensity = frameOverBars(intensityArea());
    ASSERT_GE(gradient.first, 2);
    ASSERT_GT(intensity.first, 100);
    EXPECT_GE(gradient.second, 1);
    EXPECT_EQ(intensity.second, 0);

    // The line is dashed four on, four off: along the empty top edge of the
    // gradient frame both frame and background alternate.
    int on = 0;
    for (int x = 430; x < 462; ++x)
        on += countPixels(x, x, 499, 502, frameGrey) > 0 ? 1 : 0;
    EXPECT_GE(on, 12);
    EXPECT_LE(on, 20);
}

TEST_F(EditorGl, DoubleClickAddsAndRemovesPoints)
{
    // A single click on empty space adds nothing.
    click(192, 600);
    EXPECT_EQ(transferFunction.getI2COControlPointCount(), 2u);

    doubleClick(192, 600);
    ASSERT_EQ(transferFunction.getI2COControlPointCount(), 3u);
    TransferFunction::I2COControlPoint added = transferFunction.getI2COControlPoint(1);
    EXPECT_FLOAT_EQ(added.getIntensity(), 0.5f);
    EXPECT_FLOAT_EQ(added.getOpacity(), 0.5f);
    // Coloured as the grey ramp already was there: entry 512, 0.5005 * 255.
    EXPECT_EQ(added.getColor(), Color(127, 127, 127, 255));
    EXPECT_FLOAT_EQ(opacityTable[255], 255.0f / 1023.0f);
    redraw();
    EXPECT_TRUE(pixelIs(194, 603, red));
    EXPECT_GT(countPixels(191, 193, 510, 590, white), 20);

    // A double click on the point removes it; on the last one left it stays.
    doubleClick(192, 600);
    EXPECT_EQ(transferFunction.getI2COControlPointCount(), 2u);
    doubleClick(30, 700);
    doubleClick(354, 500);
    ASSERT_EQ(transferFunction.getI2COControlPointCount(), 1u);
    EXPECT_EQ(transferFunction.getI2COControlPoint(0).getIntensity(), 1.0f);
    EXPECT_EQ(opacityTable[0], 1.0f);
    EXPECT_EQ(selectedI2COPoint, -1);

    // At the right edge: intensity 1.0 exists already, nothing is added.
    doubleClick(354, 600);
    EXPECT_EQ(transferFunction.getI2COControlPointCount(), 1u);

    // Gradient plot: its own list.
    doubleClick(414 + 81, 550);
    ASSERT_EQ(transferFunction.getG2OControlPointCount(), 3u);
    EXPECT_FLOAT_EQ(transferFunction.getG2OControlPoint(1).getGradient(), 0.25f);
    EXPECT_FLOAT_EQ(transferFunction.getG2OControlPoint(1).getOpacity(), 0.75f);
    EXPECT_NEAR(gradientOpacityTable[256], 0.75f, 0.001f);
    EXPECT_EQ(transferFunction.getI2COControlPointCount(), 1u);
}

TEST_F(EditorGl, DoubleClickTimingCountsEveryButtonEvent)
{
    // The release of a click elsewhere, even of another button, starts the
    // 0.2 s window for the next left press.
    press(GLUT_MIDDLE_BUTTON, 200, 300);
    onEditorMouse(GLUT_MIDDLE_BUTTON, GLUT_UP, 200, 300);
    onEditorMouse(GLUT_LEFT_BUTTON, GLUT_DOWN, 192, 600);
    EXPECT_EQ(transferFunction.getI2COControlPointCount(), 3u);

    // After the window has passed a press is a single click again.
    onEditorMouse(GLUT_LEFT_BUTTON, GLUT_UP, 100, 650);
    float waitUntil = renderTimer.elapsed() + 0.25f;
    while (renderTimer.elapsed() < waitUntil) {
    }
    onEditorMouse(GLUT_LEFT_BUTTON, GLUT_DOWN, 100, 650);
    EXPECT_EQ(transferFunction.getI2COControlPointCount(), 3u);
}

TEST_F(EditorGl, DragMovesAPointBetweenItsNeighbours)
{
    doubleClick(192, 600);
    ASSERT_EQ(transferFunction.getI2COControlPointCount(), 3u);

    // Drag the middle point.
    press(GLUT_LEFT_BUTTON, 192, 600);
    EXPECT_EQ(selectedI2COPoint, 1);
    onEditorMotion(111, 550);
    EXPECT_FLOAT_EQ(transferFunction.getI2COControlPoint(1).getIntensity(), 0.25f);
    EXPECT_FLOAT_EQ(transferFunction.getI2COControlPoint(1).getOpacity(), 0.75f);
    EXPECT_EQ(transferFunction.getI2COControlPoint(1).getColor(), Color(127, 127, 127, 255));
    EXPECT_NEAR(opacityTable[256], 0.75f, 0.001f);
    redraw();
    EXPECT_TRUE(pixelIs(113, 553, red));
    EXPECT_FALSE(pixelIs(194, 603, red));

    // Out of the plot: the point stays; back in, it follows again.
    onEditorMotion(111, 720);
    onEditorMotion(400, 550);
    EXPECT_FLOAT_EQ(transferFunction.getI2COControlPoint(1).getIntensity(), 0.25f);
    onEditorMotion(273, 600);
    EXPECT_FLOAT_EQ(transferFunction.getI2COControlPoint(1).getIntensity(), 0.75f);
    onEditorMouse(GLUT_LEFT_BUTTON, GLUT_UP, 273, 600);
    EXPECT_EQ(selectedI2COPoint, -1);
    onEditorMotion(192, 600);
    EXPECT_FLOAT_EQ(transferFunction.getI2COControlPoint(1).getIntensity(), 0.75f);

    // The first point stops short of its neighbour at 0.75.
    press(GLUT_LEFT_BUTTON, 30, 700);
    ASSERT_EQ(selectedI2COPoint, 0);
    onEditorMotion(273, 650);
    EXPECT_EQ(transferFunction.getI2COControlPoint(0).getIntensity(), 0.0f);
    onEditorMotion(272, 650);
    EXPECT_FLOAT_EQ(transferFunction.getI2COControlPoint(0).getIntensity(), 242.0f / 324.0f);
    EXPECT_FLOAT_EQ(transferFunction.getI2COControlPoint(0).getOpacity(), 0.25f);
    onEditorMouse(GLUT_LEFT_BUTTON, GLUT_UP, 272, 650);

    // The last point is bounded by its left neighbour only and leaves 1.0.
    press(GLUT_LEFT_BUTTON, 354, 500);
    ASSERT_EQ(selectedI2COPoint, 2);
    onEditorMotion(300, 500);
    EXPECT_FLOAT_EQ(transferFunction.getI2COControlPoint(2).getIntensity(), 270.0f / 324.0f);
    onEditorMotion(272, 500);
    EXPECT_FLOAT_EQ(transferFunction.getI2COControlPoint(2).getIntensity(), 270.0f / 324.0f);
    onEditorMouse(GLUT_LEFT_BUTTON, GLUT_UP, 272, 500);

    // Gradient points drag in their own plot only.
    press(GLUT_LEFT_BUTTON, 738, 500);
    ASSERT_EQ(selectedG2OPoint, 1);
    EXPECT_EQ(selectedI2COPoint, -1);
    onEditorMotion(576, 600);
    EXPECT_FLOAT_EQ(transferFunction.getG2OControlPoint(1).getGradient(), 0.5f);
    EXPECT_FLOAT_EQ(transferFunction.getG2OControlPoint(1).getOpacity(), 0.5f);
    EXPECT_FLOAT_EQ(gradientOpacityTable[1023], 0.5f);
    onEditorMotion(192, 600);
    EXPECT_FLOAT_EQ(transferFunction.getG2OControlPoint(1).getGradient(), 0.5f);
}

TEST_F(EditorGl, ColorChoiceThroughTheDialog)
{
    dialogAnswer = Color(255, 0, 0, 255);
    // A colour of the point's own, neither black nor the answer.
    const TransferFunction::I2COControlPoint before = transferFunction.getI2COControlPoint(1);
    transferFunction.setI2COControlPoint(1, before.getIntensity(), before.getOpacity(), Color(40, 150, 90, 255));
    updateTransferFunctionTables();
    press(GLUT_RIGHT_BUTTON, 354, 500);
    EXPECT_EQ(dialogCalls, 1);
    // The dialog starts from the point's colour.
    EXPECT_EQ(dialogStartColor, Color(40, 150, 90, 255));
    EXPECT_EQ(transferFunction.getI2COControlPoint(1).getColor(), Color(255, 0, 0, 255));
    EXPECT_EQ(transferFunction.getI2COControlPoint(1).getIntensity(), 1.0f);
    EXPECT_EQ(transferFunction.getI2COControlPoint(1).getOpacity(), 1.0f);
    EXPECT_EQ(colorTable[3 * 1023], 1.0f);
    EXPECT_EQ(colorTable[3 * 1023 + 1], 0.0f);
    // The point stays selected until the next button event.
    EXPECT_EQ(selectedI2COPoint, 1);
    // The release does not open the dialog again.
    onEditorMouse(GLUT_RIGHT_BUTTON, GLUT_UP, 354, 500);
    EXPECT_EQ(dialogCalls, 1);
    EXPECT_EQ(selectedI2COPoint, -1);

    redraw();
    Rgb right = pixel(colorBarX + colorBarWidth - 2, colorBarY + 15);
    EXPECT_GT(right.r, 245);
    EXPECT_LT(right.g, 10);
    EXPECT_LT(right.b, 10);

    // Cancel, and OK without a change, keep the colour and the tables; the
    // dialog starts from the colour chosen last.
    dialogConfirms = false;
    press(GLUT_MIDDLE_BUTTON, 354, 500);
    onEditorMouse(GLUT_MIDDLE_BUTTON, GLUT_UP, 354, 500);
    EXPECT_EQ(dialogCalls, 2);
    EXPECT_EQ(dialogStartColor, Color(255, 0, 0, 255));
    EXPECT_EQ(transferFunction.getI2COControlPoint(1).getColor(), Color(255, 0, 0, 255));
    EXPECT_EQ(colorTable[3 * 1023], 1.0f);
    dialogKeeps = true;
    press(GLUT_RIGHT_BUTTON, 354, 500);
    onEditorMouse(GLUT_RIGHT_BUTTON, GLUT_UP, 354, 500);
    EXPECT_EQ(dialogCalls, 3);
    EXPECT_EQ(transferFunction.getI2COControlPoint(1).getColor(), Color(255, 0, 0, 255));
    EXPECT_EQ(colorTable[3 * 1023], 1.0f);
    EXPECT_EQ(colorTable[3 * 1023 + 1], 0.0f);
    dialogKeeps = false;

    // Gradient points have no colour; empty space and the wheel (buttons 3
    // and 4 in GLUT) open nothing.
    press(GLUT_RIGHT_BUTTON, 738, 500);
    press(GLUT_RIGHT_BUTTON, 192, 600);
    press(3, 354, 500);
    press(4, 354, 500);
    EXPECT_EQ(dialogCalls, 3);
}

TEST_F(EditorGl, EditorInEveryModeAndHiddenByThePreviewBox)
{
    // Slice mode: drawn over the slice with the 2D projection left in place.
    renderMode = renderModeSliceZ;
    setOrthoProjection();
    redraw();
    EXPECT_TRUE(pixelIs(33, 703, red));
    EXPECT_TRUE(pixelIs(735, 497, red));
    float projection[16];
    glGetFloatv(GL_PROJECTION_MATRIX, projection);
    EXPECT_EQ(projection[11], 0.0f);

    // Volume mode: the perspective projection is back afterwards.
    renderMode = renderModeMip;
    setPerspectiveProjection();
    redraw();
    EXPECT_TRUE(pixelIs(33, 703, red));
    glGetFloatv(GL_PROJECTION_MATRIX, projection);
    EXPECT_EQ(projection[11], -1.0f);

    // Over the preview box: nothing drawn before may hide the editor.
    std::vector<unsigned char> plain = pixels;
    showPreviewOverlay = true;
    redraw();
    showPreviewOverlay = false;
    int editorPixels = 0;
    int hidden = 0;
    for (int y = 490; y < windowSize; ++y)
        for (int x = 0; x < windowSize; ++x) {
            const unsigned char* before = &plain[((windowSize - 1 - y) * windowSize + x) * 3];
            if (before[0] == 0 && before[1] == 0 && before[2] == 0)
                continue;
            ++editorPixels;
            if (!near(pixel(x, y), Rgb{before[0], before[1], before[2]}))
                ++hidden;
        }
    EXPECT_GT(editorPixels, 10000);
    EXPECT_EQ(hidden, 0);

    // Hidden: nothing drawn, but clicks still edit.
    previewEnabled = 0;
    doubleClick(192, 600);
    redraw();
    EXPECT_TRUE(pixelIs(33, 703, black));
    EXPECT_TRUE(pixelIs(194, 603, black));
    EXPECT_EQ(transferFunction.getI2COControlPointCount(), 3u);
}

// Writes the render window with the editor to the file named by
// LUMORA_EDITOR_SCREENSHOT, as a binary PPM, for a look by eye.
// The editor after a typical edit, as a person sees it: an intensity point
// added in the middle and coloured orange, a gradient point added, over a
// slice view. The picture is checked where the edit shows (markers on both
// new points, the colour bar orange in the middle and ramping to the old
// ends); with LUMORA_EDITOR_SCREENSHOT set it is also written there (PPM).
TEST_F(EditorGl, Screenshot)
{
    doubleClick(192, 600);
    dialogAnswer = Color(255, 128, 0, 255);
    press(GLUT_RIGHT_BUTTON, 192, 600);
    onEditorMouse(GLUT_RIGHT_BUTTON, GLUT_UP, 192, 600);
    doubleClick(414 + 81, 550);
    renderMode = renderModeSliceZ;
    setOrthoProjection();
    redraw();

    ASSERT_EQ(transferFunction.getI2COControlPointCount(), 3u);
    ASSERT_EQ(transferFunction.getG2OControlPointCount(), 3u);
    EXPECT_TRUE(pixelIs(194, 603, red));
    EXPECT_TRUE(pixelIs(414 + 81 + 2, 553, red));
    const int barRow = colorBarY + colorBarHeight / 2;
    const Rgb dark = pixel(colorBarX + 2, barRow);
    const Rgb middle = pixel(colorBarX + colorBarWidth / 2, barRow);
    const Rgb quarter = pixel(colorBarX + colorBarWidth / 4, barRow);
    const Rgb bright = pixel(colorBarX + colorBarWidth - 2, barRow);
    EXPECT_LT(dark.r, 10);
    EXPECT_GT(middle.r, 245);
    EXPECT_NEAR(middle.g, 128, 6);
    EXPECT_LT(middle.b, 10);
    // Half way from black to orange, and from orange to white.
    EXPECT_NEAR(quarter.r, 128, 8);
    EXPECT_NEAR(quarter.g, 64, 8);
    EXPECT_LT(quarter.b, 10);
    EXPECT_GT(bright.r, 245);
    EXPECT_GT(bright.g, 240);
    EXPECT_GT(bright.b, 235);
    // The gradient bar keeps its grey ramp: the edit was in the intensity plot.
    const Rgb gradientMiddle = pixel(g2oAreaX + colorBarWidth / 2, barRow);
    EXPECT_EQ(gradientMiddle.r, gradientMiddle.g);
    EXPECT_EQ(gradientMiddle.g, gradientMiddle.b);

    const char* path = std::getenv("LUMORA_EDITOR_SCREENSHOT");
    if (path == nullptr)
        return;
    FILE* file = std::fopen(path, "wb");
    ASSERT_NE(file, nullptr) << path;
    std::fprintf(file, "P6\n%d %d\n255\n", windowSize, windowSize);
    for (int y = 0; y < windowSize; ++y)
        for (int x = 0; x < windowSize; ++x) {
            Rgb p = pixel(x, y);
            unsigned char rgb[3] = {(unsigned char)p.r, (unsigned char)p.g, (unsigned char)p.b};
            std::fwrite(rgb, 1, 3, file);
        }
    EXPECT_EQ(std::fclose(file), 0) << path;
}

} // namespace
