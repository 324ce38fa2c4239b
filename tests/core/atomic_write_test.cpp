// Saving several files as one: all or none, errors that name the file and
// the reason, writing through symbolic links, and the removal of temporary
// files an interrupted save left behind.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "TestFiles.h"
#include "base/AtomicWrite.h"

namespace {

void writeText(const std::string& path, const std::string& text)
{
    writeBytes(path, std::vector<unsigned char>(text.begin(), text.end()));
}

// Three files of an entry, two of them there from an earlier save.
struct Entry {
    TempDir dir;
    std::string tf = dir.file("head.dat.03.tf");
    std::string camera = dir.file("head.dat.03.camera");
    std::string list = dir.file("head.dat.settings");

    Entry()
    {
        writeText(tf, "old tf\n");
        writeText(list, "old list\n");
    }
    std::vector<FileToWrite> save(const std::string& cameraContent = "new camera\n") const
    {
        return {{tf, "new tf\n"}, {camera, cameraContent}, {list, "new list\n"}};
    }
    void expectUnchanged() const
    {
        EXPECT_EQ(readTextFile(tf), "old tf\n");
        EXPECT_EQ(readTextFile(list), "old list\n");
        EXPECT_FALSE(std::filesystem::exists(camera));
        EXPECT_EQ(folderNames(dir.path()), (std::vector<std::string>{"head.dat.03.tf", "head.dat.settings"}));
    }
};

TEST(AtomicWrite, WritesEveryFile)
{
    Entry entry;
    std::string error;
    ASSERT_TRUE(writeFilesAtomically(entry.save(), error)) << error;
    EXPECT_EQ(readTextFile(entry.tf), "new tf\n");
    EXPECT_EQ(readTextFile(entry.camera), "new camera\n");
    EXPECT_EQ(readTextFile(entry.list), "new list\n");
    EXPECT_EQ(folderNames(entry.dir.path()).size(), 3u);
}

// The second of three files cannot be replaced: the first, already
// written to its temporary file, must not change either.
TEST(AtomicWrite, FolderInTheMiddleOfASaveChangesNothing)
{
    Entry entry;
    ASSERT_TRUE(std::filesystem::create_directory(entry.camera));
    std::string error;
    EXPECT_FALSE(writeFilesAtomically(entry.save(), error));
    EXPECT_EQ(error, entry.camera + ": is a folder");
    EXPECT_EQ(readTextFile(entry.tf), "old tf\n");
    EXPECT_EQ(readTextFile(entry.list), "old list\n");
    EXPECT_TRUE(std::filesystem::is_directory(entry.camera));
    EXPECT_EQ(folderNames(entry.dir.path()).size(), 3u);
}

// A disk that fills up while the second file is written (here a file size
// limit, which fails the write the same way for any user).
TEST(AtomicWrite, WriteFailingHalfWayChangesNothing)
{
    Entry entry;
    struct rlimit previous;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
    struct rlimit limit = previous;
    limit.rlim_cur = 64;
    void (*previousHandler)(int) = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    std::string error;
    const bool written = writeFilesAtomically(entry.save(std::string(1000, 'c')), error);
    setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_FALSE(written);
    EXPECT_EQ(error, entry.camera + ": cannot write: " + std::strerror(EFBIG));
    entry.expectUnchanged();
}

// Runs check in a child process without root's right to write anywhere, so
// a read-only folder refuses the write whoever runs the tests.
bool passesAsUnprivilegedUser(const std::function<bool()>& check)
{
    if (geteuid() != 0)
        return check();
    const pid_t child = fork();
    if (child == 0) {
        const bool passed = setgid(65534) == 0 && setuid(65534) == 0 && check();
        _exit(passed ? 0 : 1);
    }
    int status = 0;
    return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(AtomicWrite, ReadOnlyFolderChangesNothing)
{
    Entry entry;
    chmod(entry.dir.path().c_str(), 0555);
    const std::string expected = entry.tf + ": cannot create a file in its folder: " + std::strerror(EACCES);
    EXPECT_TRUE(passesAsUnprivilegedUser([&entry, &expected] {
        std::string error;
        return !writeFilesAtomically(entry.save(), error) && error == expected;
    }));
    chmod(entry.dir.path().c_str(), 0755);
    entry.expectUnchanged();
}

TEST(AtomicWrite, WritesThroughSymbolicLinks)
{
    TempDir dir;
    std::filesystem::create_directory(dir.file("shared"));
    writeText(dir.file("shared/view.camera"), "old\n");
    chmod(dir.file("shared/view.camera").c_str(), 0640);
    // A relative link to a relative link, and an absolute link to a file
    // that does not exist yet.
    std::filesystem::create_symlink("shared/view.camera", dir.file("middle"));
    std::filesystem::create_symlink("middle", dir.file("head.dat.01.camera"));
    std::filesystem::create_symlink(dir.file("shared/new.light"), dir.file("head.dat.01.light"));

    std::string error;
    ASSERT_TRUE(writeFilesAtomically({{dir.file("head.dat.01.camera"), "new\n"}, {dir.file("head.dat.01.light"), "L\n"}},
                                     error))
        << error;
    EXPECT_TRUE(std::filesystem::is_symlink(dir.file("head.dat.01.camera")));
    EXPECT_TRUE(std::filesystem::is_symlink(dir.file("middle")));
    EXPECT_TRUE(std::filesystem::is_symlink(dir.file("head.dat.01.light")));
    EXPECT_EQ(readTextFile(dir.file("shared/view.camera")), "new\n");
    EXPECT_EQ(readTextFile(dir.file("shared/new.light")), "L\n");
    struct stat info;
    ASSERT_EQ(stat(dir.file("shared/view.camera").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u);
    EXPECT_EQ(folderNames(dir.file("shared")), (std::vector<std::string>{"new.light", "view.camera"}));

    // A loop of links is refused with its reason.
    std::filesystem::create_symlink("loop.b", dir.file("loop.a"));
    std::filesystem::create_symlink("loop.a", dir.file("loop.b"));
    EXPECT_FALSE(writeFileAtomically(dir.file("loop.a"), "x\n", error));
    EXPECT_EQ(error, dir.file("loop.a") + ": too many levels of symbolic links");
}

TEST(AtomicWrite, TemporaryNamePattern)
{
    struct Case {
        const char* name;
        bool temporary;
    };
    const Case cases[] = {
        {"head.dat.03.tf.tmp-a1B2c3", true},  {"head.dat.03.tf.tmp-a1B2c", false},
        {"head.dat.03.tf.tmp-a1B2c34", false}, {"head.dat.03.tf.tmp-a1B2c.", false},
        {"head.dat.03.tf", false},             {"xhead.dat.03.tf.tmp-a1B2c3", false},
        {"head.dat.03.tf.tmp-a1/2c3", false},  {"head.dat.03.tf.TMP-a1B2c3", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isTemporaryFileOf(c.name, "head.dat.03.tf"), c.temporary) << c.name;
}

TEST(AtomicWrite, StaleTemporariesOfTheGivenFilesAreRemoved)
{
    TempDir dir;
    const std::vector<std::string> keep = {"head.dat.03.tf",          "head.dat.03.tf.tmp-abc",
                                           "head.dat.03.tf.tmp-abcdefg", "other.dat.03.tf.tmp-Ab12Cd",
                                           "head.dat.03.tf.tmp-folder", "head.dat.03.tf.tmp-link12"};
    for (const char* name : {"head.dat.03.tf", "head.dat.03.tf.tmp-abc", "head.dat.03.tf.tmp-abcdefg",
                                    "other.dat.03.tf.tmp-Ab12Cd", "head.dat.03.tf.tmp-Zx81Qa",
                                    "head.dat.settings.tmp-000000"})
        writeText(dir.file(name), "x");
    std::filesystem::create_directory(dir.file("head.dat.03.tf.tmp-folder"));
    std::filesystem::create_symlink("head.dat.03.tf", dir.file("head.dat.03.tf.tmp-link12"));

    removeStaleTemporaries({dir.file("head.dat.03.tf"), dir.file("head.dat.settings")});
    std::vector<std::string> expected = keep;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(folderNames(dir.path()), expected);
    // A folder that does not exist is no error.
    removeStaleTemporaries({dir.file("none/head.dat.settings")});
}

} // namespace
