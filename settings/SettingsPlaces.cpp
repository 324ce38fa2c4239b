/*
 * Decides where a data set's settings entries are written and read. settingsPlacesFor tests the
 * data set's folder and builds the two base paths; listSettingsEntries then picks one base for
 * each entry, and makeSettingsFolder can create the folders a base needs. No answer is cached:
 * each call asks the file system again, so a result holds only for the moment it was made.
 */
#include "settings/SettingsPlaces.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/PathNames.h"
#include "settings/SettingsFormat.h"

// Entries are numbered from 1 to this count, while the vectors of names and sources are indexed
// from 0.
static const int entryCount = 10;

std::string userSettingsFolder(const char* xdgConfigHome, const char* home)
{
    // A relative XDG_CONFIG_HOME is invalid and to be ignored.
    if (xdgConfigHome != nullptr && xdgConfigHome[0] == '/')
        return std::string(xdgConfigHome) + "/lumora";
    // Reached for an unset, empty or relative XDG_CONFIG_HOME, since an empty string fails the '/'
    // test too.
    if (home != nullptr && home[0] == '/')
        return std::string(home) + "/.config/lumora";
    // Leaves userBase empty in settingsPlacesFor, so saves stay beside the data set.
    return std::string();
}

std::string userSettingsStem(const std::string& absoluteDataPath)
{
    std::string path = absoluteDataPath;
    // "/data/scan/" and "/data/scan" must give the same name and hash; the size test keeps "/"
    // itself.
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    const size_t slash = path.find_last_of('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    for (char& c : name) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                           c == '_' || c == '-';
        if (!plain)
            c = '_';
    }
    // Works on bytes, so a two-byte UTF-8 letter has become two '_' here. Names made equal by the
    // replacement or this cut are still told apart by the hash, which takes the unshortened path.
    // Changing any step of the stem would leave entries saved earlier under a name no longer
    // looked up.
    if (name.size() > 64)
        name.resize(64);
    // 64-bit FNV-1a of the whole path.
    uint64_t hash = 14695981039346656037ull;
    // Unsigned, because a negative char would be sign-extended and flip the high bits of the hash
    // too.
    for (unsigned char c : path) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    char digits[17];
    std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(hash));
    return name + "-" + digits;
}

std::string absoluteDataPath(const std::string& dataPath)
{
    // Resolving links gives a data set reached through different links one stem. It fails for a
    // path that does not exist; the buffer comes from malloc, hence the free.
    if (char* resolved = realpath(dataPath.c_str(), nullptr)) {
        std::string result = resolved;
        std::free(resolved);
        return result;
    }
    if (!dataPath.empty() && dataPath[0] == '/')
        return dataPath;
    char* cwd = getcwd(nullptr, 0);
    if (cwd == nullptr)
        return dataPath;
    std::string result = std::string(cwd) + "/" + dataPath;
    std::free(cwd);
    return result;
}

bool folderOfPathWritable(const std::string& path)
{
    // access() asks the file system too, so a read-only mount counts as not
    // writable even for root, for whom permission bits do not count.
    return access(folderOf(path).c_str(), W_OK | X_OK) == 0;
}

bool settingsNamesFitBeside(const std::string& dataPath)
{
    // The longest name a save makes: a group file's or the journal's
    // temporary ("<name>.01.clipping.tmp-XXXXXX", "<name>.settings-journal.tmp-XXXXXX").
    const size_t slash = dataPath.find_last_of('/');
    const std::string name = slash == std::string::npos ? dataPath : dataPath.substr(slash + 1);
    const size_t longestSuffix = std::string(".settings-journal.tmp-XXXXXX").size();
    // Returns -1 on failure or when there is no fixed limit; NAME_MAX then stands in. The suffix
    // is 28 bytes, so with a limit of 255 a name of 227 bytes still fits and one of 228 does not.
    long nameMax = pathconf(folderOf(dataPath).c_str(), _PC_NAME_MAX);
    if (nameMax <= 0)
        nameMax = NAME_MAX;
    return name.size() + longestSuffix <= size_t(nameMax) && dataPath.size() + longestSuffix < size_t(PATH_MAX);
}

SettingsPlaces settingsPlacesFor(const std::string& dataPath, const std::string& userFolder)
{
    SettingsPlaces places;
    places.besideBase = dataPath;
    // A name too long for the settings names beside it is a folder no save
    // can write to, like a read-only one.
    places.besideWritable = folderOfPathWritable(dataPath) && settingsNamesFitBeside(dataPath);
    if (!userFolder.empty())
        places.userBase = userFolder + "/" + userSettingsStem(absoluteDataPath(dataPath));
    return places;
}

bool makeSettingsFolder(const std::string& base, std::string& error)
{
    const std::string folder = folderOf(base);
    // Tries each leading part of the path, parents first: "/a/b" gives "/a" at 2 and "/a/b" at 4.
    // Starting at 1 skips the empty part before the root slash.
    for (size_t at = 1; at <= folder.size(); ++at) {
        if (at != folder.size() && folder[at] != '/')
            continue;
        const std::string part = folder.substr(0, at);
        struct stat info;
        if (stat(part.c_str(), &info) == 0) {
            if (!S_ISDIR(info.st_mode)) {
                error = part + ": not a folder";
                return false;
            }
            continue;
        }
        // EEXIST means another program made the folder between the stat and this call, which
        // serves as well.
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
            error = part + ": cannot create the folder: " + std::strerror(errno);
            return false;
        }
    }
    return true;
}

bool settingsEntryIn(const std::string& base, int entryNumber)
{
    // The range test also keeps the index into the ten names valid.
    if (base.empty() || entryNumber < 1 || entryNumber > entryCount)
        return false;
    if (!readSettingsNames(settingsListFileName(base))[size_t(entryNumber - 1)].empty())
        return true;
    // An entry saved without a name still counts through any one of its group files.
    for (const char* group : {"tf", "camera", "clipping", "options", "light"})
        if (settingsFileExists(settingsGroupFileName(base, entryNumber, group)))
            return true;
    return false;
}

std::vector<SettingsEntrySource> listSettingsEntries(const SettingsPlaces& places)
{
    const std::string save = places.saveBase();
    const std::string other = places.otherBase();
    const std::vector<std::string> saveNames = readSettingsNames(settingsListFileName(save));
    const std::vector<std::string> otherNames =
        other.empty() ? std::vector<std::string>(entryCount) : readSettingsNames(settingsListFileName(other));
    std::vector<SettingsEntrySource> entries(entryCount);
    for (int k = 0; k < entryCount; ++k) {
        // Name and base are taken from the same place, so an entry never shows one place's name
        // with the other's files. An entry in neither place falls to the save base with an empty
        // name.
        if (!other.empty() && !settingsEntryIn(save, k + 1) && settingsEntryIn(other, k + 1))
            entries[size_t(k)] = {otherNames[size_t(k)], other};
        else
            entries[size_t(k)] = {saveNames[size_t(k)], save};
    }
    return entries;
}
