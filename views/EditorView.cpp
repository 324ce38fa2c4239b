#include "views/EditorView.h"

#include <GL/glew.h>

#include <cmath>

#include "state/AppState.h"
#include "transfer/EditorLayout.h"
#include "views/Projection.h"

static void drawFrame(const PlotArea& area)
{
    float x = float(area.x), y = float(area.y);
    float right = x + float(area.width), bottom = y + float(area.height);
    glColor3f(0.8f, 0.8f, 0.8f);
    glBegin(GL_LINE_STRIP);
    glVertex2f(x, y);
    glVertex2f(x, bottom);
    glVertex2f(right, bottom);
    glVertex2f(right, y);
    glVertex2f(x, y);
    glEnd();
}

// Quads go top left, bottom left, bottom right, top right: counter-clockwise
// on screen under the y-down projection, so back-face culling keeps them.
static void drawQuad(float left, float top, float right, float bottom)
{
    glVertex2f(left, top);
    glVertex2f(left, bottom);
    glVertex2f(right, bottom);
    glVertex2f(right, top);
}

// With "Log Histogram" a bar stands for log(1 + count) against log(1 + the
// largest count): the air spike of a CT no longer flattens every other bin.
// The scale and the overflow colouring work on the result as on counts.
static float histogramHeightValue(float count)
{
    return logHistogram != 0 ? std::log1p(count) : count;
}

static void drawHistogram(const PlotArea& area, const float* bins, float maxValue)
{
    int count = volume.getHistogramSize();
    const float shownMax = histogramHeightValue(maxValue);
    glBegin(GL_QUADS);
    for (int i = 0; i < count; ++i) {
        HistogramBar bar = histogramBar(area, i, count, histogramHeightValue(bins[i]), shownMax, histogramScale);
        if (bar.overflows)
            glColor3f(1.0f, 0.6f, 0.3f);
        else
            glColor3f(0.3f, 0.6f, 1.0f);
        drawQuad(bar.left, bar.top, bar.right, bar.bottom);
    }
    glEnd();
}

// Curve, vertical lines and markers of one plot's control points, given as
// (position, opacity) pairs in list order.
template <typename PointAt>
static void drawControlPoints(const PlotArea& area, int count, PointAt pointAt)
{
    glColor3f(1.0f, 0.0f, 0.0f);
    glBegin(GL_LINE_STRIP);
    for (int i = 0; i < count; ++i) {
        PlotValue value = pointAt(i);
        WindowPoint p = plotToWindow(area, value.position, value.opacity);
        glVertex2f(p.x, p.y);
    }
    glEnd();

    glColor3f(1.0f, 1.0f, 1.0f);
    glBegin(GL_LINES);
    for (int i = 0; i < count; ++i) {
        PlotValue value = pointAt(i);
        WindowPoint p = plotToWindow(area, value.position, value.opacity);
        glVertex2f(p.x, float(area.y + area.height));
        glVertex2f(p.x, float(area.y));
    }
    glEnd();

    float s = float(controlPointSize);
    glColor3f(1.0f, 0.0f, 0.0f);
    glBegin(GL_QUADS);
    for (int i = 0; i < count; ++i) {
        PlotValue value = pointAt(i);
        WindowPoint p = plotToWindow(area, value.position, value.opacity);
        drawQuad(p.x - s, p.y - s, p.x + s, p.y + s);
    }
    glEnd();
}

static void drawColorBar(unsigned int texture, float left)
{
    float top = float(colorBarY);
    float right = left + float(colorBarWidth);
    float bottom = top + float(colorBarHeight);
    glColor3f(1.0f, 1.0f, 1.0f);
    glEnable(GL_TEXTURE_1D);
    glBindTexture(GL_TEXTURE_1D, texture);
    glBegin(GL_QUADS);
    glTexCoord1f(0.0f);
    glVertex2f(left, top);
    glTexCoord1f(0.0f);
    glVertex2f(left, bottom);
    glTexCoord1f(1.0f);
    glVertex2f(right, bottom);
    glTexCoord1f(1.0f);
    glVertex2f(right, top);
    glEnd();
    glDisable(GL_TEXTURE_1D);
}

void drawTransferFunctionEditor()
{
    bool volumeMode = isVolumeMode(renderMode);
    if (volumeMode) {
        // Nothing drawn before (such as the preview box) may hide the editor.
        glClear(GL_DEPTH_BUFFER_BIT);
        setOrthoProjection();
    } else {
        glDisable(GL_TEXTURE_3D);
    }
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    // Whatever the mode drew may have left a transform behind.
    glLoadIdentity();

    glEnable(GL_LINE_STIPPLE);
    glLineStipple(1, 0x0F0F);

    const TransferFunction& function = transferFunction;

    PlotArea gradient = gradientArea();
    drawFrame(gradient);
    drawHistogram(gradient, volume.getGradientHistogram(), volume.getGradientHistogramMax());
    // Again, so the frame lies over the bars.
    drawFrame(gradient);
    drawControlPoints(gradient, int(function.getG2OControlPointCount()), [&function](int i) {
        TransferFunction::G2OControlPoint point = function.getG2OControlPoint(i);
        return PlotValue{point.getGradient(), point.getOpacity()};
    });

    PlotArea intensity = intensityArea();
    drawFrame(intensity);
    drawHistogram(intensity, volume.getIntensityHistogram(), volume.getIntensityHistogramMax());
    drawControlPoints(intensity, int(function.getI2COControlPointCount()), [&function](int i) {
        TransferFunction::I2COControlPoint point = function.getI2COControlPoint(i);
        return PlotValue{point.getIntensity(), point.getOpacity()};
    });

    drawColorBar(colorTexture, float(colorBarX));
    drawColorBar(gradientOpacityTexture, float(g2oAreaX));

    glPopMatrix();
    if (volumeMode)
        setPerspectiveProjection();
    glDisable(GL_LINE_STIPPLE);
}
