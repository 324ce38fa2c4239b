#include "volume/Volume.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <new>

#include <sys/stat.h>
#include <time.h>

#include "base/ThreadPool.h"
#include "base/AvailableMemory.h"

// getVoxelData hands the voxel vector out as a float array.
static_assert(sizeof(Volume::Voxel) == sizeof(float), "a voxel must be exactly one float");

namespace {

const double maximumSample = 4095.0;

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
void reportLoadError(const std::string& fileName, const std::string& reason)
{
    std::fputs("+ Error loading file.\n\n", stderr);
    std::fprintf(stderr, "%s: %s\n", fileName.c_str(), reason.c_str());
    std::fflush(stderr);
}

// Taken right after the failed read, before anything else can change errno.
std::string readErrorText()
{
    return std::string("cannot read file: ") + (errno != 0 ? std::strerror(errno) : "read error");
}

std::string dimensionsText(unsigned uWidth, unsigned uHeight, unsigned uDepth)
{
    return std::to_string(uWidth) + " x " + std::to_string(uHeight) + " x " + std::to_string(uDepth);
}

// Empty when a .dat header could announce the grid and voxel indices fit the
// ints used throughout the program; otherwise the reason for refusing it.
std::string checkGridSize(unsigned uWidth, unsigned uHeight, unsigned uDepth)
{
    if (uWidth == 0 || uHeight == 0 || uDepth == 0)
        return "header announces " + dimensionsText(uWidth, uHeight, uDepth) + " voxels";
    if (uint64_t(uWidth) * uHeight * uDepth > uint64_t(INT_MAX))
        return "header announces " + dimensionsText(uWidth, uHeight, uDepth) + " voxels, more than " +
               std::to_string(INT_MAX);
    return std::string();
}

uint64_t megabytes(uint64_t bytes)
{
    return (bytes + (1u << 20) - 1) >> 20;
}

// Empty when the grid, plus extraBytes of working storage, fits in the
// memory the machine has free with an eighth to spare for the rest of the
// program; otherwise the reason for refusing it. Asked before anything large
// is allocated: allocating alone would not tell, since untouched memory is
// promised freely and only runs out once the passes write it.
std::string checkMemory(unsigned uWidth, unsigned uHeight, unsigned uDepth, uint64_t extraBytes)
{
    const uint64_t need = uint64_t(uWidth) * uHeight * uDepth * bytesPerVoxel + extraBytes;
    const uint64_t available = availableMemoryBytes();
    if (need + need / 8 <= available)
        return std::string();
    return dimensionsText(uWidth, uHeight, uDepth) + " voxels need about " + std::to_string(megabytes(need)) +
           " MB of memory, but only " + std::to_string(available >> 20) + " MB are available";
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

bool hostIsLittleEndian()
{
    const uint16_t probe = 1;
    unsigned char first;
    std::memcpy(&first, &probe, 1);
    return first == 1;
}

} // namespace

Volume::Volume()
    : voxels(1),
      intensityHistogram(),
      intensityHistogramMax(0.0f),
      intensityHistogramAverage(0.0f),
      gradientHistogram(),
      gradientHistogramMax(0.0f),
      gradientHistogramAverage(0.0f),
      width(1),
      height(1),
      depth(1)
{
    brickGrid = buildBrickGrid(getVoxelData(), width, height, depth);
}

bool Volume::load(const std::string& fileName)
{
    std::printf("- Loading file '%s' ... \n", fileName.c_str());
    std::fflush(stdout);

    FILE* file = std::fopen(fileName.c_str(), "rb");
    if (!file) {
        reportLoadError(fileName, std::string("cannot open file: ") + std::strerror(errno));
        return false;
    }

    // Everything is checked and allocated before the volume is touched, so a
    // refused file leaves the previous data set whole.
    unsigned char header[6];
    errno = 0;
    size_t headerBytes = std::fread(header, 1, sizeof header, file);
    if (headerBytes < sizeof header) {
        // A folder opens like a file on some systems and only fails to read;
        // saying it is short would send the user looking for the wrong fault.
        std::string reason = std::ferror(file)
                                 ? readErrorText()
                                 : "file is " + std::to_string(headerBytes) + " bytes long, shorter than the 6-byte header";
        std::fclose(file);
        reportLoadError(fileName, reason);
        return false;
    }
    unsigned uWidth = unsigned(header[0]) | unsigned(header[1]) << 8;
    unsigned uHeight = unsigned(header[2]) | unsigned(header[3]) << 8;
    unsigned uDepth = unsigned(header[4]) | unsigned(header[5]) << 8;
    std::string problem = checkGridSize(uWidth, uHeight, uDepth);
    const size_t n = problem.empty() ? size_t(uWidth) * uHeight * uDepth : 0;

    // Only as many samples as the file holds are read and stored; the rest
    // of the grid stays the zeros it starts as. (A pipe or device has no
    // size to ask, so there the whole grid is read as announced.)
    size_t samplesInFile = n;
    struct stat status;
    if (problem.empty() && ::fstat(::fileno(file), &status) == 0 && S_ISREG(status.st_mode))
        samplesInFile = std::min(n, size_t(std::max<off_t>(0, status.st_size - off_t(sizeof header))) / 2);
    if (problem.empty())
        problem = checkMemory(uWidth, uHeight, uDepth, uint64_t(samplesInFile) * sizeof(uint16_t));
    if (!problem.empty()) {
        std::fclose(file);
        reportLoadError(fileName, problem);
        return false;
    }

    std::unique_ptr<uint16_t[]> vecData(new (std::nothrow) uint16_t[std::max<size_t>(samplesInFile, 1)]);
    if (!vecData) {
        std::fclose(file);
        reportLoadError(fileName, "not enough memory for " + dimensionsText(uWidth, uHeight, uDepth) + " voxels");
        return false;
    }

    // A file that fails to read is refused, while one that simply ends early
    // loads with zeros for the missing samples.
    errno = 0;
    size_t samplesRead = std::fread(vecData.get(), sizeof(uint16_t), samplesInFile, file);
    if (std::ferror(file)) {
        std::string reason = readErrorText();
        std::fclose(file);
        reportLoadError(fileName, reason);
        return false;
    }
    std::fclose(file);
    if (!hostIsLittleEndian()) {
        for (size_t i = 0; i < samplesRead; ++i)
            vecData[i] = uint16_t(vecData[i] >> 8 | vecData[i] << 8);
    }
    return adoptSamples(fileName, int(uWidth), int(uHeight), int(uDepth), vecData.get(), samplesRead);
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
    std::string problem = checkGridSize(uWidth, uHeight, uDepth);
    const size_t n = size_t(uWidth) * uHeight * uDepth;
    if (problem.empty() && samples.size() != n)
        problem = "holds " + std::to_string(samples.size()) + " samples for " + dimensionsText(uWidth, uHeight, uDepth) +
                  " voxels";
    // The samples are already in memory, so only the volume itself counts.
    if (problem.empty())
        problem = checkMemory(uWidth, uHeight, uDepth, 0);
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
