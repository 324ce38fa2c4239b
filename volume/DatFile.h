#pragma once
// The viewer's .dat file format, read and written in one place for every
// program (the viewer's loader, the importer, the sample generator, the fuzz
// targets). A .dat file is three little-endian unsigned 16-bit dimensions
// (x, y, z) followed by one little-endian unsigned 16-bit sample per voxel,
// x fastest, then y, then z; samples carry 12 significant bits (0 to 4095).
//
// Reading opens the file without blocking and takes only a regular file (a
// FIFO or device named .dat is refused at once, never waited on), checks the
// announced grid against the format's limits and the memory the caller will
// need for it, and reads only as many samples as the file really holds, so
// a short file costs what it holds. Writing (DatGrid) goes through base/AtomicWrite.
// GL-free; needs only the C and C++ standard libraries and POSIX.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class SampleStore;

const int maximumDatSample = 4095;
const int maximumDatDimension = 65535;
const size_t datHeaderBytes = 6;

// A file cut short reads its missing samples as 0, but only up to this many
// more than it holds: otherwise a few bytes announcing a huge grid would
// cost gigabytes and minutes of work on zeros. 16 Mi samples is a 256^3
// grid, so every small file cut short still loads, and a large one must hold
// at least about half of its samples.
const size_t maximumZeroFilledSamples = size_t(1) << 24;

struct DatHeader {
    int width = 0;
    int height = 0;
    int depth = 0;
    size_t voxelCount() const { return size_t(width) * size_t(height) * size_t(depth); }
};

// The largest grid the program addresses. Whole-volume voxel indices and
// counts are 64-bit throughout; the ray caster keeps the offsets between a
// cell's corners (up to a slice and a row) and brick indices in ints, so a
// slice holds at most 2^30 voxels (32768 x 32768) and the grid at most
// INT_MAX bricks of 8^3.
const uint64_t maximumSliceVoxels = uint64_t(1) << 30;

// The slice views' volume texture holds at most this many texels (2 GiB of
// floats): a larger grid is shown in the slice views from a copy averaged
// down to fit (render/TextureFit), while the ray caster keeps every voxel.
const uint64_t maximumTextureTexels = uint64_t(1) << 29;

// The texels the slice views' texture may hold for a volume. One whose floats
// are made on demand is larger than the floats' cache, and its texture takes
// no more than that cache either (counted at a float a texel, the most a
// driver keeps): with a 256 MB cache a 512 x 512 x 2048 scan is shown in the
// slice views from 64 M averaged texels, not from 512 M (0.5 to 2 GiB of
// texture beside its 1 GiB of samples).
uint64_t textureTexelBudget(bool floatsOnDemand);

// Empty when a grid of sides 1..65535 fits those limits; otherwise
// "W x H x D voxels, more than the viewer can count" and which limit.
std::string gridCountProblem(uint64_t width, uint64_t height, uint64_t depth);

// Empty when every side is 1..65535 and the grid passes gridCountProblem;
// otherwise "header announces W x H x D voxels" and why.
std::string datGridProblem(unsigned width, unsigned height, unsigned depth);

// Empty when voxels x bytesPerVoxel + extraBytes, with an eighth to spare for
// the rest of the program, fits in the memory the machine has free
// (base/AvailableMemory); otherwise "W x H x D voxels need about N MB of
// memory, but only M MB are available". Asked before anything large is
// allocated: untouched memory is promised freely and only runs out once
// written.
std::string memoryBudgetProblem(unsigned width, unsigned height, unsigned depth, uint64_t bytesPerVoxel,
                                uint64_t extraBytes);

// Reads a .dat file: its header, and into samples the samples it holds (at
// most the announced count, fewer when the file is short), unclamped, in
// host byte order. bytesPerVoxel is what the caller will spend per voxel of
// the announced grid; the samples read are counted on top. False with error
// ("<path>: <reason>") when the file cannot be opened, is no regular file, is
// shorter than its header, announces a grid the format cannot hold or that
// would not fit in memory, lacks more samples than maximumZeroFilledSamples
// beyond those it holds, or fails to read; header and samples are then
// empty.
bool readDatSamples(const std::string& path, uint64_t bytesPerVoxel, DatHeader& header,
                    std::vector<uint16_t>& samples, std::string& error);

// When openDatSamples maps a file's samples instead of reading them:
// overBudget, the start-up rule, when reading them would not fit in the
// memory available (mapped samples cost no memory of their own: the system
// reads their pages when needed and drops them when memory is short);
// always and never for comparisons and tests. Only a file that holds every
// sample, on a little-endian host (where the samples need no conversion),
// is mapped.
enum class SampleMapping { overBudget, always, never };
void setSampleMapping(SampleMapping rule);
// True when the rule allows mapping at all and path is a .dat whose file
// holds every sample its header announces on a little-endian host: the
// scans openDatSamples may map.
bool datSamplesMappable(const std::string& path);

// readDatSamples into a store, or the samples mapped from the file under
// the rule above; then the memory check counts mappedBytes (what the caller
// keeps resident for the grid in all, beyond the samples) instead. mapped
// tells which. The same refusals as readDatSamples, and a mapped scan that
// still does not fit is refused naming the memory it needs.
bool openDatSamples(const std::string& path, uint64_t bytesPerVoxel, uint64_t mappedBytes, DatHeader& header,
                    SampleStore& samples, bool& mapped, std::string& error);
