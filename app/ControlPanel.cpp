// The control window's tree of controls, built once at start-up.

#include "app/ControlPanel.h"

#include <string>

#include "state/AppState.h"
#include "app/DataSetSwitch.h"
#include "app/Display.h"
#include "app/ImageSavePath.h"
#include "app/ImageSaving.h"
#include "app/LiveView.h"
#include "app/PresetChoice.h"
#include "app/StatusLine.h"
#include "app/ViewChoice.h"
#include "app/ViewReset.h"
#include "controls/Controls.h"
#include "views/SliceRenderer.h"
#include "views/SettingsCommands.h"
#include "views/TransferTextures.h"

// Builds the data-set choice. onVolumeFileChanged uses the selected index to look up volumeFiles,
// so volumeNames has to keep the same order as that list. The group's handle is kept because
// restoreVolumeSelection needs it to move the selection back after a refused load.
static void addVolumeFileGroup(Control* root)
{
    Control* panel = addPanel(root, "Volume File", true);
    Control* group = addRadioGroup(panel, &volumeIndex, -1, onVolumeFileChanged);
    volumeFileGroup = group;
    // Stops at the shorter of the two lists, so a button never stands for an entry that lacks a
    // name or a file.
    for (size_t i = 0; i < volumeFiles.size() && i < volumeNames.size(); ++i)
        addRadioButton(group, volumeNames[i]);
}

static void addRenderGroup(Control* root)
{
    Control* panel = addPanel(root, "Render", true);
    Control* group = addRadioGroup(panel, &renderMode, -1, onRenderModeChanged);
    renderModeGroup = group;
    // displayCallback sorts renderMode into slice and volume modes through isSliceMode and
    // isVolumeMode, so moving or inserting an entry here has to go together with those checks.
    const char* const modes[] = {"Slice X",  "Slice Y", "Slice Z", "Volume (accumulate)", "Volume (MIP)",
                                 "Volume (average)"};
    for (const char* mode : modes)
        addRadioButton(group, mode);
}

// No variable is bound to the bar (nullptr), so the slice position lives in the control itself and
// is reached through the returned handle. Positions count from 1 up to and including size.
static Control* addSliceBar(Control* panel, const std::string& label, int size)
{
    Control* bar = addIntScrollBar(panel, label, nullptr, -1, onSliceChanged);
    bar->set_int_limits(1, size);
    // Integer division: a size of 277 opens on slice 138. recentreSliceBar uses the same rule
    // after a switch of data set.
    bar->set_int_val(size / 2);
    bar->set_speed(1.0f);
    return bar;
}

// The limits come from the volume as it is at this moment. A later switch does not rebuild the
// bars; onVolumeFileChanged refits them through the three handles stored here.
static void addSlicingGroup(Control* root)
{
    Control* panel = addPanel(root, "Slicing", true);
    xSliceBar = addSliceBar(panel, "X Slice", volume.getWidth());
    ySliceBar = addSliceBar(panel, "Y Slice", volume.getHeight());
    zSliceBar = addSliceBar(panel, "Z Slice", volume.getDepth());
}

static void addTransferFunctionRollout(Control* panel)
{
    Control* rollout = addRollout(panel, "Transfer Function", true);
    addCheckBox(rollout, "Preview", &previewEnabled, -1, nullptr);
    addStaticText(rollout, "Histogram scale:");
    histogramScaleBar = addFloatScrollBar(rollout, "Scale Histogram", &histogramScale, -1, nullptr);
    // The upper limit depends on the loaded volume. If the largest bin over the average bin is
    // 5000 / 40 = 125 for intensity and 3000 / 50 = 60 for the gradient, the bar runs from 1 to
    // 125. onVolumeFileChanged sets the limit again after each successful load.
    histogramScaleBar->set_int_limits(1, histogramScaleLimit());
    histogramScaleBar->set_float_val(1.0f);
    histogramScaleBar->set_speed(1.0f);
    addCheckBox(rollout, "Log Histogram", &logHistogram, -1, onHistogramModeChanged);
    addPresetList(rollout);
}

// Rotation and zoom are bound to camRot and camZoom, but the translation has no variable behind
// it. Its handle is therefore the one place to read the shift from, which is what keepCamera does
// when a data set is left.
static void addCameraRollout(Control* panel)
{
    Control* rollout = addRollout(panel, "Camera", true);
    camRotControl = addRotation(rollout, "Rotation", camRot, 0, onCameraRotationChanged);
    camRotControl->set_spin(1.0f);
    addColumn(rollout, false);
    camTransControl = addTranslation(rollout, "Translation", TranslationAxes::XY, nullptr, -1, onViewChanged);
    camTransControl->set_speed(0.01f);
    addColumn(rollout, false);
    // Zoom has a callback of its own because onZoomChanged must first clamp camZoom and, in a
    // volume mode, set the projection again before it redraws.
    camZoomControl = addTranslation(rollout, "Zoom", TranslationAxes::Z, &camZoom, 0, onZoomChanged);
    camZoomControl->set_speed(0.01f);
    addButton(rollout, "Reset Camera", -1, onResetCamera);
    // Beside "Reset Camera", so the panel below keeps its place.
    addButton(rollout, "Frame Scan", -1, onFrameScan)->sameLine = true;
    addViewList(rollout);
}

// These controls share onViewChanged, which turns on the preview overlay and redraws without
// setting renderRequested. The two stored check box handles and the rotation handle let other code
// update the controls; restoreCamera does so for the rotation.
static void addLightRollout(Control* panel)
{
    Control* rollout = addRollout(panel, "Light", false);
    lightRotControl = addRotation(rollout, "Rotation", lightRot, 0, onViewChanged);
    lightRotControl->set_spin(1.0f);
    addButton(rollout, "Reset Light", -1, onResetLight);
    lightFollowsCameraBox =
        addCheckBox(rollout, "Light follows camera", &lightFollowsCamera, -1, onLightFollowsCameraChanged);
    addFloatSpinner(rollout, "Ambient", &ambientTerm, -1, onViewChanged)->set_float_limits(0.0f, 1.0f);
    enableFillLightBox = addCheckBox(rollout, "Fill light", &enableFillLight, -1, onViewChanged);
}

// Makes one end of a clipping range. The bar is set to value explicitly, so its starting position
// does not depend on what live held before.
static Control* addClipBar(Control* rollout, const std::string& label, float* live, float value)
{
    Control* bar = addFloatScrollBar(rollout, label, live, -1, onViewChanged);
    bar->set_float_limits(0.0f, 1.0f);
    bar->set_float_val(value);
    bar->set_speed(0.01f);
    return bar;
}

// Each axis gets a lower bar at 0 and an upper bar at 1, so the panel opens with the full range
// selected on all three axes.
static void addClippingRollout(Control* panel)
{
    Control* rollout = addRollout(panel, "Clipping", false);
    addStaticText(rollout, "X Clipping");
    clipXMinBar = addClipBar(rollout, "X Clip", &clipXMin, 0.0f);
    clipXMaxBar = addClipBar(rollout, "X Clip", &clipXMax, 1.0f);
    addStaticText(rollout, "Y Clipping");
    clipYMinBar = addClipBar(rollout, "Y Clip", &clipYMin, 0.0f);
    clipYMaxBar = addClipBar(rollout, "Y Clip", &clipYMax, 1.0f);
    addStaticText(rollout, "Z Clipping");
    clipZMinBar = addClipBar(rollout, "Z Clip", &clipZMin, 0.0f);
    clipZMaxBar = addClipBar(rollout, "Z Clip", &clipZMax, 1.0f);
}

// Most options here only write their variable: they pass no callback, so a change does not itself
// call displayCallback. "Live" and the picture size list are the exceptions, each with a callback
// that acts on the new choice.
static void addOptionsRollout(Control* panel)
{
    Control* rollout = addRollout(panel, "Options", false);
    enableLightBox = addCheckBox(rollout, "Enable lights", &enableLight, -1, nullptr);
    enableAdaptStepSizeBox = addCheckBox(rollout, "Enable adaptive step size", &enableAdaptStepSize, -1, nullptr);
    enableTrilinInterpolBox =
        addCheckBox(rollout, "Enable trilinear interpolation", &enableTrilinInterpol, -1, nullptr);
    enablePreshadingBox = addCheckBox(rollout, "Enable preshading", &enablePreshading, -1, nullptr);
    enableProgressRefineBox =
        addCheckBox(rollout, "Enable progressive refinement", &enableProgressRefine, -1, nullptr);
    enablePreciseRaysBox = addCheckBox(rollout, "Precise rays", &enablePreciseRays, -1, nullptr);
    enableSmoothSurfacesBox = addCheckBox(rollout, "Smooth surfaces", &enableSmoothSurfaces, -1, nullptr);
    stepSizeSpinner = addFloatSpinner(rollout, "Step size", &stepSize, -1, nullptr);
    // The lower limit keeps the step above 0.
    stepSizeSpinner->set_float_limits(0.01f, 10.0f);
    liveViewBox = addCheckBox(rollout, "Live", &liveView, -1, onLiveViewChanged);
    addImageSizeList(rollout);
}

static void addSaveLoadRollout(Control* panel)
{
    Control* rollout = addRollout(panel, "Save/Load", false);
    addCheckBox(rollout, "Load/Save Transferfunction", &loadSaveTransferFunction, -1, nullptr);
    addCheckBox(rollout, "Load/Save Camera", &loadSaveCamera, -1, nullptr);
    addCheckBox(rollout, "Load/Save Light", &loadSaveLight, -1, nullptr);
    addCheckBox(rollout, "Load/Save Clipping", &loadSaveClipping, -1, nullptr);
    addCheckBox(rollout, "Load/Save Options", &loadSaveOptions, -1, nullptr);
    settingsListBox = addListBox(rollout, "File", &selectedSettingsEntry, -1, onSettingsEntrySelected);
    // The call does not pass the list box, so settingsListBox has to be assigned before it.
    fillSettingsListBox();
    addButton(rollout, "Load from file", -1, onLoadSettings);
    settingsNameText = addTextField(rollout, "Name", &settingsName, -1, nullptr);
    addButton(rollout, "Save to file", -1, onSaveSettings);
}

// Call it once, after the data-set lists are filled and a volume is loaded, because the buttons,
// slice limits and histogram limit are taken from them. A second call would add a second set of
// controls and overwrite the stored handles.
void buildControlPanel(Control* root)
{
    addVolumeFileGroup(root);
    addRenderGroup(root);
    addSlicingGroup(root);

    Control* panel = addPanel(root, "Volume Rendering", true);
    addTransferFunctionRollout(panel);
    addCameraRollout(panel);
    addLightRollout(panel);
    addClippingRollout(panel);
    addOptionsRollout(panel);
    addSaveLoadRollout(panel);
    addButton(panel, "Render Volume", -1, onRenderVolume);
    addSaveImageRow(panel);
    addStatusLine(root);
}

// The editor is redrawn only if displayCallback gets as far as drawing it: the program must be in
// its running phase and "Preview" switched on.
void onHistogramModeChanged(int id)
{
    displayCallback();
}
