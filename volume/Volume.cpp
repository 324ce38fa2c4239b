// The loaded volume (volume/Volume.h): its 16-bit samples, the float values
// and gradient magnitudes made from them (in full or per brick on demand),
// histograms and brick grid.
//
// Sections:
//   helpers        generations, memory per voxel, histogram bins, sample
//                  tables, progress lines, load errors, PassTimer
//   loading        Volume::load, loadSamples
//   floats         HeldSamples, fillValues, magnitudeRow, fillMagnitudes:
//                  the values and magnitudes of a run of voxels
//   adopting       Volume::adoptSamples
//   derived data   prepareVoxels, calculateGradients, calculateStatistics
//   accessors      getGradientVector, getVoxelData, copyValues and the rest

#include "volume/Volume.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <mutex>
#include <new>

#include <time.h>

#include "base/RegularFile.h"
#include "base/AvailableMemory.h"
#include "base/CacheFolder.h"
#include "base/ThreadPool.h"
#include "volume/DatFile.h"
#include "volume/MagnitudeBricks.h"
#include "volume/ReducedCopy.h"
#include "volume/SampleFloats.h"
#include "volume/ScanSummary.h"

// getVoxel reads the value array as voxels.
static_assert(sizeof(Volume::Voxel) == sizeof(float), "a voxel must be exactly one float");

namespace {

const double maximumSample = 4095.0;

// Hands out volume generations; loads may run on any thread.
std::atomic<uint64_t> lastVolumeGeneration{0};

uint64_t nextVolumeGeneration() { return ++lastVolumeGeneration; }

// Memory a voxel takes once loaded and shown beyond its sample: the volume
// texture the viewer uploads from the values (counted at a float per texel,
// the most a driver keeps), and the float value and gradient magnitude, all
// of them where the floats are made in full, else the cache's share (at
// most its budget, spread over the voxels and rounded up).
const uint64_t textureBytesPerVoxel = sizeof(float);

// The voxels a .dat file's header announces, 0 where it cannot be read (the
// reader then says why).
uint64_t announcedVoxels(const std::string& path)
{
    uint64_t size = 0;
    std::string error;
    std::FILE* file = openRegularFile(path, size, error);
    if (!file)
        return 0;
    unsigned char bytes[6];
    const bool read = std::fread(bytes, 1, 6, file) == 6;
    std::fclose(file);
    if (!read)
        return 0;
    return uint64_t(bytes[0] | bytes[1] << 8) * uint64_t(bytes[2] | bytes[3] << 8) * uint64_t(bytes[4] | bytes[5] << 8);
}

// What a volume of voxels keeps resident beyond its samples, in all: the
// texture (at most textureTexelBudget, see views/SliceRenderer), the
// floats (made in full, or at most the cache's budget), the brick grid's
// ranges and flags, and the load's flat-row flags (a byte per row and
// brick column). For a scan whose samples are mapped, which count nothing.
uint64_t residentBytesFor(uint64_t voxels)
{
    const uint64_t floats = 2 * sizeof(float) * voxels;
    const bool onDemand = voxelsOnDemandFor(floats);
    const uint64_t made = onDemand ? std::min(floats, voxelCacheBudget()) : floats;
    const uint64_t texture = textureBytesPerVoxel * std::min(voxels, textureTexelBudget(onDemand));
    const uint64_t bricks = voxels / 512 * (2 * sizeof(float) + 1) + 64;
    const uint64_t flatRows = voxels / 8 + 64;
    // The moving frames' copy (views/ReducedFrames): samples, values and
    // magnitudes of at most reducedCopyVoxels().
    const uint64_t copy = voxels > reducedCopyVoxels() ? reducedCopyVoxels() * (sizeof(uint16_t) + 2 * sizeof(float)) : 0;
    return texture + made + bricks + flatRows + copy;
}

uint64_t bytesPerVoxelFor(uint64_t voxels)
{
    const uint64_t texture = textureBytesPerVoxel, floats = 2 * sizeof(float);
    if (voxels == 0 || !voxelsOnDemandFor(voxels * floats))
        return texture + floats;
    const uint64_t cacheShare = voxelCacheBudget() / voxels + 1;
    return texture + std::min(floats, cacheShare);
}

// A default cache budget (half the memory available when first used),
// counted in full beside the slice texture held to it, can refuse a scan
// whose samples would be mapped and that opens with a smaller cache: for
// such a scan it is halved until the scan fits, down to a sixteenth of the
// default. A budget the user chose is kept, and so is the default for a
// scan that is read (the count of a read scan is as before). Returns the
// budget before.
uint64_t fitDefaultCacheToScan(uint64_t voxels, bool mappable)
{
    const uint64_t before = voxelCacheBudget();
    const uint64_t smallest = std::max(before / 16, voxelCacheFloorBytes);
    if (voxels == 0 || !mappable || voxelCacheBudgetChosen())
        return before;
    uint64_t available = 0;
    for (;;) {
        const uint64_t readPerVoxel = bytesPerVoxelFor(voxels) + sizeof(uint16_t);
        const bool readFits =
            readPerVoxel <= UINT64_MAX / voxels && fitsInMemoryBudget(voxels * readPerVoxel, available);
        if (readFits || fitsInMemoryBudget(residentBytesFor(voxels), available))
            break;
        const uint64_t half = voxelCacheBudget() / 2;
        if (half < smallest) {
            fitDefaultVoxelCacheBudget(before);
            break;
        }
        fitDefaultVoxelCacheBudget(half);
    }
    const uint64_t after = voxelCacheBudget();
    if (after != before) {
        std::printf("- Cache of floats made %llu MB, not %llu MB, to leave room for the rest of the scan "
                    "(--cache-mb sets it)\n",
                    (unsigned long long)(after >> 20), (unsigned long long)(before >> 20));
        std::fflush(stdout);
    }
    return before;
}

// A quantity in [0, 1] to its histogram bin; 1.0 and anything rounding past
// the end land in the last bin so no bin outside 0..127 is ever addressed.
int binOf(float q)
{
    int bin = int(q * float(Volume::histogramSize));
    if (bin >= Volume::histogramSize)
        bin = Volume::histogramSize - 1;
    if (bin < 0)
        bin = 0;
    return bin;
}

// Only 4096 distinct sample values exist after clamping, so their values
// and bins are worked out once instead of once per voxel.
struct SampleTables {
    float value[4096];
    unsigned char bin[4096];

    SampleTables()
    {
        for (int sample = 0; sample < 4096; ++sample) {
            double normalized = double(sample) / maximumSample;
            if (normalized > 1.0)
                normalized = 1.0;
            value[sample] = float(normalized);
            bin[sample] = static_cast<unsigned char>(binOf(float(normalized)));
        }
    }
};

const SampleTables& sampleTables()
{
    static const SampleTables tables;
    return tables;
}

// Every 16-bit sample's value: those above 4095 count as 4095.
struct AllSampleValues {
    float value[65536];

    AllSampleValues()
    {
        const float* table = sampleTables().value;
        for (unsigned sample = 0; sample < 65536; ++sample)
            value[sample] = table[sample > 4095 ? 4095u : sample];
    }
};

// Percentage of slices done after slice z. A single slice has nothing to
// divide by, so it is reported as finished.
int slicePercent(int z, int depth)
{
    return depth > 1 ? z * 100 / (depth - 1) : 100;
}

void printLine(const char* text)
{
    std::fputs(text, stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// Runs pass(rowBegin, rowEnd) over every row of a width x height x depth
// grid (row r is y = r % height of slice z = r / height) on every core, in
// chunks of about 16K voxels, and prints "\r<before><percent><after>" for
// each slice in slice order, then a newline: exactly the lines of a
// slice-by-slice loop. A slice's line is printed by whichever thread
// completes it or the last unfinished slice before it, so the work never
// waits for the console and there is one wait for the threads per pass
// (on a busy machine every wait can cost a time slice).
void forRowsWithProgress(int width, int height, int depth, const char* before, const char* after,
                         const std::function<void(int64_t rowBegin, int64_t rowEnd)>& pass)
{
    std::vector<std::atomic<int>> rowsLeft(static_cast<size_t>(depth));
    for (std::atomic<int>& left : rowsLeft)
        left.store(height, std::memory_order_relaxed);
    std::mutex printing;
    int nextSlice = 0; // the first slice whose line is not printed yet
    auto printFinishedSlices = [&]() {
        std::lock_guard<std::mutex> lock(printing);
        const int first = nextSlice;
        while (nextSlice < depth && rowsLeft[size_t(nextSlice)].load(std::memory_order_acquire) == 0) {
            std::printf("\r%s%d%s", before, slicePercent(nextSlice, depth), after);
            ++nextSlice;
        }
        if (nextSlice != first)
            std::fflush(stdout);
    };
    const int64_t rowsPerChunk = std::max(1, 16384 / width);
    parallelFor(0, int64_t(height) * depth, rowsPerChunk, [&](int64_t rowBegin, int64_t rowEnd) {
        pass(rowBegin, rowEnd);
        bool sliceFinished = false;
        for (int64_t row = rowBegin; row < rowEnd;) {
            const int64_t z = row / height;
            const int64_t sliceEnd = std::min(rowEnd, (z + 1) * height);
            const int rows = int(sliceEnd - row);
            sliceFinished = rowsLeft[size_t(z)].fetch_sub(rows, std::memory_order_acq_rel) == rows || sliceFinished;
            row = sliceEnd;
        }
        if (sliceFinished)
            printFinishedSlices();
    });
    printFinishedSlices();
    printLine("");
}

// Adds a chunk's counts into the shared ones. Integer sums give the same
// total in any order, so the histogram does not depend on the scheduling.
void mergeCounts(std::atomic<int64_t>* shared, const int64_t* chunk)
{
    for (int bin = 0; bin < Volume::histogramSize; ++bin)
        if (chunk[bin] != 0)
            shared[bin].fetch_add(chunk[bin], std::memory_order_relaxed);
}

// The console keeps the short line users know; the second line says which
// file and why, so a refused file is never a mystery.
void reportLoadError(const std::string& error)
{
    std::fputs("+ Error loading file.\n\n", stderr);
    std::fprintf(stderr, "%s\n", error.c_str());
    std::fflush(stderr);
}

void reportLoadError(const std::string& fileName, const std::string& reason)
{
    reportLoadError(fileName + ": " + reason);
}

std::string dimensionsText(unsigned uWidth, unsigned uHeight, unsigned uDepth)
{
    return std::to_string(uWidth) + " x " + std::to_string(uHeight) + " x " + std::to_string(uDepth);
}

// Times one pass into a Volume::PassTime when it goes out of scope.
class PassTimer {
public:
    explicit PassTimer(Volume::PassTime& target)
        : target(target), start(std::chrono::steady_clock::now()), cpuStart(processCpuSeconds())
    {
    }
    ~PassTimer()
    {
        target.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        target.cpuSeconds = processCpuSeconds() - cpuStart;
    }
    PassTimer(const PassTimer&) = delete;
    PassTimer& operator=(const PassTimer&) = delete;

private:
    static double processCpuSeconds()
    {
        timespec t{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
        return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
    }
    Volume::PassTime& target;
    std::chrono::steady_clock::time_point start;
    double cpuStart;
};

} // namespace

Volume::Volume()
    : intensityHistogram(),
      intensityHistogramMax(0.0f),
      intensityHistogramAverage(0.0f),
      gradientHistogram(),
      gradientHistogramMax(0.0f),
      gradientHistogramAverage(0.0f),
      generation(nextVolumeGeneration()),
      width(1),
      height(1),
      depth(1)
{
    brickGrid = buildBrickGrid(getVoxelData(), width, height, depth);
}

const float* volumeSampleValues()
{
    static const AllSampleValues values;
    return values.value;
}

uint64_t volumeMappedBytesFor(uint64_t voxels)
{
    return residentBytesFor(voxels);
}

uint64_t volumeBytesFor(uint64_t voxels)
{
    const uint64_t perVoxel = bytesPerVoxelFor(voxels);
    return voxels != 0 && perVoxel > UINT64_MAX / voxels ? UINT64_MAX : voxels * perVoxel;
}

bool Volume::load(const std::string& fileName)
{
    std::printf("- Loading file '%s' ... \n", fileName.c_str());
    std::fflush(stdout);
    // Everything is checked and read before the volume is touched, so a
    // refused file leaves the previous data set whole. The voxels cost their
    // texture and floats (made on demand: at most the cache's budget, spread
    // over the header's grid) beyond the samples read.
    DatHeader header;
    SampleStore newSamples;
    bool mapped = false;
    std::string error;
    const uint64_t announced = announcedVoxels(fileName);
    const uint64_t budgetBefore = fitDefaultCacheToScan(announced, datSamplesMappable(fileName));
    if (!openDatSamples(fileName, bytesPerVoxelFor(announced), residentBytesFor(announced), header, newSamples, mapped,
                        error)) {
        fitDefaultVoxelCacheBudget(budgetBefore);
        reportLoadError(error);
        return false;
    }
    if (mapped) {
        std::printf("- Samples mapped from the file (%llu MB), read from it when needed\n",
                    (unsigned long long)((header.voxelCount() * sizeof(uint16_t) + (1u << 20) - 1) >> 20));
        std::fflush(stdout);
    }
    return adoptSamples(fileName, header.width, header.height, header.depth, newSamples);
}

bool Volume::loadSamples(const std::string& sourceName, int newWidth, int newHeight, int newDepth,
                         std::vector<uint16_t> newSamples)
{
    std::printf("- Loading file '%s' ... \n", sourceName.c_str());
    std::fflush(stdout);
    const int limit = 65535;
    if (newWidth < 1 || newHeight < 1 || newDepth < 1 || newWidth > limit || newHeight > limit || newDepth > limit) {
        reportLoadError(sourceName, "grid of " + std::to_string(newWidth) + " x " + std::to_string(newHeight) + " x " +
                                        std::to_string(newDepth) + " voxels; each side must be 1 to 65535");
        return false;
    }
    const unsigned uWidth = unsigned(newWidth), uHeight = unsigned(newHeight), uDepth = unsigned(newDepth);
    std::string problem = datGridProblem(uWidth, uHeight, uDepth);
    const size_t n = size_t(uWidth) * uHeight * uDepth;
    if (problem.empty() && newSamples.size() != n)
        problem = "holds " + std::to_string(newSamples.size()) + " samples for " +
                  dimensionsText(uWidth, uHeight, uDepth) + " voxels";
    // The samples are already in memory, so only the volume itself counts.
    if (problem.empty())
        problem = memoryBudgetProblem(uWidth, uHeight, uDepth, bytesPerVoxelFor(n), 0);
    if (!problem.empty()) {
        reportLoadError(sourceName, problem);
        return false;
    }
    SampleStore store(std::move(newSamples));
    return adoptSamples(sourceName, newWidth, newHeight, newDepth, store);
}

namespace {

// The samples a volume holds: held of them, the rest of the grid reads 0.
struct HeldSamples {
    const uint16_t* samples;
    size_t held;
};

// Values first .. first + count - 1, made from the samples.
void fillValues(HeldSamples s, size_t first, size_t count, float* out)
{
    const size_t made = first < s.held ? std::min(count, s.held - first) : 0;
    sampleFloatsOf(s.samples + first, made, out);
    std::fill(out + made, out + count, 0.0f);
}

// The central differences of row v (width values) with its neighbours
// along y (below, above) and z (front, back), 0 at both ends.
void magnitudesOfRow(const float* v, const float* below, const float* above, const float* front, const float* back,
                     int width, float* out)
{
    out[0] = 0.0f;
    out[width - 1] = 0.0f;
    if (width > 2)
        centralDifferenceMagnitudes(v + 1, below + 1, above + 1, front + 1, back + 1, size_t(width - 2), out + 1);
}

bool borderRow(int width, int height, int depth, int y, int z)
{
    return z == 0 || z == depth - 1 || y == 0 || y == height - 1 || width < 3;
}

// The gradient magnitudes of row (y, z) of the grid, all width of them:
// central differences of the values, 0 on the grid border. rows: room for
// 5 * width floats.
void magnitudeRow(HeldSamples samples, int width, int height, int depth, int y, int z, float* out, float* rows)
{
    if (borderRow(width, height, depth, y, z)) {
        std::fill(out, out + width, 0.0f);
        return;
    }
    const size_t dy = size_t(width), dz = size_t(width) * size_t(height);
    const size_t i = size_t(width) * (size_t(y) + size_t(height) * size_t(z));
    float* const v = rows;
    float* const below = rows + width;
    float* const above = rows + 2 * width;
    float* const front = rows + 3 * width;
    float* const back = rows + 4 * width;
    fillValues(samples, i, size_t(width), v);
    fillValues(samples, i - dy, size_t(width), below);
    fillValues(samples, i + dy, size_t(width), above);
    fillValues(samples, i - dz, size_t(width), front);
    fillValues(samples, i + dz, size_t(width), back);
    magnitudesOfRow(v, below, above, front, back, width, out);
}

// Per thread: room for a row's magnitudes and the five rows of values.
float* rowScratch(int width)
{
    thread_local std::vector<float> scratch;
    if (scratch.size() < size_t(width) * 6)
        scratch.resize(size_t(width) * 6);
    return scratch.data();
}

// Magnitudes first .. first + count - 1 in index order.
void fillMagnitudes(HeldSamples samples, int width, int height, int depth, size_t first, size_t count, float* out)
{
    float* const scratch = rowScratch(width);
    float* const row = scratch + 5 * size_t(width);
    size_t i = first;
    const size_t end = first + count;
    while (i < end) {
        const size_t rowIndex = i / size_t(width);
        const size_t rowStart = rowIndex * size_t(width);
        const size_t rowEnd = std::min(end, rowStart + size_t(width));
        const int y = int(rowIndex % size_t(height)), z = int(rowIndex / size_t(height));
        if (i == rowStart && rowEnd == rowStart + size_t(width)) {
            magnitudeRow(samples, width, height, depth, y, z, out + (i - first), scratch);
        } else {
            magnitudeRow(samples, width, height, depth, y, z, row, scratch);
            std::copy(row + (i - rowStart), row + (rowEnd - rowStart), out + (i - first));
        }
        i = rowEnd;
    }
}

// The magnitudes of the voxels (x0 .. x0 + count - 1, y, z), each by the
// very operations of magnitudesOfRow: 0 on the grid's border, else the
// central differences of the values made from the samples. scratch: room
// for 5 * (count + 2) floats.
void magnitudeSegment(HeldSamples samples, int width, int height, int depth, int x0, int count, int y, int z,
                      float* out, float* scratch)
{
    if (borderRow(width, height, depth, y, z)) {
        std::fill(out, out + count, 0.0f);
        return;
    }
    // The values of x0 - 1 .. x0 + count on the five rows, cut to the grid.
    const int first = std::max(0, x0 - 1), last = std::min(width - 1, x0 + count);
    const size_t length = size_t(last - first + 1), stride = size_t(count) + 2;
    const size_t dy = size_t(width), dz = size_t(width) * size_t(height);
    const size_t i = size_t(first) + size_t(width) * (size_t(y) + size_t(height) * size_t(z));
    float* const v = scratch;
    float* const below = scratch + stride;
    float* const above = scratch + 2 * stride;
    float* const front = scratch + 3 * stride;
    float* const back = scratch + 4 * stride;
    fillValues(samples, i, length, v);
    fillValues(samples, i - dy, length, below);
    fillValues(samples, i + dy, length, above);
    fillValues(samples, i - dz, length, front);
    fillValues(samples, i + dz, length, back);
    // The voxels off the grid's border, many at once.
    const int kBegin = std::max(0, 1 - x0), kEnd = std::min(count, width - 1 - x0);
    std::fill(out, out + count, 0.0f);
    const int at = kBegin + x0 - first;
    if (kEnd > kBegin)
        centralDifferenceMagnitudes(v + at, below + at, above + at, front + at, back + at, size_t(kEnd - kBegin),
                                    out + kBegin);
}

// Elements first .. first + count - 1 of the magnitudes in bricks
// (volume/MagnitudeBricks.h): each stored row of a brick, 16 voxels along
// x, at once.
void fillBrickedMagnitudes(HeldSamples samples, int width, int height, int depth, size_t first, size_t count,
                           float* out)
{
    float scratch[5 * (magnitudeBrickSide + 2)];
    size_t i = first;
    const size_t end = first + count;
    while (i < end) {
        // The stored row of i: 16 places from a multiple of 16.
        const size_t rowStart = i & ~size_t(magnitudeBrickSide - 1);
        const size_t rowEnd = std::min(end, rowStart + size_t(magnitudeBrickSide));
        int x, y, z;
        magnitudeBrickedVoxel(rowStart, width, height, depth, x, y, z);
        float row[magnitudeBrickSide] = {};
        if (y < height && z < depth && x < width)
            magnitudeSegment(samples, width, height, depth, x, std::min(magnitudeBrickSide, width - x), y, z, row,
                             scratch);
        std::copy(row + (i - rowStart), row + (rowEnd - rowStart), out + (i - first));
        i = rowEnd;
    }
}

// The gradient pass over rows [rowBegin, rowEnd): each row's magnitudes
// (written where magnitudes is set, from the values where those are set,
// else from the samples), counted into chunkCounts, and the row's flags per
// brick column in rowFlat (a byte per row and brick column).
void gradientRows(HeldSamples s, int width, int height, int depth, float* magnitudes, const float* values,
                  int bricksX, unsigned char* rowFlat, int64_t rowBegin, int64_t rowEnd, BinCounts& chunkCounts)
{
    const int n = BrickGrid::brickSize;
    const size_t slice = size_t(width) * size_t(height);
    float* const scratch = rowScratch(width);
    float* const rowOut = scratch + 5 * size_t(width);
    for (int64_t row = rowBegin; row < rowEnd; ++row) {
        float* const out = magnitudes ? magnitudes + size_t(row) * size_t(width) : rowOut;
        const int z = int(row / height);
        const int y = int(row % height);
        // A row whose every neighbour lies past the samples held
        // has magnitude 0 throughout: bin 0, flat.
        unsigned char* flat = rowFlat + size_t(row) * size_t(bricksX);
        if (size_t(row) * size_t(width) >= s.held + slice) {
            chunkCounts.part[0][binOf(0.0f)] += width;
            std::fill(flat, flat + bricksX, 1);
            continue;
        }
        if (!values) {
            magnitudeRow(s, width, height, depth, y, z, out, scratch);
        } else if (borderRow(width, height, depth, y, z)) {
            std::fill(out, out + width, 0.0f);
        } else {
            // Floats made in full: the values the pass before wrote.
            const float* v = values + size_t(row) * size_t(width);
            magnitudesOfRow(v, v - width, v + width, v - slice, v + slice, width, out);
        }
        countMagnitudeBins(out, size_t(width), chunkCounts);
        // A brick column's range [8 bx, 8 bx + 8] is its own eight
        // voxels and the next column's first.
        for (int bx = 0; bx < bricksX; ++bx) {
            const int x0 = bx * n, x1 = std::min(width, x0 + n);
            int nonZero = 0;
            for (int x = x0; x < x1; ++x)
                nonZero |= out[x] != 0.0f ? 1 : 0;
            flat[bx] = nonZero ? 0 : 1;
        }
        for (int bx = 0; bx + 1 < bricksX; ++bx)
            flat[bx] &= out[(bx + 1) * n] == 0.0f ? 1 : 0;
    }
}

// The intensity pass over samples [begin, end) of a volume whose floats
// are made on demand: only counted, into chunkCounts.
void countIntensities(const uint16_t* s, size_t begin, size_t end, int64_t* chunkCounts)
{
    const SampleTables& tables = sampleTables();
    // In four parts, so that a run of one bin (air) does not wait on one
    // counter every voxel.
    int64_t part[4][Volume::histogramSize] = {};
    size_t i = begin;
    for (; i + 4 <= end; i += 4)
        for (int j = 0; j < 4; ++j)
            ++part[j][tables.bin[s[i + j] > 4095 ? 4095u : s[i + j]]];
    for (; i < end; ++i)
        ++part[0][tables.bin[s[i] > 4095 ? 4095u : s[i]]];
    for (int bin = 0; bin < Volume::histogramSize; ++bin)
        chunkCounts[bin] += part[0][bin] + part[1][bin] + part[2][bin] + part[3][bin];
}

} // namespace

bool Volume::adoptSamples(const std::string& sourceName, int newWidth, int newHeight, int newDepth,
                          SampleStore& newSamples)
{
    const size_t n = size_t(newWidth) * size_t(newHeight) * size_t(newDepth);
    const size_t samplesHeld = newSamples.size();
    LoadPassTimes times;
    std::unique_ptr<PassTimer> allocating(new PassTimer(times.allocate));
    // The one place where the program handles an exception: memory can run
    // out even after the check. A short file's missing samples are 0.
    std::unique_ptr<DemandArrays> newFloats(new DemandArrays);
    try {
        // The brick grid reads whole brick rows: those that a short file
        // reaches into read zeros up to their end (at most ten slices more).
        // (Mapped samples are never short.)
        if (samplesHeld < n && !newSamples.isMapped()) {
            const size_t slice = size_t(newWidth) * size_t(newHeight);
            newSamples.vector().resize(std::min(n, (samplesHeld / slice + 10) * slice), 0);
        }
    } catch (const std::bad_alloc&) {
        reportLoadError(sourceName, "not enough memory for " +
                                        dimensionsText(unsigned(newWidth), unsigned(newHeight), unsigned(newDepth)) +
                                        " voxels");
        return false;
    }

    std::fputs("- Freeing unused memory ... ", stdout);
    std::fflush(stdout);
    std::unique_ptr<DemandArrays> oldFloats(std::move(floats));
    SampleStore oldSamples;
    oldSamples.swap(samples);
    samples.swap(newSamples);
    const int oldWidth = width, oldHeight = height, oldDepth = depth;
    width = newWidth;
    height = newHeight;
    depth = newDepth;
    // The floats are made from the samples, which the volume now holds and
    // keeps unchanged while they live.
    // Floats made on demand have a third array: the magnitudes in bricks,
    // which the ray caster reads (volume/MagnitudeBricks.h).
    const HeldSamples held{samples.data(), samples.size()};
    const int w = width, h = height, d = depth;
    const bool onDemand = voxelsOnDemandFor(uint64_t(n) * 2 * sizeof(float));
    const size_t length = onDemand ? std::max(n, magnitudeBrickedLength(w, h, d)) : n;
    const bool reserved = newFloats->create(
        onDemand ? 3 : 2, length,
        [held, w, h, d, n](int array, size_t first, size_t count, float* out) {
            if (array == 2) {
                fillBrickedMagnitudes(held, w, h, d, first, count, out);
                return;
            }
            // The index-order arrays end at the grid's end.
            const size_t made = first < n ? std::min(count, n - first) : 0;
            if (array == 0)
                fillValues(held, first, made, out);
            else
                fillMagnitudes(held, w, h, d, first, made, out);
            std::fill(out + made, out + count, 0.0f);
        },
        onDemand);
    if (!reserved) {
        samples.swap(oldSamples);
        floats = std::move(oldFloats);
        width = oldWidth;
        height = oldHeight;
        depth = oldDepth;
        std::fputs("\n", stdout);
        reportLoadError(sourceName, "not enough memory for " +
                                        dimensionsText(unsigned(newWidth), unsigned(newHeight), unsigned(newDepth)) +
                                        " voxels");
        return false;
    }
    floats = std::move(newFloats);
    oldFloats.reset();
    oldSamples.reset();
    printLine("\r- Freeing unused memory ... done");
    allocating.reset();

    scanMeta = ScanMeta();
    generation = nextVolumeGeneration();
    printLine("- File loaded.");
    if (samplesHeld < n) {
        std::fprintf(stderr, "%s: warning: holds %zu of %zu samples; the missing ones are read as 0\n",
                     sourceName.c_str(), samplesHeld, n);
        std::fflush(stderr);
    }

    reducedCopy.reset();
    if (samples.isMapped() && floats->onDemand() && samplesHeld == n) {
        // One read of the file for every pass (timed as the first).
        PassTimer timer(times.normalise);
        prepareMappedScan(sourceName);
    } else {
        {
            PassTimer timer(times.normalise);
            prepareVoxels();
        }
        {
            PassTimer timer(times.bricks);
            brickGrid =
                buildBrickGridFromSamples(samples.data(), width, height, depth, sampleTables().value, samplesHeld);
        }
        {
            PassTimer timer(times.gradients);
            calculateGradients();
        }
    }
    {
        PassTimer timer(times.statistics);
        calculateStatistics();
    }
    // Floats made in full hold everything the samples would give.
    if (!floats->onDemand())
        samples.reset();
    loadPassTimes = times;
    return true;
}

void Volume::prepareVoxels()
{
    const SampleTables& tables = sampleTables();
    const uint16_t* s = samples.data();
    const size_t held = samples.size();
    const size_t rowLength = size_t(width);
    // Floats made in full are written here (the rest stays 0); on demand
    // only counted.
    float* const values = floats->writableArray(0);
    std::atomic<int64_t> counts[histogramSize];
    for (std::atomic<int64_t>& count : counts)
        count.store(0);
    forRowsWithProgress(width, height, depth, "- Preparing data (", "% finished)", [&](int64_t rowBegin, int64_t rowEnd) {
        // Counted in integers and converted once: float counts stop being
        // exact above 2^24 voxels per bin.
        int64_t chunkCounts[histogramSize] = {};
        const size_t begin = std::min(size_t(rowBegin) * rowLength, held);
        const size_t end = std::min(size_t(rowEnd) * rowLength, held);
        if (values) {
            for (size_t i = begin; i < end; ++i) {
                const unsigned sample = s[i] > 4095 ? 4095u : s[i];
                values[i] = tables.value[sample];
                ++chunkCounts[tables.bin[sample]];
            }
        } else {
            countIntensities(s, begin, end, chunkCounts);
        }
        mergeCounts(counts, chunkCounts);
    });
    // The samples the volume does not hold are 0.
    const size_t n = size_t(width) * size_t(height) * size_t(depth);
    if (held < n)
        counts[tables.bin[0]] += int64_t(n - held);
    for (int bin = 0; bin < histogramSize; ++bin)
        intensityHistogram[bin] = float(counts[bin].load());
}

void Volume::calculateGradients()
{
    const HeldSamples s{samples.data(), samples.size()};
    // Floats made in full are written here, from the values; on demand
    // only counted, from the samples.
    float* const magnitudes = floats->writableArray(1);
    const float* const values = floats->writableArray(0);
    const int bricksX = brickGrid.bricksX;
    std::atomic<int64_t> counts[histogramSize];
    for (std::atomic<int64_t>& count : counts)
        count.store(0);
    // Per row and brick column: every magnitude of the row's voxels
    // [8 bx, 8 bx + 8] (cut at the grid's end) is exactly 0.
    std::vector<unsigned char> rowFlat(size_t(height) * size_t(depth) * size_t(bricksX), 0);
    forRowsWithProgress(
        width, height, depth, "- Calculating gradients (", "% finished) ...", [&](int64_t rowBegin, int64_t rowEnd) {
            BinCounts chunkCounts;
            gradientRows(s, width, height, depth, magnitudes, values, bricksX, rowFlat.data(), rowBegin, rowEnd,
                         chunkCounts);
            int64_t total[histogramSize];
            for (int bin = 0; bin < histogramSize; ++bin)
                total[bin] = chunkCounts.total(bin);
            mergeCounts(counts, total);
        });
    for (int bin = 0; bin < histogramSize; ++bin)
        gradientHistogram[bin] = float(counts[bin].load());
    flagFlatBricks(rowFlat);
    printLine("\r- Re-Calculating gradients (100% finished) ...");
}

void Volume::flagFlatBricks(const std::vector<unsigned char>& rowFlat)
{
    const int n = BrickGrid::brickSize;
    const int bricksX = brickGrid.bricksX;
    // A brick is flat where every row its range covers is.
    brickGrid.flat.assign(brickGrid.minimum.size(), 0);
    parallelFor(0, int64_t(brickGrid.bricksY) * brickGrid.bricksZ, 1, [&](int64_t first, int64_t last) {
        for (int64_t brickRow = first; brickRow < last; ++brickRow) {
            const int by = int(brickRow % brickGrid.bricksY), bz = int(brickRow / brickGrid.bricksY);
            for (int bx = 0; bx < bricksX; ++bx) {
                bool flat = true;
                for (int z = bz * n; flat && z <= std::min(depth - 1, bz * n + n); ++z)
                    for (int y = by * n; flat && y <= std::min(height - 1, by * n + n); ++y)
                        flat = rowFlat[(size_t(z) * size_t(height) + size_t(y)) * size_t(bricksX) + size_t(bx)] != 0;
                brickGrid.flat[size_t(brickGrid.brickIndex(bx, by, bz))] = flat ? 1 : 0;
            }
        }
    });
}

namespace {

// The lines of a pass printed slice by slice, all at once: for the passes
// of a mapped scan, made together or read from the cache file.
void printSliceLines(int depth, const char* before, const char* after, int firstSlice, int lastSlice)
{
    for (int z = firstSlice; z < lastSlice; ++z)
        std::printf("\r%s%d%s", before, slicePercent(z, depth), after);
    std::fflush(stdout);
}

// Reads the samples once, slab by slab of slices, and makes from each slab
// while it is in memory what the passes one by one would make from it.
// rowFlat: the gradient pass's flags per row and brick column.
void summariseMappedSamples(const uint16_t* samples, int width, int height, int depth, ScanSummary& out,
                            std::vector<unsigned char>& rowFlat)
{
    out.width = width;
    out.height = height;
    out.depth = depth;
    out.bricks = sizeBrickGrid(width, height, depth);
    const int factor = reducedCopyFactor(width, height, depth);
    out.reduced = factor > 1 ? sizeReducedGrid(width, height, depth, factor) : ReducedGrid();
    const int bricksX = out.bricks.bricksX;
    rowFlat.assign(size_t(height) * size_t(depth) * size_t(bricksX), 0);
    const size_t n = size_t(width) * size_t(height) * size_t(depth);
    const HeldSamples held{samples, n};
    std::atomic<int64_t> intensities[Volume::histogramSize], gradients[Volume::histogramSize];
    for (int bin = 0; bin < Volume::histogramSize; ++bin) {
        intensities[bin].store(0);
        gradients[bin].store(0);
    }
    // 64 slices (a multiple of the bricks' 8 and of the copy's factor up
    // to 64): 512 MB of a 2048^2 scan, in memory until the slab is done.
    const int slab = std::max(64, factor);
    const int64_t rowsPerChunk = std::max(1, 16384 / width);
    for (int z0 = 0; z0 < depth; z0 += slab) {
        const int z1 = std::min(depth, z0 + slab);
        parallelFor(int64_t(z0) * height, int64_t(z1) * height, rowsPerChunk, [&](int64_t rowBegin, int64_t rowEnd) {
            int64_t intensityCounts[Volume::histogramSize] = {}, gradientCounts[Volume::histogramSize];
            countIntensities(samples, size_t(rowBegin) * size_t(width), size_t(rowEnd) * size_t(width),
                             intensityCounts);
            BinCounts magnitudeCounts;
            gradientRows(held, width, height, depth, nullptr, nullptr, bricksX, rowFlat.data(), rowBegin, rowEnd,
                         magnitudeCounts);
            for (int bin = 0; bin < Volume::histogramSize; ++bin)
                gradientCounts[bin] = magnitudeCounts.total(bin);
            mergeCounts(intensities, intensityCounts);
            mergeCounts(gradients, gradientCounts);
        });
        const int n8 = BrickGrid::brickSize;
        fillBrickLayersFromSamples(out.bricks, samples, width, height, depth, sampleTables().value, z0 / n8,
                                   (z1 + n8 - 1) / n8);
        if (factor > 1)
            reduceSlices(out.reduced, samples, width, height, depth, z0 / factor, (z1 + factor - 1) / factor);
        printSliceLines(depth, "- Preparing data (", "% finished)", z0, z1);
    }
    printLine("");
    for (int bin = 0; bin < Volume::histogramSize; ++bin) {
        out.intensityCounts[bin] = intensities[bin].load();
        out.gradientCounts[bin] = gradients[bin].load();
    }
}

} // namespace

void Volume::prepareMappedScan(const std::string& sourceName)
{
    SourceIdentity source;
    std::string problem;
    std::string cachePath;
    if (sourceIdentityOf(sourceName, source, problem)) {
        const std::string folder = cacheFolder();
        if (folder.empty())
            problem = "no cache folder: neither XDG_CACHE_HOME nor HOME is an absolute path";
        else
            cachePath = cacheFilePath(folder, source, "summary");
    }
    ScanSummary summary;
    std::string why;
    const int factor = reducedCopyFactor(width, height, depth);
    bool cached = !cachePath.empty() && readScanSummary(cachePath, source, summary, why);
    if (cached && (summary.width != width || summary.height != height || summary.depth != depth ||
                   summary.reduced.factor != factor)) {
        cached = false;
        why = "made for another grid or reduced copy";
    }
    if (cached) {
        std::printf("- Histograms, bricks and the moving frames' copy from the cache file '%s'\n", cachePath.c_str());
        printSliceLines(depth, "- Preparing data (", "% finished)", 0, depth);
        printLine("");
        brickGrid = std::move(summary.bricks);
    } else {
        if (!cachePath.empty() && why != "no cache file yet")
            std::printf("- Cache file '%s' not used (%s): made again\n", cachePath.c_str(), why.c_str());
        std::fflush(stdout);
        std::vector<unsigned char> rowFlat;
        summariseMappedSamples(samples.data(), width, height, depth, summary, rowFlat);
        brickGrid = std::move(summary.bricks);
        flagFlatBricks(rowFlat);
        rowFlat = std::vector<unsigned char>();
        summary.bricks = brickGrid;
        std::string error = problem;
        if (!cachePath.empty() && writeScanSummary(cachePath, source, summary, error))
            std::printf("- Histograms, bricks and the moving frames' copy kept in the cache file '%s'\n",
                        cachePath.c_str());
        else
            std::printf("- No cache file kept (%s): the next open reads the whole scan again\n", error.c_str());
        summary.bricks = BrickGrid();
    }
    printSliceLines(depth, "- Calculating gradients (", "% finished) ...", 0, depth);
    printLine("");
    printLine("\r- Re-Calculating gradients (100% finished) ...");
    for (int bin = 0; bin < histogramSize; ++bin) {
        intensityHistogram[bin] = float(summary.intensityCounts[bin]);
        gradientHistogram[bin] = float(summary.gradientCounts[bin]);
    }
    if (summary.reduced.factor > 1) {
        finishReducedGrid(summary.reduced, volumeSampleValues());
        reducedCopy = std::make_shared<const ReducedGrid>(std::move(summary.reduced));
    }
}

void Volume::calculateStatistics()
{
    // Bin 0 holds the background, so it is left out of the intensity average
    // (which would otherwise say little about the data); the gradient average
    // keeps it, yet both divide by 127.
    intensityHistogramMax = 0.0f;
    intensityHistogramAverage = 0.0f;
    gradientHistogramMax = 0.0f;
    gradientHistogramAverage = 0.0f;
    for (int bin = 0; bin < histogramSize; ++bin) {
        if (intensityHistogram[bin] > intensityHistogramMax)
            intensityHistogramMax = intensityHistogram[bin];
        if (bin > 0)
            intensityHistogramAverage += intensityHistogram[bin] / 127.0f;
        if (gradientHistogram[bin] > gradientHistogramMax)
            gradientHistogramMax = gradientHistogram[bin];
        gradientHistogramAverage += gradientHistogram[bin] / 127.0f;
    }
}

Vector3 Volume::getGradientVector(int x, int y, int z) const
{
    if (x == 0 || x == width - 1 || y == 0 || y == height - 1 || z == 0 || z == depth - 1)
        return Vector3(0.0f, 0.0f, 0.0f);
    const size_t i = index(x, y, z);
    const float* v = getVoxelData();
    const size_t dy = size_t(width);
    const size_t dz = size_t(width) * size_t(height);
    Vector3 vecDifference(v[i + 1] - v[i - 1], v[i + dy] - v[i - dy], v[i + dz] - v[i - dz]);
    float fMagnitude = vecDifference.magnitude();
    // Where the differences cancel there is no direction; (0, 0, 0) lets the
    // shading treat the voxel like one on the border instead of dividing by 0.
    if (fMagnitude == 0.0f)
        return Vector3(0.0f, 0.0f, 0.0f);
    return Vector3(-vecDifference.getX() / fMagnitude, -vecDifference.getY() / fMagnitude,
                   -vecDifference.getZ() / fMagnitude);
}

const float* Volume::getVoxelData() const
{
    // The initial volume's one voxel.
    static const float initialVoxel = 0.0f;
    return floats ? floats->array(0) : &initialVoxel;
}

void Volume::adviseMagnitudeReadAhead(int axis) const
{
    if (!floats || !floats->onDemand())
        return;
    const size_t row = size_t(width) * sizeof(float), slice = row * size_t(height);
    floats->setReadAhead(axis == 1 ? row : axis == 2 ? slice : 0);
}

const float* Volume::getBrickedMagnitudeData() const
{
    return getSampleData() ? floats->array(2) : nullptr;
}

const uint16_t* Volume::getSampleData() const
{
    // A short file's samples end before the grid does.
    const size_t n = size_t(width) * size_t(height) * size_t(depth);
    return floats && floats->onDemand() && samples.size() == n ? samples.data() : nullptr;
}

void Volume::copyValues(size_t first, size_t count, float* out) const
{
    if (floats && !floats->onDemand()) {
        std::copy(floats->array(0) + first, floats->array(0) + first + count, out);
        return;
    }
    fillValues(HeldSamples{samples.data(), samples.size()}, first, count, out);
}
