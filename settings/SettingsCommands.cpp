// The "Save/Load" commands of the control panel: the ten entry names of the
// current data set with their list box, and the load and save of an entry's
// group files. No command shows a message; a file that cannot be read
// applies nothing and one that cannot be written is skipped. Every file is
// replaced through a temporary file and a rename (settings/SettingsFormat),
// so an interrupted save never leaves a half-written entry behind.

#include "settings/SettingsCommands.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "app/AppState.h"
#include "app/Display.h"
#include "controls/Controls.h"
#include "settings/SettingsFormat.h"
#include "transfer/TransferTextures.h"

static const int settingsEntryCount = 10;

static std::string currentDataPath()
{
    if (volumeIndex < 0 || volumeIndex >= int(volumeFiles.size()))
        return std::string();
    return volumeFiles[volumeIndex];
}

static std::string groupFile(const char* group)
{
    return settingsGroupFileName(currentDataPath(), selectedSettingsEntry + 1, group);
}

void readSettingsList()
{
    settingsEntryNames = readSettingsNames(settingsListFileName(currentDataPath()));
    settingsEntryNames.resize(settingsEntryCount);
    fillSettingsListBox();
}

void writeSettingsList()
{
    writeSettingsNames(settingsListFileName(currentDataPath()), settingsEntryNames);
}

void fillSettingsListBox()
{
    if (settingsListBox == nullptr)
        return;
    for (int i = 0; i < settingsEntryCount; ++i) {
        const std::string name = i < int(settingsEntryNames.size()) ? settingsEntryNames[i] : std::string();
        char number[8];
        std::snprintf(number, sizeof number, "#%02d ", i + 1);
        settingsListBox->delete_item(i);
        settingsListBox->add_item(i, number + name);
    }
}

void onSettingsEntrySelected(int id)
{
    if (settingsNameText == nullptr || selectedSettingsEntry < 0 ||
        selectedSettingsEntry >= int(settingsEntryNames.size()))
        return;
    settingsNameText->set_text(settingsEntryNames[selectedSettingsEntry]);
}

static void setControlFloat(Control* control, float value)
{
    if (control != nullptr)
        control->set_float_val(value);
}

// Truncated toward zero. A file may hold any finite number; one beyond the
// int range saturates instead of overflowing the conversion, so a huge
// switch value still reads as on and a huge negative one too.
static int truncateToInt(float value)
{
    if (value >= 2147483648.0f)
        return std::numeric_limits<int>::max();
    if (value <= -2147483648.0f)
        return std::numeric_limits<int>::min();
    return int(value);
}

static void setControlInt(Control* control, float value)
{
    if (control != nullptr)
        control->set_int_val(truncateToInt(value));
}

static void loadClipping()
{
    const std::vector<std::string> keys = {"ClipXMax", "ClipXMin", "ClipYMax", "ClipYMin", "ClipZMax", "ClipZMin"};
    Control* const bars[] = {clipXMaxBar, clipXMinBar, clipYMaxBar, clipYMinBar, clipZMaxBar, clipZMinBar};
    std::vector<SettingsRecord> records;
    readSettingsRecords(groupFile("clipping"), keys, records);
    for (const SettingsRecord& record : records)
        for (size_t k = 0; k < keys.size(); ++k)
            if (record.key == keys[k])
                setControlFloat(bars[k], record.value);
}

static void loadOptions()
{
    const std::vector<std::string> keys = {"EnableLight",          "EnableAdaptStepSize", "EnablePreshading",
                                           "EnableTrilinInterpol", "EnableProgressRefine", "StepSize"};
    Control* const boxes[] = {enableLightBox, enableAdaptStepSizeBox, enablePreshadingBox, enableTrilinInterpolBox,
                              enableProgressRefineBox};
    // EnablePreciseRays came later: a file without it leaves the option as it is.
    std::vector<std::string> keysRead = keys;
    keysRead.push_back("EnablePreciseRays");
    std::vector<SettingsRecord> records;
    readSettingsRecords(groupFile("options"), keysRead, records);
    for (const SettingsRecord& record : records) {
        if (record.key == "EnablePreciseRays") {
            setControlInt(enablePreciseRaysBox, record.value);
            continue;
        }
        if (record.key == "StepSize") {
            setControlFloat(stepSizeSpinner, record.value);
            continue;
        }
        for (size_t k = 0; k < 5; ++k)
            if (record.key == keys[k])
                setControlInt(boxes[k], record.value);
    }
}

// Matrix records fill entries 0, 1, 2, ... in file order; past 15 they are ignored.
static void fillMatrixEntry(float* matrix, int& counter, float value)
{
    if (counter < 16)
        matrix[counter++] = value;
}

static void loadLight()
{
    // LightFollowsCamera came later: a file without it leaves the option as it is.
    std::vector<SettingsRecord> records;
    readSettingsRecords(groupFile("light"), {"LightRot", "LightFollowsCamera"}, records);
    int counter = 0;
    for (const SettingsRecord& record : records) {
        if (record.key == "LightFollowsCamera")
            setControlInt(lightFollowsCameraBox, record.value);
        else
            fillMatrixEntry(lightRot, counter, record.value);
    }
    if (lightRotControl != nullptr)
        lightRotControl->set_float_array_val(lightRot);
}

static void loadCamera()
{
    std::vector<SettingsRecord> records;
    readSettingsRecords(groupFile("camera"), {"CamZoom", "CamTransX", "CamTransY", "CamRot"}, records);
    int counter = 0;
    for (const SettingsRecord& record : records) {
        if (record.key == "CamRot") {
            fillMatrixEntry(camRot, counter, record.value);
        } else if (record.key == "CamZoom") {
            // A zoom of 0 or below would turn the field of view inside out;
            // such a record is ignored. Larger values load unclamped.
            if (std::isfinite(record.value) && record.value > 0.0f)
                camZoom = record.value;
        } else if (record.key == "CamTransX") {
            if (camTransControl != nullptr)
                camTransControl->set_x(record.value);
        } else if (record.key == "CamTransY") {
            if (camTransControl != nullptr)
                camTransControl->set_y(record.value);
        }
    }
    if (camZoomControl != nullptr)
        camZoomControl->set_z(camZoom);
    if (camRotControl != nullptr)
        camRotControl->set_float_array_val(camRot);
    // The volume modes keep their projection as GL state; without this a
    // loaded zoom would only reach the picture once something else refreshed
    // it (the editor does, but not while "Preview" is off).
    if (isVolumeMode(renderMode))
        setPerspectiveProjection();
}

void onLoadSettings(int id)
{
    if (loadSaveTransferFunction) {
        transferFunction.loadFromFile(groupFile("tf").c_str());
        updateTransferFunctionTables();
        readSettingsList();
        fillSettingsListBox();
    }
    if (loadSaveClipping)
        loadClipping();
    if (loadSaveOptions)
        loadOptions();
    if (loadSaveLight)
        loadLight();
    if (loadSaveCamera)
        loadCamera();
    showPreviewOverlay = true;
    displayCallback();
}

static void appendMatrix(std::vector<SettingsRecord>& records, const char* key, const float* matrix)
{
    for (int i = 0; i < 16; ++i)
        records.push_back({key, matrix[i]});
}

void onSaveSettings(int id)
{
    if (loadSaveTransferFunction)
        transferFunction.saveToFile(groupFile("tf").c_str());
    if (loadSaveCamera) {
        const float transX = camTransControl != nullptr ? camTransControl->get_x() : 0.0f;
        const float transY = camTransControl != nullptr ? camTransControl->get_y() : 0.0f;
        std::vector<SettingsRecord> records = {{"CamZoom", camZoom}, {"CamTransX", transX}, {"CamTransY", transY}};
        appendMatrix(records, "CamRot", camRot);
        writeSettingsRecords(groupFile("camera"), records);
    }
    if (loadSaveClipping) {
        writeSettingsRecords(groupFile("clipping"), {{"ClipXMax", clipXMax},
                                                     {"ClipXMin", clipXMin},
                                                     {"ClipYMax", clipYMax},
                                                     {"ClipYMin", clipYMin},
                                                     {"ClipZMax", clipZMax},
                                                     {"ClipZMin", clipZMin}});
    }
    if (loadSaveOptions) {
        writeSettingsRecords(groupFile("options"), {{"EnableLight", float(enableLight)},
                                                    {"EnableAdaptStepSize", float(enableAdaptStepSize)},
                                                    {"EnablePreshading", float(enablePreshading)},
                                                    {"EnableTrilinInterpol", float(enableTrilinInterpol)},
                                                    {"EnableProgressRefine", float(enableProgressRefine)},
                                                    {"StepSize", stepSize},
                                                    {"EnablePreciseRays", float(enablePreciseRays)}});
    }
    if (loadSaveLight) {
        std::vector<SettingsRecord> records;
        appendMatrix(records, "LightRot", lightRot);
        records.push_back({"LightFollowsCamera", float(lightFollowsCamera)});
        writeSettingsRecords(groupFile("light"), records);
    }
    if (selectedSettingsEntry >= 0 && selectedSettingsEntry < int(settingsEntryNames.size()))
        settingsEntryNames[selectedSettingsEntry] = settingsName;
    writeSettingsList();
    fillSettingsListBox();
}
