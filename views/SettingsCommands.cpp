// The "Save/Load" commands of the control panel: the ten entry names of the
// current data set with their list box, and the load and save of an entry's
// group files, each through its rows in the table of state/SettingsTable.h
// (keys, variables, controls). A file that cannot be read applies nothing. A save writes all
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
#include "settings/SettingsSave.h"
#include "views/TransferTextures.h"
#include "render/Camera.h"
#include "views/Projection.h"
#include "state/SettingsTable.h"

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

// A save that was cut off (or its temporary files) in either place is
// rolled back before the list is read, an entry loaded or saved.
static void recoverSettingsPlaces()
{
    if (currentDataPath().empty())
        return;
    const SettingsPlaces places = currentPlaces();
    recoverSettings(places.besideBase);
    if (!places.userBase.empty())
        recoverSettings(places.userBase);
}

void readSettingsList()
{
    recoverSettingsPlaces();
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

// One loaded record handed to its row's control (or, for the zoom, to the
// variable first).
static void applyRecord(const SettingRow& row, float value)
{
    Control* control = settingControl(row);
    switch (row.kind) {
    case SettingKind::flag:
        if (control != nullptr)
            control->set_int_val(truncateToInt(value));
        break;
    case SettingKind::number:
        if (control != nullptr)
            control->set_float_val(value);
        break;
    case SettingKind::zoom:
        // A zoom of 0 or below (or not a finite number) is no zoom at all:
        // such a record is ignored. Others are held to the zoom control's
        // range, as a zoom from any other source is.
        if (std::isfinite(value) && value > 0.0f)
            *row.number = clampCameraZoom(value);
        break;
    case SettingKind::translationX:
        if (control != nullptr)
            control->set_x(value);
        break;
    case SettingKind::translationY:
        if (control != nullptr)
            control->set_y(value);
        break;
    case SettingKind::matrix:
        break;
    }
}

// After a load the controls that show a variable written directly (the
// rotations, the zoom) show it, whether or not the file held it.
static void showLoadedRow(const SettingRow& row)
{
    Control* control = settingControl(row);
    if (control == nullptr)
        return;
    if (row.kind == SettingKind::matrix)
        control->set_float_array_val(row.number);
    else if (row.kind == SettingKind::zoom)
        control->set_z(*row.number);
}

// Reads a group file of the selected entry: every record of a key of the
// group in file order; a rotation whole or not at all (a bad element leaves
// it as it was). A file without a key leaves its value as it is (the keys
// that came later among them).
static void loadGroup(const SettingGroup& group)
{
    const std::string file = groupFile(group.name);
    std::vector<std::string> keys;
    for (const SettingRow& row : group.rows)
        if (row.kind == SettingKind::matrix)
            readSettingsMatrix(file, row.key, row.number);
        else
            keys.push_back(row.key);
    std::vector<SettingsRecord> records;
    readSettingsRecords(file, keys, records);
    for (const SettingsRecord& record : records)
        for (const SettingRow& row : group.rows)
            if (record.key == row.key)
                applyRecord(row, float(record.value));
    for (const SettingRow& row : group.rows)
        showLoadedRow(row);
}

static void cameraLoaded()
{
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

// The records a save writes for a group, in its rows' order.
static std::vector<SettingsRecord> groupRecords(const SettingGroup& group)
{
    std::vector<SettingsRecord> records;
    for (const SettingRow& row : group.rows) {
        Control* control = settingControl(row);
        switch (row.kind) {
        case SettingKind::flag:
            records.push_back({row.key, double(*row.flag), true});
            break;
        case SettingKind::number:
        case SettingKind::zoom:
            records.push_back({row.key, *row.number});
            break;
        case SettingKind::matrix:
            for (int i = 0; i < 16; ++i)
                records.push_back({row.key, row.number[i]});
            break;
        case SettingKind::translationX:
            records.push_back({row.key, control != nullptr ? control->get_x() : 0.0f});
            break;
        case SettingKind::translationY:
            records.push_back({row.key, control != nullptr ? control->get_y() : 0.0f});
            break;
        }
    }
    return records;
}

void onLoadSettings(int id)
{
    recoverSettingsPlaces();
    const int entryNumber = selectedSettingsEntry + 1;
    const std::string base = settingsEntryBase(entryNumber);
    // Read while no save changes the entry's files.
    SettingsLock reading(base, false, settingsLockWaitSeconds);
    if (!reading.held()) {
        std::cerr << settingsGroupFileName(base, entryNumber, "*")
                  << ": another program is saving settings in this folder; nothing was loaded" << std::endl;
        return;
    }
    if (!settingsEntryIn(base, entryNumber))
        std::cerr << currentDataPath() << ": settings entry " << entryNumber << " has no saved files" << std::endl;
    else
        std::cout << "- Settings entry " << entryNumber << " loaded from "
                  << settingsGroupFileName(base, entryNumber, "*") << std::endl;
    for (const SettingGroup& group : settingGroups())
        if (*group.loadSave != 0)
            reportUnreadableGroup(group.name);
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
    for (const SettingGroup& group : settingGroups()) {
        if (*group.loadSave == 0)
            continue;
        loadGroup(group);
        if (group.loadSave == &loadSaveCamera)
            cameraLoaded();
    }
    showPreviewOverlay = true;
    redrawRenderWindow();
}

// A group file of the selected entry, where a save writes it.
static std::string saveGroupFile(const char* group)
{
    return settingsGroupFileName(currentPlaces().saveBase(), selectedSettingsEntry + 1, group);
}

void onSaveSettings(int id)
{
    recoverSettingsPlaces();
    std::vector<FileToWrite> files;
    if (loadSaveTransferFunction)
        files.push_back({saveGroupFile("tf"), transferFunction.fileText()});
    for (const SettingGroup& group : settingGroups())
        if (*group.loadSave != 0)
            files.push_back({saveGroupFile(group.name), settingsRecordsText(groupRecords(group))});
    // The list goes last and changes only with the files it names. It holds
    // the names of its own place; entries of the other place keep theirs.
    const std::string base = currentPlaces().saveBase();
    std::vector<std::string> names = readSettingsNames(settingsListFileName(base));
    if (selectedSettingsEntry >= 0 && selectedSettingsEntry < int(names.size()))
        names[selectedSettingsEntry] = settingsName;
    files.push_back({settingsListFileName(base), settingsNamesText(names)});

    std::string error;
    if ((base != currentDataPath() && !makeSettingsFolder(base, error)) || !saveSettingsFiles(base, files, error)) {
        std::cerr << "+ Error saving settings; nothing was saved.\n" << error << std::endl;
        return;
    }
    std::cout << "- Settings entry " << selectedSettingsEntry + 1 << " saved to "
              << settingsGroupFileName(base, selectedSettingsEntry + 1, "*")
              << (base == currentDataPath() ? "" : " (the data set's folder is not writable)") << std::endl;
    readSettingsList();
}
