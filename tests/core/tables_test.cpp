#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "RayFixtures.h"
#include "TestFiles.h"
#include "render/CastRay.h"
#include "transfer/ControlPointTable.h"
#include "transfer/TransferFunction.h"

namespace {

const int size = 1024;

// A transfer function whose intensity list holds exactly the given points:
// the defaults shrink to one point parked far left, which goes last.
TransferFunction withI2CO(std::initializer_list<TransferFunction::I2COControlPoint> points)
{
    TransferFunction tf;
    tf.removeI2COControlPoint(0);
    tf.setI2COControlPoint(0, -100.0f, 0.0f, Color(0, 0, 0, 255));
    for (const auto& point : points)
        tf.addI2COControlPoint(point.getIntensity(), point.getOpacity(), point.getColor());
    tf.removeI2COControlPoint(0);
    return tf;
}

TransferFunction::I2COControlPoint grey(float position, float opacity)
{
    return TransferFunction::I2COControlPoint(position, opacity, Color(0, 0, 0, 255));
}

} // namespace

TEST(TableBuilders, DefaultFunctionGivesRamps)
{
    TransferFunction tf;
    auto opacity = tf.createOpacityTable();
    auto color = tf.createColorTable();
    auto gradient = tf.createGradientOpacityTable();
    for (int j = 0; j < size; ++j) {
        float x = float(double(j) / 1023.0);
        EXPECT_FLOAT_EQ(opacity[j], x) << j;
        EXPECT_FLOAT_EQ(gradient[j], x) << j;
        EXPECT_FLOAT_EQ(color[3 * j], x) << j;
        EXPECT_EQ(color[3 * j], color[3 * j + 1]);
        EXPECT_EQ(color[3 * j], color[3 * j + 2]);
    }
    EXPECT_EQ(opacity[0], 0.0f);
    EXPECT_EQ(opacity[1023], 1.0f);
    EXPECT_EQ(color[3 * 1023], 1.0f);
}

TEST(TableBuilders, PlateauAfterTheMiddlePoint)
{
    TransferFunction tf = withI2CO({grey(0.0f, 0.0f), grey(0.5f, 1.0f), grey(1.0f, 1.0f)});
    auto opacity = tf.createOpacityTable();
    EXPECT_NEAR(opacity[511], 2.0 * 511.0 / 1023.0, 1e-6);
    for (int j = 512; j < size; ++j)
        EXPECT_FLOAT_EQ(opacity[j], 1.0f) << j;
}

TEST(TableBuilders, EndValuesHoldOutsideThePoints)
{
    struct Case {
        const char* name;
        TransferFunction tf;
        float before;     // expected below the first point
        float after;      // expected from the last point on
        float firstPoint;
        float lastPoint;
    };
    Case cases[] = {
        {"single", withI2CO({grey(0.4f, 0.6f)}), 0.6f, 0.6f, 0.4f, 0.4f},
        {"inner", withI2CO({grey(0.25f, 0.2f), grey(0.75f, 0.8f)}), 0.2f, 0.8f, 0.25f, 0.75f},
    };
    for (Case& c : cases) {
        auto opacity = c.tf.createOpacityTable();
        for (int j = 0; j < size; ++j) {
            float x = float(double(j) / 1023.0);
            if (x < c.firstPoint)
                EXPECT_EQ(opacity[j], c.before) << c.name << " " << j;
            else if (x >= c.lastPoint)
                EXPECT_EQ(opacity[j], c.after) << c.name << " " << j;
            else
                EXPECT_GT(opacity[j], c.before) << c.name << " " << j;
        }
    }
}

TEST(TableBuilders, RedToBlueColours)
{
    TransferFunction tf = withI2CO({TransferFunction::I2COControlPoint(0.0f, 0.0f, Color(255, 0, 0, 255)),
                                    TransferFunction::I2COControlPoint(1.0f, 1.0f, Color(0, 0, 255, 0))});
    auto color = tf.createColorTable();
    for (int j = 0; j < size; ++j) {
        float x = float(double(j) / 1023.0);
        EXPECT_NEAR(color[3 * j], 1.0f - x, 1e-6) << j;
        EXPECT_EQ(color[3 * j + 1], 0.0f) << j;
        EXPECT_NEAR(color[3 * j + 2], x, 1e-6) << j;
    }
    EXPECT_EQ(color[0], 1.0f);
    EXPECT_EQ(color[3 * 1023 + 2], 1.0f);
}

// Two points within one table step: entry 512 passes only the first of them
// and extends the line through both beyond the second (about 2.0 before the
// clamp); the entry is held at 1. Entry 513 catches up.
TEST(TableBuilders, ScanLagsBehindPointsCloserThanOneStep)
{
    const float p1 = 0.5001f;
    const float p2 = 0.5003f;
    TransferFunction tf = withI2CO({grey(0.0f, 0.0f), grey(p1, 0.0f), grey(p2, 1.0f), grey(1.0f, 1.0f)});
    auto opacity = tf.createOpacityTable();
    float x512 = float(512.0 / 1023.0);
    ASSERT_GT(x512, p2);
    EXPECT_EQ(opacity[511], 0.0f);
    ASSERT_GT((x512 - p1) / (p2 - p1), 1.5f);
    EXPECT_EQ(opacity[512], 1.0f);
    EXPECT_FLOAT_EQ(opacity[513], 1.0f);
}

// Whatever the points, every entry of the three tables lies in [0, 1]: two
// points 0.00001 apart make the scan extrapolate far outside (about 48.8 and
// -47.8 before the clamp), and a tf file may carry opacities above 1 and
// below 0. The points themselves stay as given. A render through such tables
// in every mode stays inside the tables and gives the saturated colours.
TEST(TableBuilders, EntriesStayInsideZeroToOneWhateverThePoints)
{
    TempDir dir;
    const std::string path = dir.file("wild.tf");
    {
        std::ofstream out(path);
        out << "I2CO;0;0;0;0;0;255\nI2CO;0.3;-0.75;255;0;0;255\nI2CO;0.6;2.5;0;255;0;255\nI2CO;1;1;255;255;255;255\n"
               "G2O;0;1.75\nG2O;0.5;-3\nG2O;1;1\n";
    }
    TransferFunction fromFile;
    fromFile.loadFromFile(path.c_str());
    ASSERT_EQ(fromFile.getI2COControlPointCount(), 4u);
    EXPECT_EQ(fromFile.getI2COControlPoint(2).getOpacity(), 2.5f);
    EXPECT_EQ(fromFile.getG2OControlPoint(1).getOpacity(), -3.0f);

    TransferFunction close = withI2CO({TransferFunction::I2COControlPoint(0.0f, 0.0f, Color(0, 0, 0, 255)),
                                       TransferFunction::I2COControlPoint(0.5f, 0.0f, Color(0, 0, 0, 255)),
                                       TransferFunction::I2COControlPoint(0.50001f, 1.0f, Color(255, 255, 255, 255)),
                                       TransferFunction::I2COControlPoint(1.0f, 1.0f, Color(255, 255, 255, 255))});
    EXPECT_EQ(close.getI2COControlPoint(2).getIntensity(), 0.50001f);

    for (const TransferFunction* tf : {&fromFile, &close}) {
        auto opacity = tf->createOpacityTable();
        auto color = tf->createColorTable();
        auto gradient = tf->createGradientOpacityTable();
        for (int j = 0; j < size; ++j) {
            EXPECT_TRUE(opacity[j] >= 0.0f && opacity[j] <= 1.0f) << j << " " << opacity[j];
            EXPECT_TRUE(gradient[j] >= 0.0f && gradient[j] <= 1.0f) << j << " " << gradient[j];
            for (int c = 0; c < 3; ++c)
                EXPECT_TRUE(color[3 * j + c] >= 0.0f && color[3 * j + c] <= 1.0f) << j << " " << color[3 * j + c];
        }
        // Render a ray through a ramp with these tables in every mode.
        TestVolume volume(64, 1, 1);
        for (int x = 0; x < 64; ++x)
            volume.at(x, 0, 0) = float(x) / 63.0f;
        for (size_t i = 0; i < volume.magnitudes.size(); ++i)
            volume.magnitudes[i] = float(i % 7) / 6.0f;
        RayTables tables;
        tables.opacity = opacity.get();
        tables.color = color.get();
        tables.gradientOpacity = gradient.get();
        const unsigned char entry[3] = {0, 0, 0}, exit[3] = {255, 0, 0};
        for (int mode = renderModeAccumulate; mode <= renderModeAverage; ++mode)
            for (bool preshading : {false, true})
                for (bool trilinear : {false, true}) {
                    RayOptions o;
                    o.renderMode = RenderMode(mode);
                    o.preshading = preshading;
                    o.trilinear = trilinear;
                    o.stepSize = 0.5f;
                    RayFrame frame = makeRayFrame(volume.view(), tables, o, Vector3(1, 0, 0));
                    RayColor c = castRay(frame, entry, exit);
                    // The ray ends in white material: no mode gives black.
                    EXPECT_GT(c.r + c.g + c.b, 0) << mode << preshading << trilinear;
                }
    }
}
