// The built-in transfer functions: well-formed tables, and a built function
// that holds exactly the table's points.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "transfer/TransferFunctionPresets.h"

TEST(TransferFunctionPresets, NamesInListOrder)
{
    std::vector<std::string> names;
    for (const TransferFunctionPreset& preset : transferFunctionPresets())
        names.push_back(preset.name);
    EXPECT_EQ(names, (std::vector<std::string>{"CT bone", "CT skin and bone", "MRI head", "MIP grey ramp"}));
}

TEST(TransferFunctionPresets, BuiltFunctionHoldsExactlyThePoints)
{
    for (const TransferFunctionPreset& preset : transferFunctionPresets()) {
        SCOPED_TRACE(preset.name);
        // Strictly increasing positions inside [0, 1] from 0 to 1, opacities
        // inside [0, 1]: a duplicate would be refused and lose a point.
        ASSERT_GE(preset.intensityPoints.size(), 2u);
        EXPECT_EQ(preset.intensityPoints.front().intensity, 0.0f);
        EXPECT_EQ(preset.intensityPoints.back().intensity, 1.0f);
        for (size_t i = 0; i < preset.intensityPoints.size(); ++i) {
            EXPECT_GE(preset.intensityPoints[i].opacity, 0.0f);
            EXPECT_LE(preset.intensityPoints[i].opacity, 1.0f);
            if (i > 0) {
                EXPECT_LT(preset.intensityPoints[i - 1].intensity, preset.intensityPoints[i].intensity);
            }
        }
        EXPECT_EQ(preset.gradientPoints.front().gradient, 0.0f);
        EXPECT_EQ(preset.gradientPoints.back().gradient, 1.0f);

        const TransferFunction function = makePresetTransferFunction(preset);
        ASSERT_EQ(function.getI2COControlPointCount(), preset.intensityPoints.size());
        for (size_t i = 0; i < preset.intensityPoints.size(); ++i) {
            const TransferFunction::I2COControlPoint point = function.getI2COControlPoint(int(i));
            const PresetIntensityPoint& expected = preset.intensityPoints[i];
            EXPECT_EQ(point.getIntensity(), expected.intensity);
            EXPECT_EQ(point.getOpacity(), expected.opacity);
            EXPECT_EQ(point.getColor(), Color(expected.red, expected.green, expected.blue, (unsigned char)255));
        }
        ASSERT_EQ(function.getG2OControlPointCount(), preset.gradientPoints.size());
        for (size_t i = 0; i < preset.gradientPoints.size(); ++i) {
            EXPECT_EQ(function.getG2OControlPoint(int(i)).getGradient(), preset.gradientPoints[i].gradient);
            EXPECT_EQ(function.getG2OControlPoint(int(i)).getOpacity(), preset.gradientPoints[i].opacity);
        }
    }
}

// A preset whose first point is not at 0 still replaces the default points
// (0, 0) and (1, 1) entirely.
TEST(TransferFunctionPresets, DefaultPointsDoNotSurvive)
{
    const TransferFunctionPreset preset = {"narrow", {{0.3f, 0.2f, 1, 2, 3}, {0.6f, 0.9f, 4, 5, 6}}, {{0.5f, 0.7f}}};
    const TransferFunction function = makePresetTransferFunction(preset);
    ASSERT_EQ(function.getI2COControlPointCount(), 2u);
    EXPECT_EQ(function.getI2COControlPoint(0).getIntensity(), 0.3f);
    EXPECT_EQ(function.getI2COControlPoint(1).getIntensity(), 0.6f);
    ASSERT_EQ(function.getG2OControlPointCount(), 1u);
    EXPECT_EQ(function.getG2OControlPoint(0).getGradient(), 0.5f);
    EXPECT_EQ(function.getG2OControlPoint(0).getOpacity(), 0.7f);
}
