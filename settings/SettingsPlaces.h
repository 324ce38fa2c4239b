#pragma once
// Where a data set's settings entries are kept. Beside the data set
// ("<data path>.settings", "<data path>.NN.<group>") when its folder is
// writable; otherwise in the user's configuration folder
// ($XDG_CONFIG_HOME/lumora/, else ~/.config/lumora/) under a name made from
// the data set's full path, so a scan on a read-only disk still keeps its
// entries. The entry list shows both places: entry N comes from the place
// saves go to when that place has it, else from the other one.

#include <string>
#include <vector>

struct SettingsPlaces {
    std::string besideBase;  // the data path itself
    std::string userBase;    // "<folder>/<name>", empty when there is no configuration folder
    bool besideWritable = true;
    // Where a save writes: beside the data set when its folder is writable
    // or no configuration folder is known, else the user's folder.
    const std::string& saveBase() const
    {
        return besideWritable || userBase.empty() ? besideBase : userBase;
    }
    // The other place, empty if there is none.
    std::string otherBase() const
    {
        const std::string& save = saveBase();
        return save == besideBase ? userBase : besideBase;
    }
};

// "<xdgConfigHome>/lumora" when xdgConfigHome is an absolute path, else
// "<home>/.config/lumora" when home is one, else empty. Either may be null.
std::string userSettingsFolder(const char* xdgConfigHome, const char* home);
// The file-name stem for a data set in the user's folder: the data set's file
// name (characters other than letters, digits, '.', '_' and '-' turned into
// '_', at most 64 of them), '-', and 16 hex digits of a hash of its full path,
// so two scans of the same name in different folders keep apart.
std::string userSettingsStem(const std::string& absoluteDataPath);
// The full path of a data set: resolved when it exists, else joined to the
// working directory.
std::string absoluteDataPath(const std::string& dataPath);
// Whether files can be created in the folder that holds path.
bool folderOfPathWritable(const std::string& path);
// Whether every name a save makes beside the data set (group files, their
// temporaries, the journal) fits the folder's name length limit.
bool settingsNamesFitBeside(const std::string& dataPath);
// Both places of a data set, with the folder given by userSettingsFolder.
// Saves go to the user's folder when the data set's folder is not
// writable or its names would be too long there.
SettingsPlaces settingsPlacesFor(const std::string& dataPath, const std::string& userFolder);

// Creates the folder of base and its missing parents (mode 0700, as a
// configuration folder should be); false with the reason in error.
bool makeSettingsFolder(const std::string& base, std::string& error);

// Whether base holds entry N (1..10): a name in its list or any group file.
bool settingsEntryIn(const std::string& base, int entryNumber);

struct SettingsEntrySource {
    std::string name;
    std::string base;  // the place its files are read from
};
// The ten entries as the list shows them.
std::vector<SettingsEntrySource> listSettingsEntries(const SettingsPlaces& places);
