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

#include "base/ThreadPool.h"
#include "volume/DatFile.h"

// getVoxelData hands the voxel vector out as a float array.
static_assert(sizeof(Volume::Voxel) == sizeof(float), "a voxel must be exactly one float");

namespace {

const double maximumSample = 4095.0;

// Hands out volume generations; loads may run on any thread.
std::atomic<uint64_t> lastVolumeGeneration{0};

uint64_t nextVolumeGeneration() { return ++lastVolumeGeneration; }

// Memory a voxel takes once loaded and shown: its float, its gradient
// magnitude, and the volume texture the viewer uploads from the floats
// (counted at a float per texel, the most a driver keeps).
const uint64_t bytesPerVoxel = 3 * sizeof(float);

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
    : voxels(1),
      intensityHistogram(),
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

uint64_t volumeBytesPerVoxel()
{
    return bytesPerVoxel;
}

bool Volume::load(const std::string& fileName)
{
    std::printf("- Loading file '%s' ... \n", fileName.c_str());
    std::fflush(stdout);
    // Everything is checked and read before the volume is touched, so a
    // refused file leaves the previous data set whole. The voxels cost their
    // float, gradient magnitude and texture beyond the samples read.
    DatHeader header;
    std::vector<uint16_t> samples;
    std::string error;
    if (!readDatSamples(fileName, bytesPerVoxel, header, samples, error)) {
        reportLoadError(error);
        return false;
    }
    return adoptSamples(fileName, header.width, header.height, header.depth, samples.data(), samples.size());
}

bool Volume::loadSamples(const std::string& sourceName, int newWidth, int newHeight, int newDepth,
                         std::vector<uint16_t> samples)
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
    if (problem.empty() && samples.size() != n)
        problem = "holds " + std::to_string(samples.size()) + " samples for " + dimensionsText(uWidth, uHeight, uDepth) +
                  " voxels";
    // The samples are already in memory, so only the volume itself counts.
    if (problem.empty())
        problem = memoryBudgetProblem(uWidth, uHeight, uDepth, bytesPerVoxel, 0);
    if (!problem.empty()) {
        reportLoadError(sourceName, problem);
        return false;
    }
    return adoptSamples(sourceName, newWidth, newHeight, newDepth, samples.data(), n);
}

bool Volume::adoptSamples(const std::string& sourceName, int newWidth, int newHeight, int newDepth,
                          const uint16_t* samples, size_t samplesHeld)
{
    const size_t n = size_t(newWidth) * size_t(newHeight) * size_t(newDepth);
    LoadPassTimes times;
    std::unique_ptr<PassTimer> allocating(new PassTimer(times.allocate));
    // The one place where the program handles an exception: memory can run
    // out even after the check. Both arrays are fresh zero pages.
    decltype(voxels) newVoxels;
    decltype(gradientMagnitudes) newGradients;
    try {
        newVoxels.resize(n);
        newGradients.resize(n);
    } catch (const std::bad_alloc&) {
        reportLoadError(sourceName, "not enough memory for " +
                                        dimensionsText(unsigned(newWidth), unsigned(newHeight), unsigned(newDepth)) +
                                        " voxels");
        return false;
    }

    std::fputs("- Freeing unused memory ... ", stdout);
    std::fflush(stdout);
    gradientMagnitudes.swap(newGradients);
    voxels.swap(newVoxels);
    decltype(voxels)().swap(newVoxels);
    decltype(gradientMagnitudes)().swap(newGradients);
    printLine("\r- Freeing unused memory ... done");
    allocating.reset();

    width = newWidth;
    height = newHeight;
    depth = newDepth;
    scanMeta = ScanMeta();
    generation = nextVolumeGeneration();
    printLine("- File loaded.");
    if (samplesHeld < n) {
        std::fprintf(stderr, "%s: warning: holds %zu of %zu samples; the missing ones are read as 0\n",
                     sourceName.c_str(), samplesHeld, n);
        std::fflush(stderr);
    }

    {
        PassTimer timer(times.normalise);
        prepareVoxels(samples, samplesHeld);
    }
    {
        PassTimer timer(times.gradients);
        calculateGradients(samplesHeld);
    }
    {
        PassTimer timer(times.statistics);
        calculateStatistics();
    }
    {
        PassTimer timer(times.bricks);
        brickGrid = buildBrickGrid(getVoxelData(), width, height, depth, samplesHeld);
    }
    loadPassTimes = times;
    return true;
}

void Volume::prepareVoxels(const uint16_t* samples, size_t samplesHeld)
{
    const SampleTables& tables = sampleTables();
    Voxel* v = voxels.data();
    const size_t rowLength = size_t(width);
    std::atomic<int64_t> counts[histogramSize];
    for (std::atomic<int64_t>& count : counts)
        count.store(0);
    forRowsWithProgress(width, height, depth, "- Preparing data (", "% finished)", [&](int64_t rowBegin, int64_t rowEnd) {
        // Counted in integers and converted once: float counts stop being
        // exact above 2^24 voxels per bin.
        int64_t chunkCounts[histogramSize] = {};
        const size_t begin = std::min(size_t(rowBegin) * rowLength, samplesHeld);
        const size_t end = std::min(size_t(rowEnd) * rowLength, samplesHeld);
        for (size_t i = begin; i < end; ++i) {
            const unsigned sample = samples[i] > 4095 ? 4095u : samples[i];
            v[i].setValue(tables.value[sample]);
            ++chunkCounts[tables.bin[sample]];
        }
        mergeCounts(counts, chunkCounts);
    });
    // Missing samples are 0: their voxels already hold 0.0.
    const size_t n = voxels.size();
    if (samplesHeld < n)
        counts[tables.bin[0]] += int64_t(n - samplesHeld);
    for (int bin = 0; bin < histogramSize; ++bin)
        intensityHistogram[bin] = float(counts[bin].load());
}

void Volume::calculateGradients(size_t samplesHeld)
{
    const float* v = getVoxelData();
    float* g = gradientMagnitudes.data();
    const int dy = width;
    const int dz = width * height;
    std::atomic<int64_t> counts[histogramSize];
    for (std::atomic<int64_t>& count : counts)
        count.store(0);
    std::atomic<int64_t> counted{0};
    forRowsWithProgress(
        width, height, depth, "- Calculating gradients (", "% finished) ...", [&](int64_t rowBegin, int64_t rowEnd) {
            int64_t chunkCounts[histogramSize] = {};
            int64_t chunkCounted = 0;
            for (int64_t row = rowBegin; row < rowEnd; ++row) {
                const int z = int(row / height);
                const int y = int(row % height);
                const int rowStart = int(row) * width;
                // Border voxels have no central difference and keep the
                // magnitude 0 the array starts with; so does a row whose
                // every neighbour lies past the samples a short file held.
                if (z == 0 || z == depth - 1 || y == 0 || y == height - 1 || width < 3 ||
                    size_t(rowStart + 1 - dz) >= samplesHeld)
                    continue;
                // Two loops: the first has no branch, so the compiler can
                // take several voxels per instruction (each one still by
                // the same operations in the same order, so the same float).
                float* const out = g + rowStart;
                for (int i = rowStart + 1; i < rowStart + width - 1; ++i) {
                    float gx = (v[i - 1] - v[i + 1]) / 2.0f;
                    float gy = (v[i - dy] - v[i + dy]) / 2.0f;
                    float gz = (v[i - dz] - v[i + dz]) / 2.0f;
                    g[i] = std::sqrt(gx * gx + gy * gy + gz * gz);
                }
                for (int x = 1; x < width - 1; ++x)
                    ++chunkCounts[binOf(out[x])];
                chunkCounted += width - 2;
            }
            mergeCounts(counts, chunkCounts);
            counted.fetch_add(chunkCounted, std::memory_order_relaxed);
        });
    // Every voxel the pass skipped has magnitude 0.
    counts[binOf(0.0f)] += int64_t(gradientMagnitudes.size()) - counted.load();
    for (int bin = 0; bin < histogramSize; ++bin)
        gradientHistogram[bin] = float(counts[bin].load());
    printLine("\r- Re-Calculating gradients (100% finished) ...");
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
    const int i = index(x, y, z);
    const float* v = getVoxelData();
    const int dy = width;
    const int dz = width * height;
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
    return reinterpret_cast<const float*>(voxels.data());
}
