/*
 * Builds, on first use, one table that ties each settings key to the variable, control and ray
 * option it belongs to. Small row builders fill in just the fields their kind needs and leave the
 * rest null. Rows store addresses and never values, so a reader of the table gets the current
 * state and a writer changes the globals themselves.
 */
#include "state/SettingsTable.h"

#include "controls/Controls.h"
#include "state/AppState.h"

namespace {

// The handle is taken by reference so that its own address can be stored; copying the pointer
// would freeze the null it may hold before the panel is built.
SettingRow flagRow(const char* key, int& variable, Control*& control, bool RayOptions::*frameFlag = nullptr)
{
    SettingRow row{key, SettingKind::flag};
    row.flag = &variable;
    row.control = &control;
    row.frameFlag = frameFlag;
    return row;
}

SettingRow numberRow(const char* key, float& variable, Control*& control, float RayOptions::*frameNumber = nullptr)
{
    SettingRow row{key, SettingKind::number};
    row.number = &variable;
    row.control = &control;
    row.frameNumber = frameNumber;
    return row;
}

// A number shown by the control bound to it, which needs no handle.
SettingRow numberRow(const char* key, float& variable, float RayOptions::*frameNumber = nullptr)
{
    // With no handle set, settingControl has to find the control through the variable's address.
    SettingRow row{key, SettingKind::number};
    row.number = &variable;
    row.frameNumber = frameNumber;
    return row;
}

SettingRow matrixRow(const char* key, float* variable, Control*& control)
{
    // number points at the first of 16 floats. No ray option is tied to it, since rotations reach
    // the frame through its camera and light inputs.
    SettingRow row{key, SettingKind::matrix};
    row.number = variable;
    row.control = &control;
    return row;
}

SettingRow cameraRow(const char* key, SettingKind kind, float* variable, Control*& control)
{
    SettingRow row{key, kind};
    // Null for the two translation rows, so code must look at the kind before it reads through
    // number.
    row.number = variable;
    row.control = &control;
    return row;
}

std::vector<SettingGroup> makeSettingGroups()
{
    // The order of groups and rows is the order of the files and of the keys in them, so moving a
    // row changes what a save writes.
    return {
        {"camera",
         &loadSaveCamera,
         {cameraRow("CamZoom", SettingKind::zoom, &camZoom, camZoomControl),
          cameraRow("CamTransX", SettingKind::translationX, nullptr, camTransControl),
          cameraRow("CamTransY", SettingKind::translationY, nullptr, camTransControl),
          matrixRow("CamRot", camRot, camRotControl)}},
        {"clipping",
         &loadSaveClipping,
         {numberRow("ClipXMax", clipXMax, clipXMaxBar), numberRow("ClipXMin", clipXMin, clipXMinBar),
          numberRow("ClipYMax", clipYMax, clipYMaxBar), numberRow("ClipYMin", clipYMin, clipYMinBar),
          numberRow("ClipZMax", clipZMax, clipZMaxBar), numberRow("ClipZMin", clipZMin, clipZMinBar)}},
        {"options",
         &loadSaveOptions,
         {flagRow("EnableLight", enableLight, enableLightBox, &RayOptions::lighting),
          flagRow("EnableAdaptStepSize", enableAdaptStepSize, enableAdaptStepSizeBox, &RayOptions::adaptiveStep),
          flagRow("EnablePreshading", enablePreshading, enablePreshadingBox, &RayOptions::preshading),
          flagRow("EnableTrilinInterpol", enableTrilinInterpol, enableTrilinInterpolBox, &RayOptions::trilinear),
          flagRow("EnableProgressRefine", enableProgressRefine, enableProgressRefineBox,
                  &RayOptions::progressiveRefinement),
          numberRow("StepSize", stepSize, stepSizeSpinner, &RayOptions::stepSize),
          // The keys from here on came later: a file without them leaves
          // the option as it is.
          flagRow("EnablePreciseRays", enablePreciseRays, enablePreciseRaysBox, &RayOptions::preciseRays),
          flagRow("LiveView", liveView, liveViewBox),
          flagRow("EnableSmoothSurfaces", enableSmoothSurfaces, enableSmoothSurfacesBox,
                  &RayOptions::smoothSurfaces)}},
        {"light",
         &loadSaveLight,
         {matrixRow("LightRot", lightRot, lightRotControl),
          flagRow("LightFollowsCamera", lightFollowsCamera, lightFollowsCameraBox),
          numberRow("AmbientTerm", ambientTerm, &RayOptions::ambientTerm),
          // Came later: a file without it leaves the option as it is.
          flagRow("FillLight", enableFillLight, enableFillLightBox, &RayOptions::fillLight)}},
    };
}

} // namespace

const std::vector<SettingGroup>& settingGroups()
{
    // Built at the first call instead of during global construction, and kept for the rest of the
    // run, so the returned reference stays valid.
    static const std::vector<SettingGroup> groups = makeSettingGroups();
    return groups;
}

Control* settingControl(const SettingRow& row)
{
    // A row with a handle returns what the handle holds, even null; it does not fall through to
    // the search.
    if (row.control)
        return *row.control;
    // Of the rows in the table, AmbientTerm alone gets here: its flag is null, so the search uses
    // the address of ambientTerm. The cast gives both branches a common pointer type, which int*
    // and float* lack.
    return findControlOf(controlWindowRoot(), row.flag ? static_cast<const void*>(row.flag) : row.number);
}
