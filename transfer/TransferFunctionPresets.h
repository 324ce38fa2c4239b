#pragma once
// Built-in transfer functions to start from, written for 12-bit data
// (intensity = sample / 4095): CT as Hounsfield units + 1024, as the importer
// writes a CT scan from -1024 to 3071; MRI rescaled to its full range. Each
// preset is a table of control points; picking one replaces both lists of
// the transfer function as loading a tf file does.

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

struct TransferFunctionPreset {
    const char* name;
    std::vector<PresetIntensityPoint> intensityPoints;  // increasing intensity
    std::vector<PresetGradientPoint> gradientPoints;    // increasing gradient
};

// The presets in the order the "Preset" list shows them.
const std::vector<TransferFunctionPreset>& transferFunctionPresets();
// A transfer function holding exactly the preset's points (alpha 255).
TransferFunction makePresetTransferFunction(const TransferFunctionPreset& preset);
