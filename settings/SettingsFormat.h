#pragma once
// The settings text format shared by every settings file beside a data set:
// one record a line, "key;value;value...", fields split at ';' where runs of
// ';' count as one separator. File names: "<data path>.settings" for the list
// of the ten entry names, "<data path>.<NN>.<group>" for the group files
// (tf, camera, clipping, options, light) of entry NN (01 to 10).

#include <cstdint>
#include <string>
#include <vector>

// writeFileAtomically, used for every file written here.
#include "base/AtomicWrite.h"

// Appends every maximal run of characters without a delimiter to fields.
void tokenize(const std::string& line, std::vector<std::string>& fields, const std::string& delimiters);

// Leading white space skipped, the longest numeric prefix read, the rest
// ignored ("1.5abc" gives 1.5). A field without a numeric prefix gives 0.
float stringToFloat(const std::string& text);

// Like stringToFloat, but false when the field does not start with a number
// or reads as infinite or not-a-number; readers skip such records.
bool readSettingsNumber(const std::string& text, float& value);

// A float as printf's %g writes it (six significant digits), with '.' as
// the decimal point whatever the locale.
std::string formatSettingsNumber(float value);

// "<dataPath>.settings"
std::string settingsListFileName(const std::string& dataPath);
// "<dataPath>.<entryNumber as %02d>.<group>", group one of "tf", "camera", ...
std::string settingsGroupFileName(const std::string& dataPath, int entryNumber, const std::string& group);

// The most a settings file may hold. A save writes a few hundred bytes (a
// transfer function of the most points allowed about 200 kB); a larger file
// (or a link to an endless device) is refused before it is read, so no file
// makes the program allocate without bound.
const uint64_t settingsFileByteLimit = uint64_t(1) << 20;

// Reads a whole settings file. Only a regular file is opened (a FIFO or a
// device is refused at once instead of blocking the program), and only
// up to settingsFileByteLimit bytes. False with error naming the file and
// the reason otherwise ("cannot open: No such file or directory" for a
// missing file).
bool readSettingsText(const std::string& fileName, std::string& text, std::string& error);
// The lines of text, a CR before each LF dropped.
std::vector<std::string> settingsLines(const std::string& text);
// True when fileName names a regular file (after links): a settings file
// that can be read.
bool settingsFileExists(const std::string& fileName);

// One value record of a group file.
struct SettingsRecord {
    std::string key;
    // Read as a float; held as a double so that any int a caller writes is
    // carried exactly.
    double value;
    // Set for integers (the on/off switches): written as the whole number,
    // every digit kept (1234567), where %g would keep six (1.23457e+06).
    // Read back like any other value.
    bool integer = false;
};

// Reads a group file: every record whose first field is one of keys and
// whose first value field is a finite number, in file order. Other lines are
// skipped. False (and no records) when the file cannot be opened.
bool readSettingsRecords(const std::string& fileName, const std::vector<std::string>& keys,
                         std::vector<SettingsRecord>& records);

// A 4 x 4 matrix stored as sixteen records of one key, entries 0 to 15 in
// file order (occurrences past the sixteenth are ignored; other keys may
// come between). Taken whole or not at all: true and matrix filled only when
// the file holds sixteen occurrences and each reads as a finite number.
// Otherwise (a missing file, fewer records, one unreadable element) matrix
// keeps every value it had, so no element is shifted into another's place.
bool readSettingsMatrix(const std::string& fileName, const std::string& key, float* matrix);

// "key;%g" a line ("key;%lld" for integer records), in the given order;
// written atomically.
bool writeSettingsRecords(const std::string& fileName, const std::vector<SettingsRecord>& records);
// The content writeSettingsRecords writes, for a save of several files at once.
std::string settingsRecordsText(const std::vector<SettingsRecord>& records);

// The ten entry names of a list file (missing lines and a missing file give
// empty names; lines past the tenth are ignored; a CR before LF is dropped).
std::vector<std::string> readSettingsNames(const std::string& fileName);
// One name a line; written atomically.
bool writeSettingsNames(const std::string& fileName, const std::vector<std::string>& names);
// The content writeSettingsNames writes.
std::string settingsNamesText(const std::vector<std::string>& names);
