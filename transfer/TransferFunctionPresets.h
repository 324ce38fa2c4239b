#pragma once
// Built-in transfer functions to start from, written for 12-bit data
// (intensity = sample / 4095): CT as Hounsfield units + 1024, as the importer
// writes a CT scan from -1024 to 3071; MRI rescaled to its full range. Each
// preset is a table of control points and the options it is made for (the
// volume mode, lights, preshading, smooth surfaces); picking one replaces both lists of the
// transfer function as loading a tf file does and sets those options.

#include <string>
#include <vector>

#include "transfer/TransferFunction.h"

struct PresetIntensityPoint {
    float intensity;
    float opacity;
    unsigned char red, green, blue;
};

struct PresetGradientPoint {
    float gradient;
    float opacity;
};

// The ray-cast mode a preset is made for, in the order of the "Render"
// group's volume modes.
enum class PresetVolumeMode { accumulate, mip, average };

struct TransferFunctionPreset {
    const char* name;
    std::vector<PresetIntensityPoint> intensityPoints;  // increasing intensity
    std::vector<PresetGradientPoint> gradientPoints;    // increasing gradient
    PresetVolumeMode volumeMode = PresetVolumeMode::accumulate;
    bool lights = true;      // "Enable lights"
    bool preshading = true;  // "Enable preshading"
    bool smoothSurfaces = true;  // "Smooth surfaces"
};

// The presets in the order the "Preset" list shows them.
const std::vector<TransferFunctionPreset>& transferFunctionPresets();
// The preset whose name equals name ignoring ASCII case, or null.
const TransferFunctionPreset* findTransferFunctionPreset(const std::string& name);
// The names in list order, quoted and separated by ", " (for messages).
std::string transferFunctionPresetNames();
// True when function holds exactly the preset's points (positions,
// opacities, colours with alpha 255), in the same order.
bool holdsPresetPoints(const TransferFunction& function, const TransferFunctionPreset& preset);
// A transfer function holding exactly the preset's points (alpha 255).
TransferFunction makePresetTransferFunction(const TransferFunctionPreset& preset);
