#include "volume/DatGrid.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/RegularFile.h"
#include "volume/ScalarVolume.h"

namespace {

// Writes the whole buffer, retrying short writes and interrupted calls.
bool writeAll(int fd, const unsigned char* bytes, size_t size)
{
    while (size > 0) {
        ssize_t written = ::write(fd, bytes, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        bytes += written;
        size -= size_t(written);
    }
    return true;
}

// Serialises explicitly in little-endian order so the file is the same on
// every host; chunked to keep the extra memory small for large grids.
bool writeGrid(int fd, const DatGrid& grid)
{
    std::vector<unsigned char> buffer;
    buffer.reserve(1 << 16);
    auto put16 = [&buffer](unsigned value) {
        buffer.push_back(static_cast<unsigned char>(value & 0xffu));
        buffer.push_back(static_cast<unsigned char>((value >> 8) & 0xffu));
    };
    put16(unsigned(grid.width));
    put16(unsigned(grid.height));
    put16(unsigned(grid.depth));
    for (uint16_t sample : grid.samples) {
        put16(sample);
        if (buffer.size() >= (1 << 16)) {
            if (!writeAll(fd, buffer.data(), buffer.size()))
                return false;
            buffer.clear();
        }
    }
    return writeAll(fd, buffer.data(), buffer.size());
}

// Moves the finished temporary file into place. Without overwrite the move
// must not replace a file that appeared meanwhile, so it asks the kernel for
// an exclusive rename and falls back to check-then-rename only where the
// file system cannot do that.
bool moveIntoPlace(const std::string& from, const std::string& to, bool overwrite, std::string& error)
{
    if (!overwrite) {
        if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
            return true;
        if (errno == EEXIST) {
            error = to + ": already exists; it was kept";
            return false;
        }
        if (errno != EINVAL && errno != ENOSYS) {
            error = to + ": cannot move the finished file into place: " + std::strerror(errno);
            return false;
        }
        if (fileExists(to)) {
            error = to + ": already exists; it was kept";
            return false;
        }
    }
    if (std::rename(from.c_str(), to.c_str()) != 0) {
        error = to + ": cannot move the finished file into place: " + std::strerror(errno);
        return false;
    }
    return true;
}

} // namespace

bool fileExists(const std::string& path)
{
    struct stat info;
    return ::lstat(path.c_str(), &info) == 0;
}

bool saveDatFile(const std::string& path, const DatGrid& grid, bool overwrite, std::string& error)
{
    if (grid.width < 1 || grid.height < 1 || grid.depth < 1 || grid.width > maximumDatDimension
        || grid.height > maximumDatDimension || grid.depth > maximumDatDimension) {
        error = path + ": dimensions " + std::to_string(grid.width) + " x " + std::to_string(grid.height) + " x "
            + std::to_string(grid.depth) + " do not fit the .dat format (1 to 65535 per axis)";
        return false;
    }
    if (grid.samples.size() != grid.voxelCount()) {
        error = path + ": " + std::to_string(grid.samples.size()) + " samples for " + std::to_string(grid.voxelCount())
            + " voxels";
        return false;
    }
    if (!overwrite && fileExists(path)) {
        error = path + ": already exists; it was kept";
        return false;
    }

    std::vector<char> tempName(path.begin(), path.end());
    const char suffix[] = ".partial-XXXXXX";
    tempName.insert(tempName.end(), suffix, suffix + sizeof(suffix));
    int fd = ::mkstemp(tempName.data());
    if (fd < 0) {
        error = path + ": cannot create a temporary file beside it: " + std::strerror(errno);
        return false;
    }
    std::string tempPath(tempName.data());
    // mkstemp makes the file private; a data set is an ordinary file.
    ::fchmod(fd, 0644);

    bool written = writeGrid(fd, grid);
    int writeErrno = errno;
    if (::close(fd) != 0 && written) {
        written = false;
        writeErrno = errno;
    }
    if (!written) {
        error = path + ": cannot write: " + std::strerror(writeErrno);
        ::unlink(tempPath.c_str());
        return false;
    }
    if (!moveIntoPlace(tempPath, path, overwrite, error)) {
        ::unlink(tempPath.c_str());
        return false;
    }
    return true;
}

bool readDatFile(const std::string& path, DatGrid& grid, std::string& notes, std::string& error)
{
    grid = DatGrid();
    uint64_t fileBytes = 0;
    std::FILE* file = openRegularFile(path, fileBytes, error);
    if (!file)
        return false;
    unsigned char header[6];
    if (std::fread(header, 1, 6, file) != 6) {
        error = path + ": file is " + std::to_string(fileBytes) + " bytes long, shorter than the 6-byte header";
        std::fclose(file);
        return false;
    }
    int dims[3];
    for (int axis = 0; axis < 3; ++axis)
        dims[axis] = int(header[2 * axis]) | (int(header[2 * axis + 1]) << 8);
    if (!checkDatDimensions(path, dims[0], dims[1], dims[2], error)
        || !checkFitsInMemory(path, uint64_t(dims[0]) * uint64_t(dims[1]) * uint64_t(dims[2]) * 2, "the data set", error)) {
        std::fclose(file);
        return false;
    }
    grid.width = dims[0];
    grid.height = dims[1];
    grid.depth = dims[2];
    // Reads what the file holds, growing the grid with it, so a header that
    // announces more than the file has costs only what is there.
    size_t count = grid.voxelCount();
    std::vector<unsigned char> chunk(1 << 17);
    while (grid.samples.size() < count) {
        size_t wanted = std::min(chunk.size() / 2, count - grid.samples.size());
        size_t got = std::fread(chunk.data(), 2, wanted, file);
        for (size_t i = 0; i < got; ++i) {
            unsigned sample = unsigned(chunk[2 * i]) | (unsigned(chunk[2 * i + 1]) << 8);
            grid.samples.push_back(uint16_t(sample > unsigned(maximumDatSample) ? unsigned(maximumDatSample) : sample));
        }
        if (got < wanted)
            break;
    }
    std::fclose(file);
    if (grid.samples.size() < count) {
        notes += path + ": warning: holds " + std::to_string(grid.samples.size()) + " of " + std::to_string(count)
            + " samples; the missing ones are read as 0\n";
        grid.samples.resize(count, 0);
    }
    return true;
}
