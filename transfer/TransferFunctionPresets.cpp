// The preset tables. Intensities are fractions of 4095: 0.25 is water
// (0 HU), 0.35 to 0.45 spongy bone and enamel-free soft structures, 0.5 and
// up dense bone (1000 HU and more). Gradient points weight flat regions down
// so surfaces stand out, but never to zero, so thick bone keeps its body.

#include "transfer/TransferFunctionPresets.h"

#include <cctype>

const std::vector<TransferFunctionPreset>& transferFunctionPresets()
{
    static const std::vector<TransferFunctionPreset> presets = {
        {"CT bone",
         {{0.0f, 0.0f, 0, 0, 0},
          {0.42f, 0.0f, 150, 90, 60},
          {0.52f, 0.35f, 220, 190, 150},
          {0.7f, 0.85f, 250, 240, 220},
          {1.0f, 1.0f, 255, 255, 255}},
         {{0.0f, 0.3f}, {0.04f, 0.8f}, {1.0f, 1.0f}}},
        {"CT skin and bone",
         {{0.0f, 0.0f, 0, 0, 0},
          {0.12f, 0.0f, 120, 60, 40},
          {0.2f, 0.14f, 215, 140, 110},
          {0.33f, 0.16f, 235, 170, 140},
          {0.42f, 0.0f, 200, 150, 120},
          {0.52f, 0.45f, 235, 215, 185},
          {0.75f, 0.9f, 255, 250, 235},
          {1.0f, 1.0f, 255, 255, 255}},
         {{0.0f, 0.08f}, {0.04f, 0.9f}, {1.0f, 1.0f}}},
        {"MRI head",
         {{0.0f, 0.0f, 0, 0, 0},
          {0.08f, 0.0f, 80, 30, 20},
          {0.2f, 0.12f, 190, 110, 80},
          {0.4f, 0.3f, 235, 190, 150},
          {0.7f, 0.55f, 250, 235, 210},
          {1.0f, 0.7f, 255, 255, 255}},
         {{0.0f, 0.4f}, {0.05f, 0.9f}, {1.0f, 1.0f}}},
        // Starts above air (0.1 is about -610 HU): air and its noise, and
        // the padding outside a CT's field of view, have no opacity, so a
        // saved maximum is transparent there instead of a black disc.
        {"MIP grey ramp",
         {{0.0f, 0.0f, 0, 0, 0}, {0.1f, 0.0f, 26, 26, 26}, {1.0f, 1.0f, 255, 255, 255}},
         {{0.0f, 1.0f}, {1.0f, 1.0f}},
         // A lit maximum is speckle: the brightest sample's shading depends
         // on its gradient, which flips from voxel to voxel.
         PresetVolumeMode::mip,
         false,
         false,
         // A maximum shows no surface to smooth; its passes would only cost.
         false},
    };
    return presets;
}

TransferFunction makePresetTransferFunction(const TransferFunctionPreset& preset)
{
    // A list never drops below one point: keep the first default point,
    // turn it into the preset's first point, then add the rest.
    TransferFunction function;
    // The default point at 1.0 has to go before the preset's points are added, or it would block
    // the preset's own point there: "MRI head" would end at opacity 1.0 instead of 0.7. The loop
    // must stop at one, because a further removal is refused and the count would never fall.
    while (function.getI2COControlPointCount() > 1)
        function.removeI2COControlPoint(int(function.getI2COControlPointCount()) - 1);
    while (function.getG2OControlPointCount() > 1)
        function.removeG2OControlPoint(int(function.getG2OControlPointCount()) - 1);
    for (size_t i = 0; i < preset.intensityPoints.size(); ++i) {
        const PresetIntensityPoint& p = preset.intensityPoints[i];
        const Color color(p.red, p.green, p.blue, static_cast<unsigned char>(255));
        // The first point overwrites the remaining default at position 0. Adding it would be
        // refused as a duplicate, and a gradient point such as (0, 0.3) would be lost to the
        // default opacity 0.
        if (i == 0)
            function.setI2COControlPoint(0, p.intensity, p.opacity, color);
        else
            function.addI2COControlPoint(p.intensity, p.opacity, color);
    }
    for (size_t i = 0; i < preset.gradientPoints.size(); ++i) {
        const PresetGradientPoint& p = preset.gradientPoints[i];
        if (i == 0)
            function.setG2OControlPoint(0, p.gradient, p.opacity);
        else
            function.addG2OControlPoint(p.gradient, p.opacity);
    }
    return function;
}

static bool equalIgnoringCase(const std::string& a, const std::string& b)
{
    // Equal lengths make the shared index valid for both strings and rule out a match on a mere
    // prefix.
    if (a.size() != b.size())
        return false;
    // The cast to unsigned char is needed because tolower is undefined for negative values other
    // than EOF, which a plain char can hold.
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// The whole name must match apart from case: "ct BONE" finds the first preset, "bone" finds none
// and gives null. The pointer leads into the static table, so the caller must not delete it.
const TransferFunctionPreset* findTransferFunctionPreset(const std::string& name)
{
    for (const TransferFunctionPreset& preset : transferFunctionPresets())
        if (equalIgnoringCase(name, preset.name))
            return &preset;
    return nullptr;
}

std::string transferFunctionPresetNames()
{
    std::string names;
    // Only the first name goes in without a leading comma, giving "CT bone", "CT skin and bone"
    // and so on, with the quotes included.
    for (const TransferFunctionPreset& preset : transferFunctionPresets())
        names += (names.empty() ? "\"" : ", \"") + std::string(preset.name) + "\"";
    return names;
}

// Compares points only; a preset's volume mode and flags play no part in the answer.
bool holdsPresetPoints(const TransferFunction& function, const TransferFunctionPreset& preset)
{
    // The counts must agree first, since the loops below use the preset's indices on the
    // function's lists and the getters do not check them.
    if (function.getI2COControlPointCount() != preset.intensityPoints.size() ||
        function.getG2OControlPointCount() != preset.gradientPoints.size())
        return false;
    for (size_t i = 0; i < preset.intensityPoints.size(); ++i) {
        const TransferFunction::I2COControlPoint point = function.getI2COControlPoint(int(i));
        const PresetIntensityPoint& p = preset.intensityPoints[i];
        // Exact float comparison works because the lists store positions and opacities unrounded,
        // so a freshly built preset matches, while the smallest edit to a point ends the match.
        if (point.getIntensity() != p.intensity || point.getOpacity() != p.opacity ||
            !(point.getColor() == Color(p.red, p.green, p.blue, static_cast<unsigned char>(255))))
            return false;
    }
    for (size_t i = 0; i < preset.gradientPoints.size(); ++i) {
        const TransferFunction::G2OControlPoint point = function.getG2OControlPoint(int(i));
        if (point.getGradient() != preset.gradientPoints[i].gradient ||
            point.getOpacity() != preset.gradientPoints[i].opacity)
            return false;
    }
    return true;
}
