// The built-in transfer functions: well-formed tables, and a built function
// that holds exactly the table's points.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "transfer/TransferFunctionPresets.h"

// Compares the whole list at once, so a preset added, dropped, renamed or moved fails here. The
// order matters beyond this test: others in this suite fetch presets by position, such as index 0
// for the bone preset and index 3 for the MIP ramp.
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
        // Exact comparison is fine here, since 0 and 1 have exact float values. The size check
        // above must come first, because front and back need a list that is not empty.
        EXPECT_EQ(preset.intensityPoints.front().intensity, 0.0f);
        EXPECT_EQ(preset.intensityPoints.back().intensity, 1.0f);
        for (size_t i = 0; i < preset.intensityPoints.size(); ++i) {
            EXPECT_GE(preset.intensityPoints[i].opacity, 0.0f);
            EXPECT_LE(preset.intensityPoints[i].opacity, 1.0f);
            // The first point has no predecessor to compare with. The strict comparison also
            // rejects two points at the same position.
            if (i > 0) {
                EXPECT_LT(preset.intensityPoints[i - 1].intensity, preset.intensityPoints[i].intensity);
            }
        }
        EXPECT_EQ(preset.gradientPoints.front().gradient, 0.0f);
        EXPECT_EQ(preset.gradientPoints.back().gradient, 1.0f);

        const TransferFunction function = makePresetTransferFunction(preset);
        // A fatal check: the loop below reads the function by the preset's indices, so a shorter
        // function must end the test here. An equal count also rules out extra points that a
        // point-by-point comparison would not notice.
        ASSERT_EQ(function.getI2COControlPointCount(), preset.intensityPoints.size());
        for (size_t i = 0; i < preset.intensityPoints.size(); ++i) {
            const TransferFunction::I2COControlPoint point = function.getI2COControlPoint(int(i));
            const PresetIntensityPoint& expected = preset.intensityPoints[i];
            EXPECT_EQ(point.getIntensity(), expected.intensity);
            EXPECT_EQ(point.getOpacity(), expected.opacity);
            // Preset points carry only red, green and blue, so the expected colour supplies alpha
            // 255; opacity is compared separately.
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
    // Neither end of the range has a point, so a leftover default cannot pass as one of the
    // preset's own. If both defaults stayed, the intensity count would be 4 instead of 2.
    const TransferFunctionPreset preset = {"narrow", {{0.3f, 0.2f, 1, 2, 3}, {0.6f, 0.9f, 4, 5, 6}}, {{0.5f, 0.7f}}};
    const TransferFunction function = makePresetTransferFunction(preset);
    ASSERT_EQ(function.getI2COControlPointCount(), 2u);
    EXPECT_EQ(function.getI2COControlPoint(0).getIntensity(), 0.3f);
    EXPECT_EQ(function.getI2COControlPoint(1).getIntensity(), 0.6f);
    ASSERT_EQ(function.getG2OControlPointCount(), 1u);
    EXPECT_EQ(function.getG2OControlPoint(0).getGradient(), 0.5f);
    EXPECT_EQ(function.getG2OControlPoint(0).getOpacity(), 0.7f);
}

// Each preset carries the options it is made for: a lit maximum is speckle,
// so the MIP ramp turns the lights (and preshading) off and picks MIP.
TEST(TransferFunctionPresets, CarryTheirModeAndOptions)
{
    struct Expected {
        const char* name;
        PresetVolumeMode mode;
        bool lights;
        bool preshading;
        bool smoothSurfaces;
    };
    const Expected table[] = {
        {"CT bone", PresetVolumeMode::accumulate, true, true, true},
        {"CT skin and bone", PresetVolumeMode::accumulate, true, true, true},
        {"MRI head", PresetVolumeMode::accumulate, true, true, true},
        {"MIP grey ramp", PresetVolumeMode::mip, false, false, false},
    };
    for (const Expected& expected : table) {
        SCOPED_TRACE(expected.name);
        const TransferFunctionPreset* preset = findTransferFunctionPreset(expected.name);
        // Stops before the pointer is read: the lookup returns null for an unknown name, so a
        // renamed preset would otherwise crash the test.
        ASSERT_NE(preset, nullptr);
        EXPECT_EQ(preset->volumeMode, expected.mode);
        EXPECT_EQ(preset->lights, expected.lights);
        EXPECT_EQ(preset->preshading, expected.preshading);
        EXPECT_EQ(preset->smoothSurfaces, expected.smoothSurfaces);
    }
}

TEST(TransferFunctionPresets, FoundByNameIgnoringCase)
{
    const std::vector<TransferFunctionPreset>& presets = transferFunctionPresets();
    // Compares addresses, not contents: the lookup must return the element of the shared list
    // itself, so a pointer to a copy would fail.
    EXPECT_EQ(findTransferFunctionPreset("mip grey ramp"), &presets[3]);
    EXPECT_EQ(findTransferFunctionPreset("CT SKIN AND BONE"), &presets[1]);
    EXPECT_EQ(findTransferFunctionPreset("CT bone"), &presets[0]);
    // Only letter case is forgiven. A prefix, a trailing space, hyphens in place of spaces and the
    // empty string all count as unknown.
    for (const char* unknown : {"", "CT", "CT bone ", "MIP-grey-ramp"})
        EXPECT_EQ(findTransferFunctionPreset(unknown), nullptr) << unknown;
    EXPECT_EQ(transferFunctionPresetNames(), "\"CT bone\", \"CT skin and bone\", \"MRI head\", \"MIP grey ramp\"");
}

// The "Preset" list names a preset only while the points are exactly its own.
TEST(TransferFunctionPresets, HoldsPresetPointsOnlyUntilAnEdit)
{
    const TransferFunctionPreset& bone = transferFunctionPresets()[0];
    TransferFunction function = makePresetTransferFunction(bone);
    EXPECT_TRUE(holdsPresetPoints(function, bone));
    EXPECT_FALSE(holdsPresetPoints(function, transferFunctionPresets()[1]));
    EXPECT_FALSE(holdsPresetPoints(TransferFunction(), bone));

    // Each edit works on a fresh copy of the matching function, so every failure to match comes
    // from that one change.
    TransferFunction moved = function;
    const TransferFunction::I2COControlPoint second = moved.getI2COControlPoint(1);
    // Shifts the position by 0.01 and passes opacity and colour back unchanged, so the position
    // alone must break the match.
    moved.setI2COControlPoint(1, second.getIntensity() + 0.01f, second.getOpacity(), second.getColor());
    EXPECT_FALSE(holdsPresetPoints(moved, bone));

    TransferFunction recoloured = function;
    recoloured.setI2COControlPoint(1, second.getIntensity(), second.getOpacity(), Color((unsigned char)1, (unsigned char)2, (unsigned char)3, (unsigned char)255));
    EXPECT_FALSE(holdsPresetPoints(recoloured, bone));

    // The intensity points stay untouched here, so this passes only if the gradient points are
    // compared too.
    TransferFunction added = function;
    added.addG2OControlPoint(0.5f, 0.9f);
    EXPECT_FALSE(holdsPresetPoints(added, bone));
}

// The MIP preset starts above air: on a CT (intensity = (HU + 1024) / 4095)
// air and its noise up to about -610 HU take no opacity, so a saved
// maximum is transparent there; water and bone do.
TEST(TransferFunctionPresets, MipRampStartsAboveAir)
{
    const TransferFunctionPreset* preset = findTransferFunctionPreset("MIP grey ramp");
    ASSERT_NE(preset, nullptr);
    const auto opacity = makePresetTransferFunction(*preset).createOpacityTable();
    // Maps HU to a table index from 0 to 1023, cutting the fraction: -1024 gives 0, -700 gives 324
    // / 4095 * 1023 = 80.9, so 80, and 0 HU gives 255. Values outside -1024 to 3071 would index
    // past the table.
    const auto entry = [](double hu) { return int((hu + 1024.0) / 4095.0 * 1023.0); };
    // Exactly zero is required, not merely small, because any opacity left in air would show in
    // the saved maximum.
    for (const double hu : {-1024.0, -1000.0, -900.0, -700.0})
        EXPECT_EQ(opacity[entry(hu)], 0.0f) << hu << " HU";
    for (const double hu : {0.0, 400.0, 1500.0})
        EXPECT_GT(opacity[entry(hu)], 0.0f) << hu << " HU";
}
