/*
 * Prepares a ray-cast image for saving and writes finished file bytes to disk. rayImageRgba
 * converts the pixels, while the writing functions take bytes that are already encoded. A save
 * goes either to a path the user named, which imageTargetProblem can check beforehand, or to the
 * next free numbered name. Both ways of writing end in writeFileAtomically and differ in its
 * options.
 */
#include "render/RayImageFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

#include "base/AtomicWrite.h"

unsigned char unpremultipliedByte(unsigned char c, unsigned char a)
{
    if (a == 0)
        return 0;
    // Adding a / 2 rounds to nearest: c 64 with a 128 gives 16384 / 128 = 128. A colour larger
    // than its alpha would exceed a byte, as 200 with 100 gives 510, hence the cap at 255.
    const int u = (int(c) * 255 + a / 2) / a;
    return (unsigned char)(u < 255 ? u : 255);
}

std::vector<unsigned char> rayImageRgba(const unsigned char* rgbBottomRowFirst, const unsigned char* alpha,
                                        int width, int height)
{
    std::vector<unsigned char> pixels(size_t(width) * size_t(height) * 4);
    for (int row = 0; row < height; ++row) {
        // Flips the image, since the target starts with the top row: of 4 rows, target row 0 reads
        // source row 3.
        const size_t sourceRow = size_t(height - 1 - row);
        for (int column = 0; column < width; ++column) {
            const size_t source = sourceRow * size_t(width) + size_t(column);
            unsigned char* target = &pixels[(size_t(row) * size_t(width) + size_t(column)) * 4];
            const unsigned char a = alpha[source];
            for (int k = 0; k < 3; ++k)
                target[k] = unpremultipliedByte(rgbBottomRowFirst[source * 3 + size_t(k)], a);
            target[3] = a;
        }
    }
    return pixels;
}

std::string imageTargetProblem(const std::string& path)
{
    struct stat info;
    if (::stat(path.c_str(), &info) == 0) {
        // Devices and pipes are written directly, so their folder's permissions do not matter.
        if (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode) || S_ISFIFO(info.st_mode))
            return std::string();
        if (S_ISDIR(info.st_mode))
            return path + ": is a folder";
    }
    // The folder that will hold the file: the link's target's folder when
    // path is a link (the file is written through it).
    std::string target = path;
    char resolved[4096];
    // readlink adds no terminator, so the length bounds the string; for a path that is not a link
    // it returns -1 and target stays the path itself.
    const ssize_t length = ::readlink(path.c_str(), resolved, sizeof resolved - 1);
    if (length > 0) {
        const std::string link(resolved, size_t(length));
        const size_t slash = path.rfind('/');
        // A relative link counts from the folder holding the link: out/a.png pointing to ../b.png
        // becomes out/../b.png.
        target = link[0] == '/' || slash == std::string::npos ? link : path.substr(0, slash + 1) + link;
    }
    const size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
    // Creating an entry in a folder takes both write and search permission, so an existing
    // writable file in a read-only folder is still reported.
    if (::access(folder.c_str(), W_OK | X_OK) != 0)
        return path + ": cannot save the image in " + folder + ": " + std::strerror(errno);
    return std::string();
}

bool writeImageFile(const std::string& path, const std::string& bytes, std::string& error)
{
    WriteOptions options;
    options.writeDevicesDirectly = true;
    return writeFileAtomically(FileToWrite(path, bytes), options, error);
}

std::string nextImageFileName(const std::string& folder)
{
    const std::string prefix = folder.empty() ? std::string() : folder + "/";
    for (int number = 1; number <= 9999; ++number) {
        char name[32];
        std::snprintf(name, sizeof name, "lumora-%04d.png", number);
        struct stat info;
        // lstat does not follow links, so a dangling link still occupies its name. The lowest free
        // number wins: with 0001 and 0003 present the result is 0002.
        if (::lstat((prefix + name).c_str(), &info) != 0 && errno == ENOENT)
            return prefix + name;
    }
    return std::string();
}

bool writeNumberedImageFile(const std::string& folder, const std::string& bytes, std::string& path,
                            std::string& error)
{
    WriteOptions options;
    // Makes an existing file a failure instead of overwriting it, which the retry below depends
    // on.
    options.replace = false;
    // Another program may take a name between the look-up and the move into
    // place; the exclusive move then fails and the next name is tried.
    for (int attempt = 0; attempt < 100; ++attempt) {
        // Looked up afresh on each attempt, so on success path holds the name really written.
        path = nextImageFileName(folder);
        if (path.empty()) {
            error = "lumora-0001.png to lumora-9999.png all exist in " +
                    (folder.empty() ? std::string("the working directory") : folder);
            return false;
        }
        WriteOutcome outcome;
        if (writeFileAtomically(FileToWrite(path, bytes), options, error, &outcome))
            return true;
        // Only a name taken meanwhile is worth another number; other failures would not be cured
        // by one.
        if (!outcome.alreadyExists)
            return false;
    }
    error = "could not create a new lumora-NNNN.png in " +
            (folder.empty() ? std::string("the working directory") : folder);
    return false;
}
