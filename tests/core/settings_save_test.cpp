// Saving a settings entry as one in a folder others can write to: links at
// settings names are replaced, never written through; a save killed after
// any of its renames is rolled back whole at the next recovery; two
// programs saving the same entry wait for each other and never remove each
// other's files; a data set whose name leaves no room for the settings
// names saves in the user's folder.

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "TestFiles.h"
#include "settings/SettingsFormat.h"
#include "settings/SettingsPlaces.h"
#include "settings/SettingsSave.h"

namespace {

void writeText(const std::string& path, const std::string& text)
{
    writeBytes(path, std::vector<unsigned char>(text.begin(), text.end()));
}

// The six files of a full save of entry 1 of vol.dat, each holding tag.
std::vector<FileToWrite> entryFiles(const std::string& base, const std::string& tag)
{
    std::vector<FileToWrite> files;
    for (const char* group : {"tf", "camera", "clipping", "options", "light"})
        files.push_back({settingsGroupFileName(base, 1, group), tag + " " + group + "\n"});
    files.push_back({settingsListFileName(base), tag + "\n"});
    return files;
}

void expectEntry(const std::string& base, const std::string& tag)
{
    for (const FileToWrite& file : entryFiles(base, tag))
        EXPECT_EQ(readTextFile(file.path), file.content) << file.path;
}

// Runs body in a child process and returns its wait status.
template <typename Body>
int inChild(Body body)
{
    const pid_t child = ::fork();
    if (child == 0) {
        body();
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return status;
}

} // namespace

TEST(SettingsSave, LinksAtSettingsNamesAreReplacedNotWrittenThrough)
{
    TempDir dir;
    std::filesystem::create_directory(dir.file("home"));
    writeText(dir.file("home/.bashrc"), "the user's file\n");
    writeText(dir.file("home/notes"), "more of the user's files\n");
    const std::string base = dir.file("vol.dat");
    std::filesystem::create_symlink(dir.file("home/.bashrc"), settingsGroupFileName(base, 1, "camera"));
    std::filesystem::create_symlink("home/notes", settingsListFileName(base));
    std::filesystem::create_symlink(dir.file("home/new-file"), settingsGroupFileName(base, 1, "tf"));
    std::string error;
    ASSERT_TRUE(saveSettingsFiles(base, entryFiles(base, "new"), error)) << error;
    expectEntry(base, "new");
    for (const FileToWrite& file : entryFiles(base, "new"))
        EXPECT_FALSE(std::filesystem::is_symlink(file.path)) << file.path;
    EXPECT_EQ(readTextFile(dir.file("home/.bashrc")), "the user's file\n");
    EXPECT_EQ(readTextFile(dir.file("home/notes")), "more of the user's files\n");
    EXPECT_EQ(folderNames(dir.file("home")), (std::vector<std::string>{".bashrc", "notes"}));
}

// A kill after the k-th of the six renames left the first files new and
// the rest old for ever. The journal lets the next recovery put every old
// file back (and remove the one the save created).
TEST(SettingsSave, ASaveKilledAfterAnyRenameIsRolledBackWhole)
{
    for (size_t killedAfter = 1; killedAfter <= 5; ++killedAfter) {
        SCOPED_TRACE(killedAfter);
        TempDir dir;
        const std::string base = dir.file("vol.dat");
        std::vector<FileToWrite> old = entryFiles(base, "old");
        old.erase(old.begin() + 2); // no clipping file before: the save adds it
        std::string error;
        ASSERT_TRUE(saveSettingsFiles(base, old, error)) << error;
        const std::vector<std::string> before = folderNames(dir.path());

        const int status = inChild([&] {
            settingsSaveAfterRename = [killedAfter](size_t renamed) {
                if (renamed == killedAfter)
                    ::raise(SIGKILL);
            };
            std::string childError;
            saveSettingsFiles(base, entryFiles(base, "new"), childError);
        });
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
        EXPECT_EQ(readTextFile(settingsGroupFileName(base, 1, "tf")), "new tf\n") << "the kill came too early";

        EXPECT_TRUE(recoverSettings(base));
        for (const FileToWrite& file : old)
            EXPECT_EQ(readTextFile(file.path), file.content) << file.path;
        EXPECT_EQ(folderNames(dir.path()), before);
    }
}

// Two programs saving the same entry at once: each save waits for the
// other's, none fails, none removes the other's temporary files, and the
// entry is always wholly one save's.
TEST(SettingsSave, TwoProgramsSavingTheSameEntryTakeTurns)
{
    TempDir dir;
    const std::string base = dir.file("vol.dat");
    auto saver = [&](const char* who) {
        return [&base, who] {
            for (int i = 0; i < 15; ++i) {
                std::string error;
                if (!saveSettingsFiles(base, entryFiles(base, who + std::to_string(i)), error))
                    ::_exit(1);
            }
        };
    };
    const pid_t first = ::fork();
    if (first == 0) {
        saver("a")();
        ::_exit(0);
    }
    const int second = inChild(saver("b"));
    int status = 0;
    ::waitpid(first, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a save of the first program failed";
    EXPECT_TRUE(WIFEXITED(second) && WEXITSTATUS(second) == 0) << "a save of the second program failed";
    const std::string last = readTextFile(settingsListFileName(base));
    ASSERT_FALSE(last.empty());
    expectEntry(base, last.substr(0, last.size() - 1));
}

// While another program holds the lock (its save runs), its temporary
// files stay; once it is gone they are removed.
TEST(SettingsSave, OnlyTemporariesOfSavesThatAreGoneAreRemoved)
{
    TempDir dir;
    const std::string base = dir.file("vol.dat");
    const std::string temporary = settingsGroupFileName(base, 1, "tf") + ".tmp-Ab3dE9";
    writeText(temporary, "half a save\n");
    settingsLockWaitSeconds = 0.0;
    {
        SettingsLock other(base, true, 0.0);
        ASSERT_TRUE(other.held());
        EXPECT_FALSE(recoverSettings(base));
        EXPECT_TRUE(std::filesystem::exists(temporary));
        std::string error;
        EXPECT_FALSE(saveSettingsFiles(base, entryFiles(base, "new"), error));
        EXPECT_EQ(error, settingsListFileName(base) + ": another program is saving settings in this folder; nothing "
                                                      "was saved");
        EXPECT_TRUE(std::filesystem::exists(temporary));
    }
    settingsLockWaitSeconds = 5.0;
    EXPECT_TRUE(recoverSettings(base));
    EXPECT_FALSE(std::filesystem::exists(temporary));
}

// A data set whose name is too long for the names a save makes beside it
// ("File name too long" for ever) saves in the user's folder, as one in a
// read-only folder does.
TEST(SettingsSave, ANameTooLongForTheSettingsNamesSavesInTheUserFolder)
{
    TempDir dir;
    for (size_t length : {size_t(200), size_t(244)}) {
        SCOPED_TRACE(length);
        const std::string data = dir.file(std::string(length - 4, 'v') + ".dat");
        writeText(data, "");
        const SettingsPlaces places = settingsPlacesFor(data, dir.file("config"));
        const bool fits = length == 200;
        EXPECT_EQ(places.saveBase(), fits ? places.besideBase : places.userBase);
        std::string error;
        ASSERT_TRUE(makeSettingsFolder(places.saveBase(), error)) << error;
        EXPECT_TRUE(saveSettingsFiles(places.saveBase(), entryFiles(places.saveBase(), "new"), error)) << error;
    }
}
