// Applying a preset: its points, then its options, each through its control.

#include "app/PresetChoice.h"

#include <iostream>
#include <vector>

#include "state/AppState.h"
#include "app/Display.h"
#include "app/ViewChoice.h"
#include "render/LightDirection.h"
#include "controls/Controls.h"
#include "transfer/TransferFunctionPresets.h"
#include "views/TransferTextures.h"

// Accumulate leaves the switch and shares the final return, which also catches a value outside the
// enumeration.
static int renderModeOf(PresetVolumeMode mode)
{
    switch (mode) {
    case PresetVolumeMode::mip: return renderModeMip;
    case PresetVolumeMode::average: return renderModeAverage;
    case PresetVolumeMode::accumulate: break;
    }
    return renderModeAccumulate;
}

// Without a box, live is written directly, so a preset also applies when the panel has no such
// control.
static void setOption(Control* box, int& live, bool on)
{
    if (box != nullptr)
        box->set_int_val(on ? 1 : 0);
    else
        live = on ? 1 : 0;
}

// A preset lights the scan from the viewer: the light follows the camera,
// as a key light from the upper left (presetKeyLightVector) with the fill
// from the eye ("Fill light"), so every standard view and every turn is lit
// from the front and shows its relief. Unticking "Light follows camera"
// fixes the light to the volume again; unticking "Fill light" gives the one
// light with the even ambient term.
static void placeLightWithCamera()
{
    setOption(lightFollowsCameraBox, lightFollowsCamera, true);
    setOption(enableFillLightBox, enableFillLight, true);
    float rotation[16];
    rotationTurning(lightVector ? *lightVector : startLightVector(), presetKeyLightVector(), rotation);
    for (int i = 0; i < 16; ++i)
        lightRot[i] = rotation[i];
    if (lightRotControl != nullptr)
        lightRotControl->set_float_array_val(rotation);
}

void addPresetList(Control* rollout)
{
    presetListBox = addListBox(rollout, "Preset", &selectedPreset, -1, onPresetSelected);
    presetListBox->add_item(-1, "(pick one)");
    // Item ids are the preset indexes, so selectedPreset can index transferFunctionPresets()
    // directly.
    for (size_t i = 0; i < transferFunctionPresets().size(); ++i)
        presetListBox->add_item(int(i), transferFunctionPresets()[i].name);
}

void onPresetSelected(int id)
{
    const std::vector<TransferFunctionPreset>& presets = transferFunctionPresets();
    if (selectedPreset < 0 || selectedPreset >= int(presets.size()))
        return;
    const TransferFunctionPreset& preset = presets[size_t(selectedPreset)];
    // "custom" is an item only while the points are the user's own.
    if (presetListBox != nullptr)
        presetListBox->delete_item(presetListCustom);
    transferFunction = makePresetTransferFunction(preset);
    updateTransferFunctionTables();
    setOption(enableLightBox, enableLight, preset.lights);
    setOption(enablePreshadingBox, enablePreshading, preset.preshading);
    setOption(enableSmoothSurfacesBox, enableSmoothSurfaces, preset.smoothSurfaces);
    placeLightWithCamera();
    const int mode = renderModeOf(preset.volumeMode);
    if (renderMode != mode) {
        if (renderModeGroup != nullptr)
            renderModeGroup->set_int_val(mode);
        else
            renderMode = mode;
        onRenderModeChanged(0);
    }
    // The scan's visible part under the new tables, framed.
    frameScan();
    // The last image was cast with the old tables and options. Without
    // "Live" the window shows the wire frame until a render: say so.
    showPreviewOverlay = true;
    std::cout << "- Preset \"" << preset.name << "\""
              << (liveView != 0 || liveAtStart || scriptedRun ? "" : ": press \"Render Volume\" (or r in the render window) to cast it") << std::endl;
    displayCallback();
}

void choosePreset(int index)
{
    if (presetListBox != nullptr)
        presetListBox->set_int_val(index);
    else
        selectedPreset = index;
    // Reads selectedPreset, so the choice has to be stored first.
    onPresetSelected(0);
}
