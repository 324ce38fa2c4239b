#include "transfer/EditorLayout.h"

#include <cmath>

// Half the render window's width: each plot owns one half.
static const int halfWindow = 384;

// Defined in dependency order: the derived values read the set ones above them.
int i2coAreaX = 30;
int i2coAreaY = 500;
int i2coAreaHeight = 200;
int controlPointSize = 5;
int colorBarHeight = 30;
int i2coAreaWidth = halfWindow - 2 * i2coAreaX;
int colorBarX = i2coAreaX;
int colorBarY = i2coAreaY + i2coAreaHeight + 30;
int colorBarWidth = halfWindow - 2 * colorBarX;
int g2oAreaX = i2coAreaX + halfWindow;
int g2oAreaY = i2coAreaY;
int g2oAreaWidth = i2coAreaWidth;
int g2oAreaHeight = i2coAreaHeight;

PlotArea intensityArea()
{
    return PlotArea{i2coAreaX, i2coAreaY, i2coAreaWidth, i2coAreaHeight};
}

PlotArea gradientArea()
{
    return PlotArea{g2oAreaX, g2oAreaY, g2oAreaWidth, g2oAreaHeight};
}

WindowPoint plotToWindow(const PlotArea& area, float position, float opacity)
{
    return WindowPoint{float(area.x) + position * float(area.width),
                       float(area.y) + (1.0f - opacity) * float(area.height)};
}

PlotValue windowToPlot(const PlotArea& area, int x, int y)
{
    return PlotValue{float(x - area.x) / float(area.width),
                     1.0f - float(y - area.y) / float(area.height)};
}

bool isInArea(const PlotArea& area, int x, int y)
{
    return x >= area.x && x <= area.x + area.width && y >= area.y && y <= area.y + area.height;
}

bool hitsMarker(const PlotArea& area, float position, float opacity, int x, int y)
{
    WindowPoint centre = plotToWindow(area, position, opacity);
    int px = int(centre.x);
    float py = centre.y;
    int s = controlPointSize;
    return px - s <= x && x <= px + s && py - float(s) <= float(y) && float(y) <= py + float(s);
}

int hitTestI2COPoints(const TransferFunction& function, int x, int y)
{
    PlotArea area = intensityArea();
    int hit = -1;
    int count = int(function.getI2COControlPointCount());
    for (int i = 0; i < count; ++i) {
        TransferFunction::I2COControlPoint point = function.getI2COControlPoint(i);
        if (hitsMarker(area, point.getIntensity(), point.getOpacity(), x, y))
            hit = i;
    }
    return hit;
}

int hitTestG2OPoints(const TransferFunction& function, int x, int y)
{
    PlotArea area = gradientArea();
    int hit = -1;
    int count = int(function.getG2OControlPointCount());
    for (int i = 0; i < count; ++i) {
        TransferFunction::G2OControlPoint point = function.getG2OControlPoint(i);
        if (hitsMarker(area, point.getGradient(), point.getOpacity(), x, y))
            hit = i;
    }
    return hit;
}

// The drag rule on any sorted list, given a way to read a point's position.
template <typename PositionOf>
static bool isDragAllowed(int count, int index, float u, PositionOf positionOf)
{
    if (count <= 1)
        return true;
    if (index == 0)
        return u < positionOf(1);
    if (index == count - 1)
        return u > positionOf(index - 1);
    return u > positionOf(index - 1) && u < positionOf(index + 1);
}

bool isI2CODragAllowed(const TransferFunction& function, int index, float u)
{
    return isDragAllowed(int(function.getI2COControlPointCount()), index, u,
                         [&function](int i) { return function.getI2COControlPoint(i).getIntensity(); });
}

bool isG2ODragAllowed(const TransferFunction& function, int index, float u)
{
    return isDragAllowed(int(function.getG2OControlPointCount()), index, u,
                         [&function](int i) { return function.getG2OControlPoint(i).getGradient(); });
}

HistogramBar histogramBar(const PlotArea& area, int bin, int binCount, float binValue,
                          float maxValue, float scale)
{
    float barWidth = float(area.width) / float(binCount);
    HistogramBar bar;
    bar.left = float(area.x) + float(bin) * barWidth;
    bar.right = bar.left + barWidth;
    bar.bottom = float(area.y + area.height);
    float v = scale * binValue / maxValue;
    // Written so that NaN takes the overflow branch.
    bar.overflows = !(v <= 1.0f);
    bar.top = bar.overflows ? float(area.y) : float(area.y) + (1.0f - v) * float(area.height);
    return bar;
}

int colorTableIndex(float intensity, int tableSize)
{
    int index = int(std::floor(float(tableSize) * intensity));
    if (index > tableSize - 1)
        index = tableSize - 1;
    if (index < 0)
        index = 0;
    return index;
}

// An entry times 255, truncated toward zero and kept within a byte. Entries
// normally lie in 0..1, but where the table scan lags behind two points
// closer than one step (possible after a tf file load) it extends a line past
// them; a plain byte cast would wrap such an overshoot to an unrelated colour.
static int colorByteOf(float entry)
{
    float scaled = entry * 255.0f;
    if (!(scaled > 0.0f))
        return 0;
    if (scaled >= 255.0f)
        return 255;
    return int(scaled);
}

Color colorFromTable(const float* colorTable, float intensity, int tableSize)
{
    int index = colorTableIndex(intensity, tableSize);
    const float* rgb = colorTable + 3 * index;
    return Color(colorByteOf(rgb[0]), colorByteOf(rgb[1]), colorByteOf(rgb[2]), 255);
}
