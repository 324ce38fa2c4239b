// The volume view's projection in the viewer under Xvfb: the field of view
// follows 45 / zoom degrees and stays a sound perspective at every zoom.

#include <gtest/gtest.h>

#include <GL/glew.h>
#include <GL/freeglut.h>

#include <cmath>
#include <limits>

#include "app/AppState.h"
#include "app/Display.h"
#include "controls/Controls.h"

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
    renderMode = 3;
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
    renderMode = 0;
    onRenderModeChanged(0);
}
