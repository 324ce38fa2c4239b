// The ray-cast picture as a file: its pixel layout, writing to a named path
// (through links, keeping modes, directly into FIFOs and devices, never
// touching a file the program did not create) and numbered saves that skip
// every kind of existing entry.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "TestFiles.h"
#include "base/AtomicWrite.h"
#include "render/RayImageFile.h"

namespace {

void writeText(const std::string& path, const std::string& text)
{
    writeBytes(path, std::vector<unsigned char>(text.begin(), text.end()));
}

mode_t modeOf(const std::string& path)
{
    struct stat info;
    return ::lstat(path.c_str(), &info) == 0 ? info.st_mode : 0;
}

} // namespace

// Bottom-row-first RGB becomes top-row-first RGBA with the ray's alpha and
// the colour unpremultiplied by it (0 where alpha is 0).
TEST(RayImageFile, PixelsTopRowFirstWithRayAlpha)
{
    // 2 x 2: bottom row (1,2,3) (4,5,6), top row (7,8,9) (10,11,12).
    const unsigned char rgb[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    const unsigned char alpha[] = {255, 0, 0, 128};
    // 10, 11, 12 over 128/255: 19.9, 21.9, 23.9.
    const std::vector<unsigned char> expected = {0, 0, 0, 0, 20, 22, 24, 128, 1, 2, 3, 255, 0, 0, 0, 0};
    EXPECT_EQ(rayImageRgba(rgb, alpha, 2, 2), expected);
}

// Whatever already sits at the target or beside it: the new picture arrives
// where it belongs and nothing the program did not create is touched.
TEST(RayImageFile, NamedTargetsOfEveryKind)
{
    TempDir dir;
    const std::string picture = "PNG bytes";
    std::string error;

    // A file named like a temporary of the old way, and a link named like
    // one that points at a victim: both stay as they were.
    writeText(dir.file("out.png.part"), "unrelated");
    writeText(dir.file("victim"), "victim");
    std::filesystem::create_symlink("victim", dir.file("out.png.tmp-abcdef"));
    ASSERT_TRUE(writeImageFile(dir.file("out.png"), picture, error)) << error;
    EXPECT_EQ(readTextFile(dir.file("out.png")), picture);
    EXPECT_EQ(readTextFile(dir.file("out.png.part")), "unrelated");
    EXPECT_EQ(readTextFile(dir.file("victim")), "victim");
    EXPECT_EQ(folderNames(dir.path()), (std::vector<std::string>{"out.png", "out.png.part", "out.png.tmp-abcdef", "victim"}));

    // An existing file keeps its mode.
    writeText(dir.file("private.png"), "old");
    ASSERT_EQ(chmod(dir.file("private.png").c_str(), 0600), 0);
    ASSERT_TRUE(writeImageFile(dir.file("private.png"), picture, error)) << error;
    EXPECT_EQ(readTextFile(dir.file("private.png")), picture);
    EXPECT_EQ(modeOf(dir.file("private.png")) & 0777, 0600u);

    // A link is written through: the link stays, its target gets the bytes.
    std::filesystem::create_directory(dir.file("shots"));
    std::filesystem::create_symlink("shots/real.png", dir.file("link.png"));
    ASSERT_TRUE(writeImageFile(dir.file("link.png"), picture, error)) << error;
    EXPECT_TRUE(S_ISLNK(modeOf(dir.file("link.png"))));
    EXPECT_EQ(readTextFile(dir.file("shots/real.png")), picture);

    // A character device is written into, never replaced. As root (who could
    // replace a node in /dev) the test uses a null device node of its own.
    std::string device = "/dev/null";
    if (geteuid() == 0) {
        device = dir.file("null");
        ASSERT_EQ(mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
    }
    ASSERT_TRUE(writeImageFile(device, picture, error)) << error;
    EXPECT_TRUE(S_ISCHR(modeOf(device)));
    if (geteuid() == 0)
        std::remove(device.c_str());

    // A folder and a folder that does not exist are refused with the reason.
    EXPECT_FALSE(writeImageFile(dir.file("shots"), picture, error));
    EXPECT_EQ(error, dir.file("shots") + ": is a folder");
    EXPECT_FALSE(writeImageFile(dir.file("none/out.png"), picture, error));
    EXPECT_EQ(error, dir.file("none/out.png") + ": cannot create a file in its folder: No such file or directory");
}

// A named pipe gets the bytes as a stream (the reader sees the picture) and
// stays a pipe.
TEST(RayImageFile, FifoIsStreamedInto)
{
    TempDir dir;
    const std::string fifo = dir.file("stream.png");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string picture(200000, 'p'); // more than a pipe buffer holds
    std::string received;
    std::thread reader([&fifo, &received] {
        std::ifstream in(fifo, std::ios::binary);
        received.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    });
    std::string error;
    const bool written = writeImageFile(fifo, picture, error);
    reader.join();
    EXPECT_TRUE(written) << error;
    EXPECT_EQ(received.size(), picture.size());
    EXPECT_TRUE(received == picture);
    EXPECT_TRUE(S_ISFIFO(modeOf(fifo)));
    EXPECT_EQ(folderNames(dir.path()), std::vector<std::string>{"stream.png"});
}

TEST(RayImageFile, TargetProblemsFoundBeforeTheRender)
{
    TempDir dir;
    std::filesystem::create_directory(dir.file("folder"));
    writeText(dir.file("old.png"), "old");
    struct Case {
        std::string path;
        std::string problem;
    };
    const Case cases[] = {
        {dir.file("new.png"), ""},
        {dir.file("old.png"), ""},
        {"/dev/null", ""},
        {dir.file("folder"), dir.file("folder") + ": is a folder"},
        {dir.file("none/out.png"),
         dir.file("none/out.png") + ": cannot save the image in " + dir.file("none") + ": No such file or directory"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(imageTargetProblem(c.path), c.problem) << c.path;
    // Nothing was created to find out.
    EXPECT_EQ(folderNames(dir.path()), (std::vector<std::string>{"folder", "old.png"}));
}

// Numbered saves take the first name that is no entry at all: a link that
// points nowhere and a folder count as taken, and nothing is replaced.
TEST(RayImageFile, NumberedNamesSkipEveryKindOfEntry)
{
    TempDir dir;
    std::filesystem::create_symlink("nowhere/at/all.png", dir.file("lumora-0001.png"));
    writeText(dir.file("lumora-0002.png"), "keep");
    std::filesystem::create_directory(dir.file("lumora-0003.png"));
    EXPECT_EQ(nextImageFileName(dir.path()), dir.file("lumora-0004.png"));

    std::string path, error;
    ASSERT_TRUE(writeNumberedImageFile(dir.path(), "first", path, error)) << error;
    EXPECT_EQ(path, dir.file("lumora-0004.png"));
    ASSERT_TRUE(writeNumberedImageFile(dir.path(), "second", path, error)) << error;
    EXPECT_EQ(path, dir.file("lumora-0005.png"));
    EXPECT_EQ(readTextFile(dir.file("lumora-0004.png")), "first");
    EXPECT_EQ(readTextFile(dir.file("lumora-0005.png")), "second");
    EXPECT_EQ(readTextFile(dir.file("lumora-0002.png")), "keep");
    EXPECT_TRUE(S_ISLNK(modeOf(dir.file("lumora-0001.png"))));
    EXPECT_FALSE(std::filesystem::exists(dir.file("nowhere")));

    // A failure to write is reported with the name, not skipped in silence.
    EXPECT_FALSE(writeNumberedImageFile(dir.file("missing"), "x", path, error));
    EXPECT_EQ(error, dir.file("missing/lumora-0001.png") + ": cannot create a file in its folder: No such file or directory");
}

// Without replacing, an entry of any kind at the target is kept and the
// refusal says so; the check and the move are one step.
TEST(AtomicWrite, WithoutReplacingEveryEntryIsKept)
{
    TempDir dir;
    writeText(dir.file("file.dat"), "keep");
    std::filesystem::create_symlink("absent.dat", dir.file("link.dat"));
    WriteOptions keep;
    keep.replace = false;
    for (const char* name : {"file.dat", "link.dat"}) {
        std::string error;
        WriteOutcome outcome;
        EXPECT_FALSE(writeFileAtomically(FileToWrite(dir.file(name), "new"), keep, error, &outcome)) << name;
        EXPECT_TRUE(outcome.alreadyExists) << name;
        EXPECT_EQ(error, dir.file(name) + ": already exists; it was kept");
    }
    EXPECT_EQ(readTextFile(dir.file("file.dat")), "keep");
    EXPECT_FALSE(std::filesystem::exists(dir.file("absent.dat")));

    std::string error;
    WriteOutcome outcome;
    const ContentWriter streamed = [](int fd) { return writeAllBytes(fd, "streamed", 8); };
    ASSERT_TRUE(writeFileAtomically(FileToWrite(dir.file("new.dat"), streamed), keep, error, &outcome))
        << error;
    EXPECT_FALSE(outcome.alreadyExists);
    EXPECT_EQ(readTextFile(dir.file("new.dat")), "streamed");
    EXPECT_EQ(folderNames(dir.path()), (std::vector<std::string>{"file.dat", "link.dat", "new.dat"}));
}
