/*
 * Saves and loads whole volumes. Saving checks the dimensions and the sample count first, then
 * gives writeFileAtomically a callback that streams the grid to a descriptor. Loading takes the
 * raw samples from readDatSamples, then clamps and pads them, so a loaded grid has exactly one
 * sample per voxel.
 */
#include "volume/DatGrid.h"

#include <algorithm>
#include <sys/stat.h>

#include "base/AtomicWrite.h"

namespace {

// Serialises explicitly in little-endian order so the file is the same on
// every host; chunked to keep the extra memory small for large grids.
bool writeGrid(int fd, const DatGrid& grid)
{
    std::vector<char> buffer;
    buffer.reserve(1 << 16);
    auto put16 = [&buffer](unsigned value) {
        buffer.push_back(static_cast<char>(value & 0xffu));
        buffer.push_back(static_cast<char>((value >> 8) & 0xffu));
    };
    put16(unsigned(grid.width));
    put16(unsigned(grid.height));
    put16(unsigned(grid.depth));
    for (uint16_t sample : grid.samples) {
        put16(sample);
        // The size grows by 2 and meets 65536 exactly, so the reserved buffer never reallocates.
        // The first chunk holds the 6 header bytes and 32765 samples, later ones 32768.
        if (buffer.size() >= (1 << 16)) {
            if (!writeAllBytes(fd, buffer.data(), buffer.size()))
                return false;
            buffer.clear();
        }
    }
    return writeAllBytes(fd, buffer.data(), buffer.size());
}

} // namespace

bool fileExists(const std::string& path)
{
    struct stat info;
    // lstat does not follow links, so a symbolic link whose target is gone still counts as
    // existing.
    return ::lstat(path.c_str(), &info) == 0;
}

bool saveDatFile(const std::string& path, const DatGrid& grid, bool overwrite, std::string& error)
{
    // put16 keeps only the low 16 bits: without this check a side of 65536 would be written as 0.
    if (grid.width < 1 || grid.height < 1 || grid.depth < 1 || grid.width > maximumDatDimension
        || grid.height > maximumDatDimension || grid.depth > maximumDatDimension) {
        error = path + ": dimensions " + std::to_string(grid.width) + " x " + std::to_string(grid.height) + " x "
            + std::to_string(grid.depth) + " do not fit the .dat format (1 to 65535 per axis)";
        return false;
    }
    // The file stores no sample count, so a mismatch would later read as a short file or lose its
    // tail.
    if (grid.samples.size() != grid.voxelCount()) {
        error = path + ": " + std::to_string(grid.samples.size()) + " samples for " + std::to_string(grid.voxelCount())
            + " voxels";
        return false;
    }
    FileToWrite file;
    file.path = path;
    file.writeContent = [&grid](int fd) { return writeGrid(fd, grid); };
    WriteOptions options;
    options.replace = overwrite;
    return writeFileAtomically(file, options, error);
}

bool readDatFile(const std::string& path, DatGrid& grid, std::string& notes, std::string& error)
{
    grid = DatGrid();
    DatHeader header;
    // The grid holds the samples (2 bytes a voxel) and nothing more.
    if (!readDatSamples(path, sizeof(uint16_t), header, grid.samples, error))
        return false;
    grid.width = header.width;
    grid.height = header.height;
    grid.depth = header.depth;
    const size_t count = grid.voxelCount();
    for (uint16_t& sample : grid.samples)
        if (sample > maximumDatSample)
            sample = uint16_t(maximumDatSample);
    if (grid.samples.size() < count) {
        // Appended, never cleared, so one string can collect the warnings of several files.
        notes += path + ": warning: holds " + std::to_string(grid.samples.size()) + " of " + std::to_string(count)
            + " samples; the missing ones are read as 0\n";
        grid.samples.resize(count, 0);
    }
    return true;
}
