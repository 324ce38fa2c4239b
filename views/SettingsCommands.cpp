// The "Save/Load" commands of the control panel: the ten entry names of the
// current data set with their list box, and the load and save of an entry's
// group files. A file that cannot be read applies nothing. A save writes all
// of its files (the chosen groups and the list) or none: a failure prints an
// error naming the file and the reason, and the files, the list and the list
// box stay as they were. Temporary files that an interrupted save left
// beside the data set are removed at its next list read, load or save.
// Entries live beside the data set or, where its folder is not writable, in
// the user's configuration folder (settings/SettingsPlaces.h); each entry of
// the list is read from the place it was found in, and a save writes to the
// place saves go to.

#include "views/SettingsCommands.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <limits>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "state/AppState.h"
#include "controls/Controls.h"
#include "base/AtomicWrite.h"
#include "settings/SettingsFormat.h"
#include "settings/SettingsPlaces.h"
#include "views/TransferTextures.h"
#include "render/Camera.h"
#include "views/Projection.h"

static const int settingsEntryCount = 10;

static std::string currentDataPath()
{
    if (volumeIndex < 0 || volumeIndex >= int(volumeFiles.size()))
        return std::string();
    return volumeFiles[volumeIndex];
}

static SettingsPlaces currentPlaces()
{
    return settingsPlacesFor(currentDataPath(), userSettingsFolder(std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME")));
}

// Where each entry of the list is read from, filled with the list.
static std::vector<std::string> entryBases(settingsEntryCount);

std::string settingsEntryBase(int entryNumber)
{
    if (entryNumber < 1 || entryNumber > settingsEntryCount || entryBases[size_t(entryNumber - 1)].empty())
        return currentPlaces().saveBase();
    return entryBases[size_t(entryNumber - 1)];
}

// A group file of the selected entry, where a load reads it.
static std::string groupFile(const char* group)
{
    return settingsGroupFileName(settingsEntryBase(selectedSettingsEntry + 1), selectedSettingsEntry + 1, group);
}

// Every file a save of this data set can write: the list and each group
// file of each entry, for finding what an interrupted save left behind.
static std::vector<std::string> settingsFilesOf(const std::string& dataPath)
{
    std::vector<std::string> paths = {settingsListFileName(dataPath)};
    for (int entry = 1; entry <= settingsEntryCount; ++entry)
        for (const char* group : {"tf", "camera", "clipping", "options", "light"})
            paths.push_back(settingsGroupFileName(dataPath, entry, group));
    return paths;
}

static void removeStaleSettingsTemporaries()
{
    if (currentDataPath().empty())
        return;
    const SettingsPlaces places = currentPlaces();
    removeStaleTemporaries(settingsFilesOf(places.besideBase));
    if (!places.userBase.empty())
        removeStaleTemporaries(settingsFilesOf(places.userBase));
}

void readSettingsList()
{
    removeStaleSettingsTemporaries();
    settingsEntryNames.assign(settingsEntryCount, std::string());
    entryBases.assign(settingsEntryCount, std::string());
    if (!currentDataPath().empty()) {
        const std::vector<SettingsEntrySource> entries = listSettingsEntries(currentPlaces());
        for (size_t k = 0; k < entries.size() && k < size_t(settingsEntryCount); ++k) {
            settingsEntryNames[k] = entries[k].name;
            entryBases[k] = entries[k].base;
        }
    }
    fillSettingsListBox();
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
    // EnablePreciseRays and LiveView came later: a file without them leaves
    // the option as it is.
    std::vector<std::string> keysRead = keys;
    keysRead.push_back("EnablePreciseRays");
    keysRead.push_back("LiveView");
    std::vector<SettingsRecord> records;
    readSettingsRecords(groupFile("options"), keysRead, records);
    for (const SettingsRecord& record : records) {
        if (record.key == "EnablePreciseRays") {
            setControlInt(enablePreciseRaysBox, record.value);
            continue;
        }
        if (record.key == "LiveView") {
            setControlInt(liveViewBox, record.value);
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

static void loadLight()
{
    // Whole or not at all: a bad element leaves the rotation as it was.
    readSettingsMatrix(groupFile("light"), "LightRot", lightRot);
    // LightFollowsCamera came later: a file without it leaves the option as it is.
    std::vector<SettingsRecord> records;
    readSettingsRecords(groupFile("light"), {"LightFollowsCamera"}, records);
    for (const SettingsRecord& record : records)
        setControlInt(lightFollowsCameraBox, record.value);
    if (lightRotControl != nullptr)
        lightRotControl->set_float_array_val(lightRot);
}

static void loadCamera()
{
    std::vector<SettingsRecord> records;
    readSettingsRecords(groupFile("camera"), {"CamZoom", "CamTransX", "CamTransY"}, records);
    readSettingsMatrix(groupFile("camera"), "CamRot", camRot);
    for (const SettingsRecord& record : records) {
        if (record.key == "CamZoom") {
            // A zoom of 0 or below (or not a finite number) is no zoom at
            // all: such a record is ignored. Others are held to the zoom
            // control's range, as a zoom from any other source is.
            if (std::isfinite(record.value) && record.value > 0.0f)
                camZoom = clampCameraZoom(record.value);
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
    // The loaded rotation is no longer the standard view the list names.
    if (viewListBox != nullptr)
        viewListBox->set_int_val(-1);
    // The volume modes keep their projection as GL state; without this a
    // loaded zoom would only reach the picture once something else refreshed
    // it (the editor does, but not while "Preview" is off).
    if (isVolumeMode(renderMode))
        setPerspectiveProjection();
}

// A group file that is there but cannot be read (a FIFO or device under a
// settings name, a file larger than any save writes) is named on the
// console; like a missing one, it applies nothing.
static void reportUnreadableGroup(const char* group)
{
    const std::string file = groupFile(group);
    struct stat info;
    std::string text, error;
    if (::lstat(file.c_str(), &info) == 0 && !readSettingsText(file, text, error))
        std::cerr << "+ Settings file not loaded: " << error << std::endl;
}

void onLoadSettings(int id)
{
    removeStaleSettingsTemporaries();
    const int entryNumber = selectedSettingsEntry + 1;
    const std::string base = settingsEntryBase(entryNumber);
    if (!settingsEntryIn(base, entryNumber))
        std::cerr << currentDataPath() << ": settings entry " << entryNumber << " has no saved files" << std::endl;
    else
        std::cout << "- Settings entry " << entryNumber << " loaded from "
                  << settingsGroupFileName(base, entryNumber, "*") << std::endl;
    struct {
        int chosen;
        const char* group;
    } const groups[] = {{loadSaveTransferFunction, "tf"}, {loadSaveClipping, "clipping"}, {loadSaveOptions, "options"},
                        {loadSaveLight, "light"}, {loadSaveCamera, "camera"}};
    for (const auto& group : groups)
        if (group.chosen && std::string(group.group) != "tf")
            reportUnreadableGroup(group.group);
    if (loadSaveTransferFunction) {
        std::string error;
        if (!transferFunction.loadFromFile(groupFile("tf").c_str(), &error) && settingsFileExists(groupFile("tf")))
            std::cerr << "+ Settings file not loaded: " << error << std::endl;
        else if (!settingsFileExists(groupFile("tf")))
            reportUnreadableGroup("tf");
        updateTransferFunctionTables();
        // Loaded points are the entry's, not a preset's.
        markTransferFunctionCustom();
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
    redrawRenderWindow();
}

static void appendMatrix(std::vector<SettingsRecord>& records, const char* key, const float* matrix)
{
    for (int i = 0; i < 16; ++i)
        records.push_back({key, matrix[i]});
}

// A group file of the selected entry, where a save writes it.
static std::string saveGroupFile(const char* group)
{
    return settingsGroupFileName(currentPlaces().saveBase(), selectedSettingsEntry + 1, group);
}

void onSaveSettings(int id)
{
    removeStaleSettingsTemporaries();
    std::vector<FileToWrite> files;
    if (loadSaveTransferFunction)
        files.push_back({saveGroupFile("tf"), transferFunction.fileText()});
    if (loadSaveCamera) {
        const float transX = camTransControl != nullptr ? camTransControl->get_x() : 0.0f;
        const float transY = camTransControl != nullptr ? camTransControl->get_y() : 0.0f;
        std::vector<SettingsRecord> records = {{"CamZoom", camZoom}, {"CamTransX", transX}, {"CamTransY", transY}};
        appendMatrix(records, "CamRot", camRot);
        files.push_back({saveGroupFile("camera"), settingsRecordsText(records)});
    }
    if (loadSaveClipping) {
        files.push_back({saveGroupFile("clipping"), settingsRecordsText({{"ClipXMax", clipXMax},
                                                                     {"ClipXMin", clipXMin},
                                                                     {"ClipYMax", clipYMax},
                                                                     {"ClipYMin", clipYMin},
                                                                     {"ClipZMax", clipZMax},
                                                                     {"ClipZMin", clipZMin}})});
    }
    if (loadSaveOptions) {
        files.push_back({saveGroupFile("options"), settingsRecordsText({{"EnableLight", double(enableLight), true},
                                                                     {"EnableAdaptStepSize", double(enableAdaptStepSize), true},
                                                                     {"EnablePreshading", double(enablePreshading), true},
                                                                     {"EnableTrilinInterpol", double(enableTrilinInterpol), true},
                                                                     {"EnableProgressRefine", double(enableProgressRefine), true},
                                                                     {"StepSize", stepSize},
                                                                     {"EnablePreciseRays", double(enablePreciseRays), true},
                                                                     {"LiveView", double(liveView), true}})});
    }
    if (loadSaveLight) {
        std::vector<SettingsRecord> records;
        appendMatrix(records, "LightRot", lightRot);
        records.push_back({"LightFollowsCamera", double(lightFollowsCamera), true});
        files.push_back({saveGroupFile("light"), settingsRecordsText(records)});
    }
    // The list goes last and changes only with the files it names. It holds
    // the names of its own place; entries of the other place keep theirs.
    const std::string base = currentPlaces().saveBase();
    std::vector<std::string> names = readSettingsNames(settingsListFileName(base));
    if (selectedSettingsEntry >= 0 && selectedSettingsEntry < int(names.size()))
        names[selectedSettingsEntry] = settingsName;
    files.push_back({settingsListFileName(base), settingsNamesText(names)});

    std::string error;
    if ((base != currentDataPath() && !makeSettingsFolder(base, error)) || !writeFilesAtomically(files, error)) {
        std::cerr << "+ Error saving settings; nothing was saved.\n" << error << std::endl;
        return;
    }
    std::cout << "- Settings entry " << selectedSettingsEntry + 1 << " saved to "
              << settingsGroupFileName(base, selectedSettingsEntry + 1, "*")
              << (base == currentDataPath() ? "" : " (the data set's folder is not writable)") << std::endl;
    readSettingsList();
}
