#pragma once
// The saved settings as one table: for each group file of a settings entry
// (camera, clipping, options, light; the transfer function has a file of
// its own, transfer/TransferFunction) its keys in file order, the variable
// each key reads and writes, the control that shows it and, for the frame
// options, the field of RayOptions it fills. The settings commands
// (views/SettingsCommands) save and load through it and the frame's inputs
// (state/CurrentFrameInputs) take the options from it, so an option is one
// row here plus its control in the panel (app/ControlPanel).

#include <string>
#include <vector>

#include "render/RayFrame.h"

class Control;

// How a row's value is kept, written and applied on a load.
enum class SettingKind {
    // An on/off int: written as a whole number; a loaded value is truncated
    // and handed to the check box.
    flag,
    // A float: written with six significant digits; a loaded value is
    // handed to the control, which holds it to its limits.
    number,
    // 16 floats under one key (a rotation), taken whole or not at all.
    matrix,
    // The camera zoom: a loaded value that is not finite or not above 0 is
    // ignored, others are held to the zoom range.
    zoom,
    // The camera translation, which only its control holds.
    translationX,
    translationY
};

struct SettingRow {
    const char* key;
    SettingKind kind;
    int* flag = nullptr;      // flag
    float* number = nullptr;  // number, zoom; matrix: its 16 floats
    // The control's handle (null until the panel is built); a row without
    // one uses the control whose live variable is the row's (settingControl).
    Control** control = nullptr;
    // The frame option this row sets, if it is one (at most one of them).
    bool RayOptions::*frameFlag = nullptr;
    float RayOptions::*frameNumber = nullptr;
};

struct SettingGroup {
    // The group file's last part ("<data path>.<NN>.<name>").
    const char* name;
    // The "Load/Save ..." switch that chooses the group.
    int* loadSave;
    std::vector<SettingRow> rows;
};

// camera, clipping, options, light: the group files in the order a save
// writes them.
const std::vector<SettingGroup>& settingGroups();

// The control that shows a row: its handle's, or the one in the control
// window bound to the row's variable; null before the panel is built.
Control* settingControl(const SettingRow& row);
