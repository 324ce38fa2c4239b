#pragma once
// Geometry of the transfer-function editor, shared by its drawing and its
// mouse handling and free of any GL call so tests can exercise it. The editor
// lives in the lower part of the 768 x 768 render window in window pixels:
// origin top left, y growing downwards (the same coordinates GLUT reports for
// the mouse). Two plots sit side by side, intensity on the left and gradient
// magnitude on the right, each with a colour bar underneath. The first five
// layout values are set; the others are derived from them at program start,
// in declaration order, so changing a set value moves everything after it.
// A control point at position p with opacity o sits at x = X + p * W,
// y = Y + (1 - o) * H of its plot: position 0 on the left edge, opacity 1 on
// the top edge.

#include "transfer/Color.h"
#include "transfer/TransferFunction.h"

extern int i2coAreaX;        // left edge of the intensity plot, and half-margin
extern int i2coAreaY;        // top edge of the intensity plot
extern int i2coAreaHeight;
extern int controlPointSize; // half side of a marker, and the hit tolerance
extern int colorBarHeight;
extern int i2coAreaWidth;    // 384 - 2 * i2coAreaX
extern int colorBarX;        // i2coAreaX
extern int colorBarY;        // i2coAreaY + i2coAreaHeight + 30
extern int colorBarWidth;    // 384 - 2 * colorBarX
extern int g2oAreaX;         // i2coAreaX + 384
extern int g2oAreaY;         // i2coAreaY
extern int g2oAreaWidth;     // i2coAreaWidth
extern int g2oAreaHeight;    // i2coAreaHeight

// One plot rectangle; the bounds belong to it (x <= X + W and y <= Y + H).
struct PlotArea {
    int x;
    int y;
    int width;
    int height;
};

// Read the current layout values, so they follow any change of the set ones.
PlotArea intensityArea();
PlotArea gradientArea();

// A point of the window in float pixels.
struct WindowPoint {
    float x;
    float y;
};

// A transfer-function coordinate: position along the axis and opacity.
struct PlotValue {
    float position;
    float opacity;
};

// Where a control point is drawn; values outside 0..1 land outside the frame.
WindowPoint plotToWindow(const PlotArea& area, float position, float opacity);
// The mouse pixel as (position, opacity), from the integer differences to the
// area's top-left corner; inside the area both lie in 0..1.
PlotValue windowToPlot(const PlotArea& area, int x, int y);
bool isInArea(const PlotArea& area, int x, int y);

// Whether the marker of a point at (position, opacity) covers the pixel. The
// marker centre's x is truncated toward zero to a whole pixel, its y is not.
bool hitsMarker(const PlotArea& area, float position, float opacity, int x, int y);
// Index of the hit point, -1 for none. Where markers overlap, the point
// latest in the list (largest position) wins.
int hitTestI2COPoints(const TransferFunction& function, int x, int y);
int hitTestG2OPoints(const TransferFunction& function, int x, int y);

// Whether a dragged point may move to position u: it must stay strictly
// between its neighbours so the list keeps its order; an end point only has
// one neighbour and a single point moves freely.
bool isI2CODragAllowed(const TransferFunction& function, int index, float u);
bool isG2ODragAllowed(const TransferFunction& function, int index, float u);

// A histogram bar of one plot. A bar whose scaled height is at most 1 fits and
// rises from the bottom edge; a taller one, or one whose height is not a
// number (an empty histogram has maximum 0), is drawn over the full plot
// height as overflowing so clipped bins stand out.
struct HistogramBar {
    float left;
    float right;
    float top;
    float bottom;
    bool overflows;
};
HistogramBar histogramBar(const PlotArea& area, int bin, int binCount, float binValue,
                          float maxValue, float scale);

// Entry of the colour table for a point added at this intensity:
// floor(tableSize * intensity), kept inside the table.
int colorTableIndex(float intensity, int tableSize);
// The colour the transfer function already has at that intensity: the table
// entry times 255, truncated toward zero, with alpha 255.
Color colorFromTable(const float* colorTable, float intensity, int tableSize);
