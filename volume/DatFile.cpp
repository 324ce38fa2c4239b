/*
 * Checks a .dat file's header against the format's limits and the memory available, then either
 * reads its samples into a vector or maps them from the file. openDatSamples makes that choice: it
 * maps when mappableGrid accepts the file and the rule calls for it, and otherwise hands over to
 * readDatSamples. Both paths pass the grid through datGridProblem and memoryBudgetProblem before
 * they take samples. Problems travel as strings, an empty one meaning none.
 */
#include "volume/DatFile.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <new>

#include "base/AvailableMemory.h"
#include "base/RegularFile.h"
#include "volume/SampleStore.h"
#include "volume/VoxelCache.h"

namespace {

std::string dimensionsText(unsigned width, unsigned height, unsigned depth)
{
    return std::to_string(width) + " x " + std::to_string(height) + " x " + std::to_string(depth);
}

// Rounds up, so a need of 1.5 MiB reads as 2; the available amount is rounded down instead, which
// keeps a refusal from showing a need smaller than what is free.
uint64_t megabytes(uint64_t bytes)
{
    return (bytes + (1u << 20) - 1) >> 20;
}

bool hostIsLittleEndian()
{
    const uint16_t probe = 1;
    unsigned char first;
    std::memcpy(&first, &probe, 1);
    return first == 1;
}

} // namespace

std::string gridCountProblem(uint64_t width, uint64_t height, uint64_t depth)
{
    const std::string grid = std::to_string(width) + " x " + std::to_string(height) + " x " + std::to_string(depth) +
                             " voxels, more than the viewer can count";
    // Sides of at most 65535 keep this product below 2^32 and the brick count far inside 64 bits.
    // A slice of 32768 x 32768 is exactly 2^30 and still passes.
    if (width * height > maximumSliceVoxels)
        return grid + " (a slice of more than " + std::to_string(maximumSliceVoxels) + " voxels)";
    // A partly filled brick counts whole, so a side of 9 takes 2. 16384 x 16384 x 4096 passes the
    // slice limit but makes 2048 x 2048 x 512 = 2^31 bricks, one more than INT_MAX.
    const uint64_t bricks = ((width + 7) / 8) * ((height + 7) / 8) * ((depth + 7) / 8);
    if (bricks > uint64_t(INT_MAX))
        return grid + " (more than " + std::to_string(INT_MAX) + " bricks of 8^3)";
    return std::string();
}

std::string datGridProblem(unsigned width, unsigned height, unsigned depth)
{
    if (width == 0 || height == 0 || depth == 0 || width > unsigned(maximumDatDimension) ||
        height > unsigned(maximumDatDimension) || depth > unsigned(maximumDatDimension))
        return "header announces " + dimensionsText(width, height, depth) + " voxels";
    const std::string problem = gridCountProblem(width, height, depth);
    return problem.empty() ? problem : "header announces " + problem;
}

std::string memoryBudgetProblem(unsigned width, unsigned height, unsigned depth, uint64_t bytesPerVoxel,
                                uint64_t extraBytes)
{
    // The first factor is widened so the whole product is taken in 64 bits; three 16-bit sides
    // alone can reach almost 2^48.
    const uint64_t need = uint64_t(width) * height * depth * bytesPerVoxel + extraBytes;
    uint64_t available = 0;
    if (fitsInMemoryBudget(need, available))
        return std::string();
    return dimensionsText(width, height, depth) + " voxels need about " + std::to_string(megabytes(need)) +
           " MB of memory, but only " + std::to_string(available >> 20) + " MB are available";
}

bool readDatSamples(const std::string& path, uint64_t bytesPerVoxel, DatHeader& header,
                    std::vector<uint16_t>& samples, std::string& error)
{
    header = DatHeader();
    samples.clear();
    uint64_t fileBytes = 0;
    std::FILE* file = openRegularFile(path, fileBytes, error);
    if (!file)
        return false;
    // Every failure after the open leaves through here, so the file is closed and the samples'
    // memory is given back. The header needs no reset, being filled only on success.
    auto refuse = [&](const std::string& reason) {
        std::fclose(file);
        samples.clear();
        samples.shrink_to_fit();
        error = path + ": " + reason;
        return false;
    };

    unsigned char bytes[datHeaderBytes];
    // Cleared because a failing fread need not set errno; an older value would otherwise be
    // reported as the reason.
    errno = 0;
    const size_t headerRead = std::fread(bytes, 1, sizeof bytes, file);
    if (headerRead < sizeof bytes) {
        if (std::ferror(file))
            return refuse(std::string("cannot read file: ") + (errno != 0 ? std::strerror(errno) : "read error"));
        return refuse("file is " + std::to_string(headerRead) + " bytes long, shorter than the 6-byte header");
    }
    // Put together byte by byte, low byte first, so the host's byte order does not matter: bytes
    // 0, 2 give 512.
    const unsigned width = unsigned(bytes[0]) | unsigned(bytes[1]) << 8;
    const unsigned height = unsigned(bytes[2]) | unsigned(bytes[3]) << 8;
    const unsigned depth = unsigned(bytes[4]) | unsigned(bytes[5]) << 8;
    std::string problem = datGridProblem(width, height, depth);
    if (!problem.empty())
        return refuse(problem);

    // Only the samples the file holds are read; a short file's missing ones
    // are the caller's zeros.
    const size_t announced = size_t(width) * height * depth;
    // An odd last byte is dropped (11 bytes hold 2 samples), and bytes after the announced samples
    // are ignored.
    const size_t held = std::min<uint64_t>(announced, (fileBytes - datHeaderBytes) / 2);
    problem = memoryBudgetProblem(width, height, depth, bytesPerVoxel, uint64_t(held) * sizeof(uint16_t));
    if (!problem.empty())
        return refuse(problem);
    // held never exceeds announced, so the subtraction cannot wrap. A bare header announcing 256 x
    // 256 x 256 lacks exactly 2^24 samples and still passes.
    if (announced - held > held + maximumZeroFilledSamples)
        return refuse("header announces " + dimensionsText(width, height, depth) + " voxels, but the file holds only " +
                      std::to_string(held) + " samples; too few to read the rest as 0");
    try {
        samples.resize(held);
    } catch (const std::bad_alloc&) {
        return refuse("not enough memory for " + dimensionsText(width, height, depth) + " voxels");
    }
    errno = 0;
    // A count below held is no error by itself: ferror tells a failed read from a file that ended
    // early.
    const size_t read = std::fread(samples.data(), sizeof(uint16_t), held, file);
    if (std::ferror(file))
        return refuse(std::string("cannot read file: ") + (errno != 0 ? std::strerror(errno) : "read error"));
    std::fclose(file);
    // A file that shrank while it was read counts as short.
    samples.resize(read);
    if (!hostIsLittleEndian())
        for (uint16_t& sample : samples)
            sample = uint16_t(sample >> 8 | sample << 8);
    header.width = int(width);
    header.height = int(height);
    header.depth = int(depth);
    return true;
}

namespace {

// One rule for the whole process, held without a lock, so it must not be changed while another
// thread opens a file.
SampleMapping sampleMapping = SampleMapping::overBudget;

} // namespace

void setSampleMapping(SampleMapping rule) { sampleMapping = rule; }

namespace {

// The grid of a .dat that datSamplesMappable holds for.
bool mappableGrid(const std::string& path, unsigned& width, unsigned& height, unsigned& depth)
{
    if (sampleMapping == SampleMapping::never || !hostIsLittleEndian())
        return false;
    uint64_t fileBytes = 0;
    std::string openError;
    // The reason for a failed open is dropped here: openDatSamples then falls back to
    // readDatSamples, which opens the file again and reports it.
    std::FILE* file = openRegularFile(path, fileBytes, openError);
    unsigned char bytes[datHeaderBytes];
    const bool headerRead = file && std::fread(bytes, 1, sizeof bytes, file) == sizeof bytes;
    if (file)
        std::fclose(file);
    if (!headerRead)
        return false;
    width = unsigned(bytes[0]) | unsigned(bytes[1]) << 8;
    height = unsigned(bytes[2]) | unsigned(bytes[3]) << 8;
    depth = unsigned(bytes[4]) | unsigned(bytes[5]) << 8;
    const uint64_t announced = uint64_t(width) * height * depth;
    // The file must hold every announced sample, since a mapping has no zeros to offer past the
    // file's end; extra bytes are allowed.
    return datGridProblem(width, height, depth).empty() && fileBytes >= datHeaderBytes + announced * sizeof(uint16_t);
}

} // namespace

// Does not look at the memory available, so under overBudget a true here does not mean the file
// will be mapped.
bool datSamplesMappable(const std::string& path)
{
    unsigned width = 0, height = 0, depth = 0;
    return mappableGrid(path, width, height, depth);
}

bool openDatSamples(const std::string& path, uint64_t bytesPerVoxel, uint64_t mappedBytes, DatHeader& header,
                    SampleStore& samples, bool& mapped, std::string& error)
{
    header = DatHeader();
    samples.reset();
    mapped = false;
    bool map = false;
    unsigned width = 0, height = 0, depth = 0;
    if (mappableGrid(path, width, height, depth)) {
        const uint64_t announced = uint64_t(width) * height * depth;
        uint64_t available = 0;
        // The same need readDatSamples would count for a complete file, so overBudget maps just
        // the grids that reading would refuse.
        map = sampleMapping == SampleMapping::always ||
              !fitsInMemoryBudget(announced * (bytesPerVoxel + sizeof(uint16_t)), available);
    }
    if (!map) {
        std::vector<uint16_t> read;
        if (!readDatSamples(path, bytesPerVoxel, header, read, error))
            return false;
        samples = SampleStore(std::move(read));
        return true;
    }
    // Mapped: the samples cost nothing resident, the rest as counted.
    const std::string problem = memoryBudgetProblem(width, height, depth, 0, mappedBytes);
    if (!problem.empty()) {
        error = path + ": " + problem + " (the samples mapped from the file, not counted)";
        return false;
    }
    // The header is filled only after the mapping succeeds, so a failure leaves it empty.
    if (!samples.mapFile(path, datHeaderBytes, size_t(width) * height * depth, error))
        return false;
    header.width = int(width);
    header.height = int(height);
    header.depth = int(depth);
    mapped = true;
    return true;
}

uint64_t textureTexelBudget(bool floatsOnDemand)
{
    if (!floatsOnDemand)
        return maximumTextureTexels;
    // The smaller limit wins: a 4 GiB cache would allow 2^30 floats, which is cut to 2^29 texels.
    return std::min(maximumTextureTexels, voxelCacheBudget() / sizeof(float));
}
