#include "volume/Volume.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>

// getVoxelData hands the voxel vector out as a float array.
static_assert(sizeof(Volume::Voxel) == sizeof(float), "a voxel must be exactly one float");

namespace {

const double maximumSample = 4095.0;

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
    std::string sizeProblem = checkGridSize(uWidth, uHeight, uDepth);
    if (!sizeProblem.empty()) {
        std::fclose(file);
        reportLoadError(fileName, sizeProblem);
        return false;
    }
    const size_t n = size_t(uWidth) * uHeight * uDepth;

    std::unique_ptr<uint16_t[]> vecData(new (std::nothrow) uint16_t[n]);
    if (!vecData) {
        std::fclose(file);
        reportLoadError(fileName, "not enough memory for " + dimensionsText(uWidth, uHeight, uDepth) + " voxels");
        return false;
    }

    // A file that fails to read is refused, while one that simply ends early
    // loads with zeros for the missing samples.
    errno = 0;
    size_t samplesRead = std::fread(vecData.get(), sizeof(uint16_t), n, file);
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
    std::string sizeProblem = checkGridSize(uWidth, uHeight, uDepth);
    if (!sizeProblem.empty()) {
        reportLoadError(sourceName, sizeProblem);
        return false;
    }
    const size_t n = size_t(uWidth) * uHeight * uDepth;
    if (samples.size() != n) {
        reportLoadError(sourceName, "holds " + std::to_string(samples.size()) + " samples for " +
                                        dimensionsText(uWidth, uHeight, uDepth) + " voxels");
        return false;
    }
    return adoptSamples(sourceName, newWidth, newHeight, newDepth, samples.data(), n);
}

bool Volume::adoptSamples(const std::string& sourceName, int newWidth, int newHeight, int newDepth,
                          const uint16_t* samples, size_t samplesHeld)
{
    const size_t n = size_t(newWidth) * size_t(newHeight) * size_t(newDepth);
    std::unique_ptr<float[]> newGradients(new (std::nothrow) float[n]);
    std::vector<Voxel> newVoxels;
    bool allocated = newGradients != nullptr;
    if (allocated) {
        // The one place where the program handles an exception: a grid can
        // be larger than memory holds. The voxels are only reserved here; the
        // preparing pass appends them.
        try {
            newVoxels.reserve(n);
        } catch (const std::bad_alloc&) {
            allocated = false;
        }
    }
    if (!allocated) {
        reportLoadError(sourceName, "not enough memory for " +
                                        dimensionsText(unsigned(newWidth), unsigned(newHeight), unsigned(newDepth)) +
                                        " voxels");
        return false;
    }

    std::fputs("- Freeing unused memory ... ", stdout);
    std::fflush(stdout);
    gradientMagnitudes = std::move(newGradients);
    voxels.swap(newVoxels);
    std::vector<Voxel>().swap(newVoxels);
    printLine("\r- Freeing unused memory ... done");

    width = newWidth;
    height = newHeight;
    depth = newDepth;
    printLine("- File loaded.");
    if (samplesHeld < n) {
        std::fprintf(stderr, "%s: warning: holds %zu of %zu samples; the missing ones are read as 0\n",
                     sourceName.c_str(), samplesHeld, n);
        std::fflush(stderr);
    }

    prepareVoxels(samples, samplesHeld);
    calculateGradientMagnitudes();
    calculateGradientHistogram();
    calculateStatistics();
    brickGrid = buildBrickGrid(getVoxelData(), width, height, depth);
    return true;
}

void Volume::prepareVoxels(const uint16_t* samples, size_t samplesHeld)
{
    // Only 4096 distinct sample values exist after clamping, so their values
    // and bins are worked out once instead of once per voxel.
    static float valueOfSample[4096];
    static unsigned char binOfSample[4096];
    static bool tablesReady = false;
    if (!tablesReady) {
        for (int sample = 0; sample < 4096; ++sample) {
            double normalized = double(sample) / maximumSample;
            if (normalized > 1.0)
                normalized = 1.0;
            valueOfSample[sample] = float(normalized);
            binOfSample[sample] = static_cast<unsigned char>(binOf(float(normalized)));
        }
        tablesReady = true;
    }

    // load hands over an empty voxel vector with room for every voxel; this
    // pass appends them in index order.
    // Counted in integers and converted once: float counts stop being exact
    // above 2^24 voxels per bin.
    int64_t counts[histogramSize] = {};
    const int sliceSize = width * height;
    int i = 0;
    for (int z = 0; z < depth; ++z) {
        for (int end = i + sliceSize; i < end; ++i) {
            unsigned sample = size_t(i) >= samplesHeld ? 0u : samples[i] > 4095 ? 4095u : samples[i];
            voxels.emplace_back(valueOfSample[sample]);
            ++counts[binOfSample[sample]];
        }
        std::printf("\r- Preparing data (%d%% finished)", slicePercent(z, depth));
        std::fflush(stdout);
    }
    for (int bin = 0; bin < histogramSize; ++bin)
        intensityHistogram[bin] = float(counts[bin]);
    printLine("");
}

void Volume::calculateGradientMagnitudes()
{
    const float* v = getVoxelData();
    float* g = gradientMagnitudes.get();
    const int dy = width;
    const int dz = width * height;
    int rowStart = 0;
    for (int z = 0; z < depth; ++z) {
        for (int y = 0; y < height; ++y, rowStart += width) {
            // Border voxels have no central difference and keep magnitude 0.
            if (z == 0 || z == depth - 1 || y == 0 || y == height - 1 || width < 3) {
                std::fill(g + rowStart, g + rowStart + width, 0.0f);
                continue;
            }
            g[rowStart] = 0.0f;
            g[rowStart + width - 1] = 0.0f;
            for (int i = rowStart + 1; i < rowStart + width - 1; ++i) {
                float gx = (v[i - 1] - v[i + 1]) / 2.0f;
                float gy = (v[i - dy] - v[i + dy]) / 2.0f;
                float gz = (v[i - dz] - v[i + dz]) / 2.0f;
                g[i] = std::sqrt(gx * gx + gy * gy + gz * gz);
            }
        }
        std::printf("\r- Calculating gradients (%d%% finished) ...", slicePercent(z, depth));
        std::fflush(stdout);
    }
    printLine("");
}

void Volume::calculateGradientHistogram()
{
    int64_t counts[histogramSize] = {};
    const float* g = gradientMagnitudes.get();
    const int n = width * height * depth;
    for (int i = 0; i < n; ++i)
        ++counts[binOf(g[i])];
    for (int bin = 0; bin < histogramSize; ++bin)
        gradientHistogram[bin] = float(counts[bin]);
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
