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
}

void Volume::load(const std::string& fileName)
{
    std::printf("- Loading file '%s' ... \n", fileName.c_str());
    std::fflush(stdout);

    FILE* file = std::fopen(fileName.c_str(), "rb");
    if (!file) {
        reportLoadError(fileName, std::string("cannot open file: ") + std::strerror(errno));
        return;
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
        return;
    }
    unsigned uWidth = unsigned(header[0]) | unsigned(header[1]) << 8;
    unsigned uHeight = unsigned(header[2]) | unsigned(header[3]) << 8;
    unsigned uDepth = unsigned(header[4]) | unsigned(header[5]) << 8;
    if (uWidth == 0 || uHeight == 0 || uDepth == 0) {
        std::fclose(file);
        reportLoadError(fileName, "header announces " + dimensionsText(uWidth, uHeight, uDepth) + " voxels");
        return;
    }
    // Voxel indices are ints throughout the program.
    uint64_t uCount64 = uint64_t(uWidth) * uHeight * uDepth;
    if (uCount64 > uint64_t(INT_MAX)) {
        std::fclose(file);
        reportLoadError(fileName, "header announces " + dimensionsText(uWidth, uHeight, uDepth) +
                                      " voxels, more than " + std::to_string(INT_MAX));
        return;
    }
    const int n = int(uCount64);

    std::unique_ptr<float[]> newGradients(new (std::nothrow) float[size_t(n)]);
    std::vector<Voxel> newVoxels;
    // The raw samples are read straight over this buffer; only the part a
    // short file leaves unread is zero-filled, which saves a pass.
    std::unique_ptr<uint16_t[]> vecData(new (std::nothrow) uint16_t[size_t(n)]);
    bool allocated = newGradients != nullptr && vecData != nullptr;
    if (allocated) {
        // The one place where the program handles an exception: a header can
        // announce more voxels than memory holds. The voxels are only
        // reserved here; the preparing pass appends them.
        try {
            newVoxels.reserve(size_t(n));
        } catch (const std::bad_alloc&) {
            allocated = false;
        }
    }
    if (!allocated) {
        std::fclose(file);
        reportLoadError(fileName, "not enough memory for " + dimensionsText(uWidth, uHeight, uDepth) + " voxels");
        return;
    }

    // The samples are read before the volume is touched too: a file that
    // fails to read is refused, while one that simply ends early loads with
    // zeros for the missing samples.
    errno = 0;
    size_t samplesRead = std::fread(vecData.get(), sizeof(uint16_t), size_t(n), file);
    if (std::ferror(file)) {
        std::string reason = readErrorText();
        std::fclose(file);
        reportLoadError(fileName, reason);
        return;
    }
    std::fclose(file);

    std::fputs("- Freeing unused memory ... ", stdout);
    std::fflush(stdout);
    gradientMagnitudes = std::move(newGradients);
    voxels.swap(newVoxels);
    std::vector<Voxel>().swap(newVoxels);
    printLine("\r- Freeing unused memory ... done");

    width = int(uWidth);
    height = int(uHeight);
    depth = int(uDepth);

    std::fill(vecData.get() + samplesRead, vecData.get() + n, uint16_t(0));
    if (!hostIsLittleEndian()) {
        for (int i = 0; i < n; ++i)
            vecData[size_t(i)] = uint16_t(vecData[size_t(i)] >> 8 | vecData[size_t(i)] << 8);
    }
    printLine("- File loaded.");
    if (samplesRead < size_t(n)) {
        std::fprintf(stderr, "%s: warning: holds %zu of %d samples; the missing ones are read as 0\n",
                     fileName.c_str(), samplesRead, n);
        std::fflush(stderr);
    }

    prepareVoxels(vecData.get());
    calculateGradientMagnitudes();
    calculateGradientHistogram();
    calculateStatistics();
}

void Volume::prepareVoxels(const uint16_t* samples)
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
            unsigned sample = samples[i] > 4095 ? 4095u : samples[i];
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
