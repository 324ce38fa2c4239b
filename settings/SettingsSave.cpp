/*
 * Carries out a save in a fixed order: take the exclusive folder lock, undo what a cut-off save
 * left, then write the new files through a journal. recoverSettings does the first two steps alone
 * and does not wait for the lock. Both hold the SettingsLock as a local object, so every return
 * releases it.
 */
#include "settings/SettingsSave.h"

#include <chrono>
#include <thread>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "base/PathNames.h"
#include "settings/SettingsFormat.h"

double settingsLockWaitSeconds = 5.0;
std::function<void(size_t renamed)> settingsSaveAfterRename;

namespace {

const int settingsEntryCount = 10;

} // namespace

SettingsLock::SettingsLock(const std::string& base, bool exclusive, double waitSeconds)
{
    // Close-on-exec keeps a started program from inheriting the descriptor, which would hold the
    // lock after this object is gone.
    fd = ::open(folderOf(base).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        acquired = true;
        return;
    }
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(waitSeconds);
    while (true) {
        // Polls without blocking, as a plain flock has no time limit. The attempt comes before the
        // deadline test, so a wait of 0 still tries once.
        if (::flock(fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) == 0) {
            acquired = true;
            return;
        }
        if (errno != EWOULDBLOCK && errno != EINTR) {
            // No locks on this file system: go on without.
            ::close(fd);
            fd = -1;
            acquired = true;
            return;
        }
        if (std::chrono::steady_clock::now() >= until)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

SettingsLock::~SettingsLock()
{
    // Closing the descriptor drops the flock; it is -1 when the folder was used without a lock.
    if (fd >= 0)
        ::close(fd);
}

std::string settingsJournalFileName(const std::string& base)
{
    return base + ".settings-journal";
}

std::vector<std::string> settingsFilesOf(const std::string& base)
{
    // The list plus five group files for each of ten entries: 51 paths, whether or not they exist.
    std::vector<std::string> paths = {settingsListFileName(base)};
    for (int entry = 1; entry <= settingsEntryCount; ++entry)
        for (const char* group : {"tf", "camera", "clipping", "options", "light"})
            paths.push_back(settingsGroupFileName(base, entry, group));
    return paths;
}

namespace {

// Under the exclusive lock: no save of this folder is running, so what a
// journal or a temporary file says is left by one that is gone.
void recoverHeld(const std::string& base)
{
    const std::vector<std::string> files = settingsFilesOf(base);
    rollBackInterruptedSave(settingsJournalFileName(base), files);
    std::vector<std::string> written = files;
    // The journal's own temporary has to be cleared too, but the journal is not among the files a
    // rollback is given.
    written.push_back(settingsJournalFileName(base));
    removeStaleTemporaries(written);
}

} // namespace

bool recoverSettings(const std::string& base)
{
    if (base.empty())
        return true;
    SettingsLock lock(base, true, 0.0);
    if (!lock.held())
        return false;
    recoverHeld(base);
    return true;
}

bool saveSettingsFiles(const std::string& base, const std::vector<FileToWrite>& files, std::string& error)
{
    SettingsLock lock(base, true, settingsLockWaitSeconds);
    if (!lock.held()) {
        error = settingsListFileName(base) + ": another program is saving settings in this folder; nothing was saved";
        return false;
    }
    // Must come before the write, which uses the same journal name, and under the lock, or a
    // running save could be rolled back.
    recoverHeld(base);
    WriteOptions options;
    options.followLinks = false;
    options.journal = settingsJournalFileName(base);
    options.afterRename = settingsSaveAfterRename;
    return writeFilesAtomically(files, options, error);
}
