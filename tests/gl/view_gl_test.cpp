// The viewer under Xvfb: the volume view's projection (the field of view
// follows 45 / zoom degrees and stays a sound perspective at every zoom), and
// closing its windows while the colour dialog is open.

#include <gtest/gtest.h>

#include <GL/glew.h>
#include <GL/freeglut.h>

#include <unistd.h>

#include <cmath>
#include <limits>

#include "WindowClose.h"
#include "state/AppState.h"
#include "app/Display.h"
#include "controls/ColorDialog.h"
#include "controls/Controls.h"
#include "views/EditorInteraction.h"
#include "views/TransferTextures.h"
#include "views/Projection.h"

namespace {

double cotangentOfHalf(double degrees)
{
    return 1.0 / std::tan(degrees / 2.0 * M_PI / 180.0);
}

// The projection's y scale, cot(field of view / 2), after the zoom went in.
float projectionYScale()
{
    float matrix[16];
    glutSetWindow(renderWindowId);
    glGetFloatv(GL_PROJECTION_MATRIX, matrix);
    EXPECT_FLOAT_EQ(matrix[0], matrix[5]) << "aspect 1";
    return matrix[5];
}

}  // namespace

TEST(ViewProjection, FieldOfViewStaysBelowHalfATurnAtEveryZoom)
{
    renderMode = renderModeAccumulate;
    onRenderModeChanged(0);
    // Zooms through the control: the specified 45 / zoom wherever it is
    // below 180 degrees; the smallest zoom gets the widest view short of it.
    struct ControlCase {
        float zoom;
        double degrees;
    };
    const ControlCase throughControl[] = {
        {1.0f, 45.0}, {4.0f, 11.25}, {2.0f, 22.5}, {0.5f, 90.0}, {0.26f, 45.0 / 0.26f}, {0.25f, 179.0}, {0.1f, 179.0},
    };
    for (const ControlCase& c : throughControl) {
        userSetTranslation(camZoomControl, 0.0f, 0.0f, c.zoom);
        float scale = projectionYScale();
        EXPECT_NEAR(scale, cotangentOfHalf(c.degrees), 1e-4 * cotangentOfHalf(c.degrees)) << "zoom " << c.zoom;
        EXPECT_GT(scale, 0.008f) << "zoom " << c.zoom << " gives a field of view of 180 degrees or more";
    }

    // A loaded zoom is not clamped: whatever it is, the projection stays a
    // perspective with a positive, finite scale.
    const float loaded[] = {0.0f, -1.0f, 0.01f, std::numeric_limits<float>::quiet_NaN(),
                            std::numeric_limits<float>::infinity(), 1e30f};
    for (float zoom : loaded) {
        camZoom = zoom;
        setPerspectiveProjection();
        float scale = projectionYScale();
        EXPECT_TRUE(std::isfinite(scale)) << "zoom " << zoom;
        EXPECT_GE(scale, cotangentOfHalf(179.0) * 0.999) << "zoom " << zoom;
    }

    userSetTranslation(camZoomControl, 0.0f, 0.0f, 1.0f);
    renderMode = renderModeSliceX;
    onRenderModeChanged(0);
}

// ---- closing a window while the colour dialog is open ----------------------

namespace {

int windowToClose = 0;

void pump(int rounds)
{
    for (int i = 0; i < rounds; ++i) {
        glutMainLoopEvent();
        usleep(2000);
    }
}

// The person closes a window through the window manager while the dialog is
// up; should the viewer survive its events, the dialog is cancelled.
void closeAWindowMeanwhile()
{
    requestWindowClose(windowToClose);
    pump(100);
    colorDialogCancel();
}

// Opens the colour dialog as a person does, with a right click on the last
// control point of the editor, and closes the window meanwhile; the viewer
// then goes on drawing if it is still there.
void chooseAColourAndCloseWindow(int window)
{
    windowToClose = window;
    setColorDialogScript(closeAWindowMeanwhile);
    transferFunction = TransferFunction();
    updateTransferFunctionTables();
    previewEnabled = 1;
    glutSetWindow(renderWindowId);
    onEditorMouse(GLUT_RIGHT_BUTTON, GLUT_DOWN, 354, 500);
    onEditorMouse(GLUT_RIGHT_BUTTON, GLUT_UP, 354, 500);
    glutPostWindowRedisplay(renderWindowId);
    pump(20);
}

}  // namespace

TEST(ViewCloseDeathTest, ClosingEitherWindowDuringTheColourDialogEndsTheViewer)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(chooseAColourAndCloseWindow(renderWindowId), testing::ExitedWithCode(0), "") << "render window";
    EXPECT_EXIT(chooseAColourAndCloseWindow(controlWindowId), testing::ExitedWithCode(0), "") << "control window";
}
