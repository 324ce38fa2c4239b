#pragma once
// Saving a settings entry as one, safely in a folder others can write to.
// A save's files (the chosen group files and the list) are written beside
// their targets and renamed into place with a journal, so a save cut off
// half-way (a kill, a crash, a power cut) is rolled back at the next list
// read, load or save instead of leaving an entry of new and old files. A
// save holds an exclusive lock on the folder (flock on the folder itself,
// so no lock file is left), a read a shared one, and only a holder of the
// exclusive lock rolls back or removes temporaries, so two viewers never
// remove each other's files of a save in progress. A symbolic link at a
// settings name is replaced by the new file, never written through.

#include <functional>
#include <string>
#include <vector>

#include "base/AtomicWrite.h"

// How long a save or a load waits for another program's save in the same
// folder before it gives up (5 s; tests set 0).
extern double settingsLockWaitSeconds;

// A lock on the settings of the folder that holds base, released with the
// object. held() is false when another program held it for the whole wait;
// a folder that cannot be opened or locked at all (a file system without
// locks) counts as held, so saves still work there.
class SettingsLock {
public:
    SettingsLock(const std::string& base, bool exclusive, double waitSeconds);
    ~SettingsLock();
    SettingsLock(const SettingsLock&) = delete;
    SettingsLock& operator=(const SettingsLock&) = delete;
    bool held() const { return acquired; }

private:
    int fd = -1;
    bool acquired = false;
};

// Tests: called after the k-th rename of a save (see WriteOptions), to stand
// in for a kill at that point. Empty by default.
extern std::function<void(size_t renamed)> settingsSaveAfterRename;

// "<base>.settings-journal"
std::string settingsJournalFileName(const std::string& base);

// Every file a save of base can write: the list and each group file of
// each entry.
std::vector<std::string> settingsFilesOf(const std::string& base);

// Rolls back a save of base that was cut off and removes the temporary
// files of saves that are gone, under the exclusive lock. False, touching
// nothing, when another program holds the lock (its save is running).
bool recoverSettings(const std::string& base);

// Saves files (the list and group files of base) all or nothing, under the
// exclusive lock, after recovering what an earlier save left. False with
// error naming the file and the reason (or the save in progress elsewhere).
bool saveSettingsFiles(const std::string& base, const std::vector<FileToWrite>& files, std::string& error);
