/*
 * Checks the pixel geometry of two plot areas side by side, one for intensity points and one for
 * gradient points, and what is built on it. The constants and area bounds come first, then the
 * mapping between window pixels and plot values, on which the expected marker positions rest. Hit
 * tests and drag limits run on a TransferFunction whose points are kept in order of position, so
 * an index also tells a point's neighbours. Histogram bars and the colour of a new point are
 * checked last, with their limits and invalid input. Each test builds its own data, so they can
 * run in any order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "transfer/EditorLayout.h"
#include "transfer/TransferFunction.h"

TEST(EditorLayout, DerivedValuesFollowTheSetOnes)
{
    struct Case {
        const char* name;
        int value;
        int expected;
    };
    // The expected values are written as plain numbers, not recomputed from other constants, so a
    // changed constant shows up here together with each value that moves with it.
    const Case cases[] = {
        {"i2coAreaX", i2coAreaX, 30},         {"i2coAreaY", i2coAreaY, 500},
        {"i2coAreaHeight", i2coAreaHeight, 200}, {"controlPointSize", controlPointSize, 5},
        {"colorBarHeight", colorBarHeight, 30}, {"i2coAreaWidth", i2coAreaWidth, 324},
        {"colorBarX", colorBarX, 30},         {"colorBarY", colorBarY, 730},
        {"colorBarWidth", colorBarWidth, 324}, {"g2oAreaX", g2oAreaX, 414},
        {"g2oAreaY", g2oAreaY, 500},          {"g2oAreaWidth", g2oAreaWidth, 324},
        {"g2oAreaHeight", g2oAreaHeight, 200},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.value, c.expected) << c.name;
}

TEST(EditorLayout, AreasIncludeTheirBounds)
{
    struct Case {
        int x, y;
        bool inIntensity, inGradient;
    };
    // Both bounds count as inside: the intensity area runs from x = 30 to 30 + 324 = 354 and y =
    // 500 to 700. Columns 355 to 413 belong to neither area, which 384 checks.
    const Case cases[] = {
        {30, 500, true, false},  {354, 700, true, false}, {29, 600, false, false},
        {355, 600, false, false}, {200, 499, false, false}, {200, 701, false, false},
        {384, 600, false, false}, {414, 500, false, true},  {738, 700, false, true},
        {739, 600, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isInArea(intensityArea(), c.x, c.y), c.inIntensity) << c.x << "," << c.y;
        EXPECT_EQ(isInArea(gradientArea(), c.x, c.y), c.inGradient) << c.x << "," << c.y;
    }
}

TEST(EditorLayout, MapsBetweenWindowAndPlot)
{
    // Window y grows downwards while opacity grows upwards, so opacity 1 lies on the area's top
    // edge.
    WindowPoint topLeft = plotToWindow(intensityArea(), 0.0f, 1.0f);
    EXPECT_FLOAT_EQ(topLeft.x, 30.0f);
    EXPECT_FLOAT_EQ(topLeft.y, 500.0f);
    // Opacity 0.25 leaves 0.75 of the height above the point: 0.75 * 200 = 150 pixels below the
    // top.
    WindowPoint middle = plotToWindow(gradientArea(), 0.5f, 0.25f);
    EXPECT_FLOAT_EQ(middle.x, 414.0f + 162.0f);
    EXPECT_FLOAT_EQ(middle.y, 500.0f + 150.0f);

    PlotValue corner = windowToPlot(intensityArea(), 354, 700);
    EXPECT_EQ(corner.position, 1.0f);
    EXPECT_EQ(corner.opacity, 0.0f);
    // The inverse mapping: 81 / 324 = 0.25 across, and 50 pixels down gives 1 - 50 / 200 = 0.75.
    PlotValue inside = windowToPlot(gradientArea(), 414 + 81, 550);
    EXPECT_FLOAT_EQ(inside.position, 0.25f);
    EXPECT_FLOAT_EQ(inside.opacity, 0.75f);
}

TEST(EditorLayout, MarkerCentreXIsTruncated)
{
    // Centre at x = 100.9: truncated to 100, so pixel 95 is hit and 106 is not,
    // although 95 lies further than 5 from the exact centre.
    float position = 70.9f / 324.0f;
    EXPECT_TRUE(hitsMarker(intensityArea(), position, 0.5f, 95, 600));
    EXPECT_TRUE(hitsMarker(intensityArea(), position, 0.5f, 105, 600));
    EXPECT_FALSE(hitsMarker(intensityArea(), position, 0.5f, 106, 600));
    EXPECT_FALSE(hitsMarker(intensityArea(), position, 0.5f, 94, 600));
    // y is not truncated: centre 600.5 reaches 595.5 to 605.5.
    float opacity = 1.0f - 100.5f / 200.0f;
    // The opacity is 0.4975, so the centre lies 0.5025 * 200 = 100.5 pixels below y = 500.
    EXPECT_FALSE(hitsMarker(intensityArea(), 0.5f, opacity, 192, 595));
    EXPECT_TRUE(hitsMarker(intensityArea(), 0.5f, opacity, 192, 596));
    EXPECT_TRUE(hitsMarker(intensityArea(), 0.5f, opacity, 192, 605));
    EXPECT_FALSE(hitsMarker(intensityArea(), 0.5f, opacity, 192, 606));
}

TEST(EditorLayout, HitTestPicksTheLatestOverlappingPoint)
{
    TransferFunction function;
    function.addI2COControlPoint(0.5f, 0.5f, Color(255, 0, 0, 255));
    function.addI2COControlPoint(0.51f, 0.5f, Color(0, 255, 0, 255));
    // Two default end points plus the two added ones. The indices expected below hold only for
    // this count, so the test stops here if it differs.
    ASSERT_EQ(function.getI2COControlPointCount(), 4u);
    // Centre of point 1 (x 192) is also inside the marker of point 2 (x 195).
    EXPECT_EQ(hitTestI2COPoints(function, 192, 600), 2);
    // Point 2 is centred at 30 + 0.51 * 324 = 195.24, truncated to 195, and reaches left to 190;
    // 188 is therefore only within point 1's 187 to 197.
    EXPECT_EQ(hitTestI2COPoints(function, 188, 600), 1);
    EXPECT_EQ(hitTestI2COPoints(function, 192, 620), -1);
    // Default end points: markers centred on the plot corners.
    EXPECT_EQ(hitTestI2COPoints(function, 27, 703), 0);
    EXPECT_EQ(hitTestI2COPoints(function, 358, 496), 3);

    function.addG2OControlPoint(0.5f, 0.5f);
    EXPECT_EQ(hitTestG2OPoints(function, 414 + 162, 600), 1);
    // This pixel hits an intensity marker, but the gradient list is tested against its own area
    // and finds nothing.
    EXPECT_EQ(hitTestG2OPoints(function, 192, 600), -1);
}

TEST(EditorLayout, DragKeepsThePointBetweenItsNeighbours)
{
    TransferFunction function;
    function.addI2COControlPoint(0.5f, 0.5f, Color(255, 0, 0, 255));
    ASSERT_EQ(function.getI2COControlPointCount(), 3u);
    struct Case {
        int index;
        float u;
        bool allowed;
    };
    // The limits are strict: a point may not land on its neighbour's position, so 0.5 is refused
    // from either side and the middle point may reach neither 0 nor 1.
    const Case cases[] = {
        {0, 0.49f, true},  {0, 0.5f, false}, {0, 0.7f, false},  // first: below point 1 only
        {1, 0.01f, true},  {1, 0.99f, true}, {1, 0.0f, false}, {1, 1.0f, false},
        {2, 0.51f, true},  {2, 0.5f, false}, {2, 0.2f, false},  // last: above point 1 only
    };
    for (const Case& c : cases)
        EXPECT_EQ(isI2CODragAllowed(function, c.index, c.u), c.allowed) << c.index << " to " << c.u;

    // The gradient list uses its own positions.
    EXPECT_TRUE(isG2ODragAllowed(function, 0, 0.9f));
    // The only neighbour here is the end point at 1. In the intensity list 0.9 would have been
    // refused for index 0, since point 1 sits at 0.5.
    EXPECT_FALSE(isG2ODragAllowed(function, 0, 1.0f));

    // A lone point has no neighbours, so the whole range is open to it, both ends included.
    TransferFunction single;
    single.removeI2COControlPoint(0);
    ASSERT_EQ(single.getI2COControlPointCount(), 1u);
    EXPECT_TRUE(isI2CODragAllowed(single, 0, 0.0f));
    EXPECT_TRUE(isI2CODragAllowed(single, 0, 1.0f));
}

TEST(EditorLayout, HistogramBarFitsOrOverflows)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float value, maxValue, scale;
        bool overflows;
        float top;
    };
    // Height is value / maxValue * scale of the area's 200 pixels: 5 / 10 gives 100, so the top is
    // at 700 - 100 = 600. A ratio that is not a number compares false with everything, yet must
    // count as overflow and be drawn at full height.
    const Case cases[] = {
        {10.0f, 10.0f, 1.0f, false, 500.0f},        // exactly 1 fits at full height
        {10.0f, 10.0f, 1.0001f, true, 500.0f},      // just above 1 overflows
        {5.0f, 10.0f, 1.0f, false, 600.0f},
        {5.0f, 10.0f, 0.0f, false, 700.0f},         // scale 0: zero height
        {5.0f, 10.0f, nan, true, 500.0f},
        {0.0f, 0.0f, 1.0f, true, 500.0f},           // empty histogram: 0 / 0
    };
    for (const Case& c : cases) {
        HistogramBar bar = histogramBar(intensityArea(), 0, 128, c.value, c.maxValue, c.scale);
        EXPECT_EQ(bar.overflows, c.overflows) << c.value << "/" << c.maxValue << " x " << c.scale;
        EXPECT_FLOAT_EQ(bar.top, c.top) << c.value << "/" << c.maxValue << " x " << c.scale;
        EXPECT_FLOAT_EQ(bar.bottom, 700.0f);
    }
    // Bars touch: bin i spans 324 / 128 pixels from X + i * 324 / 128.
    HistogramBar last = histogramBar(gradientArea(), 127, 128, 1.0f, 2.0f, 1.0f);
    EXPECT_FLOAT_EQ(last.left, 414.0f + 127.0f * 324.0f / 128.0f);
    EXPECT_FLOAT_EQ(last.right, 738.0f);
}

TEST(EditorLayout, NewPointColourComesFromTheTable)
{
    EXPECT_EQ(colorTableIndex(0.0f, 1024), 0);
    EXPECT_EQ(colorTableIndex(0.5f, 1024), 512);
    EXPECT_EQ(colorTableIndex(0.99999f, 1024), 1023);
    // Position 1 would give index 1024, one past the end, so it is held to the last entry.
    EXPECT_EQ(colorTableIndex(1.0f, 1024), 1023);

    // Three floats per entry, red, green and blue; entries not set below stay 0.
    float table[1024 * 3] = {};
    table[3 * 512] = 0.5f;       // 127.5 truncates to 127
    table[3 * 512 + 1] = 0.999f; // 254.7 truncates to 254
    table[3 * 512 + 2] = 1.0f;
    table[3 * 1023] = 0.25f;
    EXPECT_EQ(colorFromTable(table, 0.5f, 1024), Color(127, 254, 255, 255));
    EXPECT_EQ(colorFromTable(table, 1.0f, 1024), Color(63, 0, 0, 255));

    // Entries past 0..1, left where the scan lags behind two close points,
    // are held to the byte range instead of wrapping around.
    table[3 * 100] = 1.5f;
    table[3 * 100 + 1] = -0.2f;
    table[3 * 100 + 2] = 1.001f;
    EXPECT_EQ(colorFromTable(table, 100.0f / 1024.0f, 1024), Color(255, 0, 255, 255));
}
