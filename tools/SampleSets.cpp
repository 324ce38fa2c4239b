/*
 * Looks up sample sets in a fixed table and turns an entry into a grid of quantised samples.
 * Generation sizes the grid, allocates all samples, then lets several threads run the same slice
 * loop over interleaved z values. The threads share the grid without locks, because each writes
 * only its own slices and the storage is not resized while they run.
 */
#include "tools/SampleSets.h"

#include <algorithm>
#include <cmath>
#include <thread>

#include "tools/SampleDensities.h"

namespace {

// Grain of about one percent of the range, like the noise floor of a scan.
const float grainAmplitude = 40.0f;

// Fills slices z = first, first + step, ... so that threads share the work
// evenly even where the shapes are unevenly spread along z.
void fillSlices(const SampleSet& set, DatGrid& grid, int first, int step)
{
    int longest = std::max(grid.width, std::max(grid.height, grid.depth));
    // One step length serves all three axes, so shapes keep their proportions and shorter axes
    // cover less than [-1, 1]. At 256x256x64 the unit is 2/255 and z reaches only about ±0.247.
    float unit = 2.0f / float(longest - 1);
    for (int z = first; z < grid.depth; z += step) {
        for (int y = 0; y < grid.height; ++y) {
            size_t row = size_t(grid.width) * (size_t(y) + size_t(grid.height) * size_t(z));
            for (int x = 0; x < grid.width; ++x) {
                Point p = {(float(x) - 0.5f * float(grid.width - 1)) * unit,
                           (float(y) - 0.5f * float(grid.height - 1)) * unit,
                           (float(z) - 0.5f * float(grid.depth - 1)) * unit};
                float value = clamp01(set.density(p)) * float(maximumDatSample);
                // The grain lies in [-40, 40) and is hashed from voxel indices, so slice order
                // cannot change it. Clamping afterwards keeps air from going below zero before the
                // unsigned cast.
                value += (hashUnit(x, y, z, set.seed) - 0.5f) * 2.0f * grainAmplitude;
                value = std::min(float(maximumDatSample), std::max(0.0f, value));
                grid.samples[row + size_t(x)] = uint16_t(std::lround(value));
            }
        }
    }
}

} // namespace

const std::vector<SampleSet>& sampleSets()
{
    static const std::vector<SampleSet> sets = {
        {"cthead", "cthead128x128x128.dat", 128, 128, 128, ctHeadDensity, 11},
        {"hurricane", "hurricane_volume.dat", 256, 256, 100, hurricaneDensity, 23},
        {"lobster", "lobster.dat", 256, 256, 64, lobsterDensity, 37},
        {"skewed head", "skewed_head.dat", 184, 256, 170, skewedHeadDensity, 41},
        {"stagbeetle", "stagbeetle277x277x164.dat", 277, 277, 164, stagBeetleDensity, 53},
        {"xmax present", "present246x246x221.dat", 246, 246, 221, presentDensity, 67},
        {"xmas tree", "XMasTree.dat", 256, 256, 256, xmasTreeDensity, 79},
    };
    return sets;
}

int findSampleSet(const std::string& name)
{
    const std::vector<SampleSet>& sets = sampleSets();
    for (size_t i = 0; i < sets.size(); ++i) {
        std::string fileName = sets[i].fileName;
        // Dropping four characters relies on every table file name ending in ".dat".
        std::string stem = fileName.substr(0, fileName.size() - 4);
        if (name == sets[i].name || name == fileName || name == stem)
            return int(i);
    }
    return -1;
}

void scaledDimensions(const SampleSet& set, double scale, int& width, int& height, int& depth)
{
    // A depth of 64 at scale 0.01 rounds to 1 and is raised to 3.
    auto scaled = [scale](int size) { return std::max(3, int(std::lround(double(size) * scale))); };
    width = scaled(set.width);
    height = scaled(set.height);
    depth = scaled(set.depth);
}

DatGrid generateSample(const SampleSet& set, double scale, int threadCount)
{
    DatGrid grid;
    scaledDimensions(set, scale, grid.width, grid.height, grid.depth);
    grid.samples.assign(grid.voxelCount(), 0);
    // More threads than slices would leave some idle; zero or negative counts become 1.
    threadCount = std::max(1, std::min(threadCount, grid.depth));
    std::vector<std::thread> threads;
    // Workers start at slice 1 because the calling thread takes slice 0 onwards itself. They hold
    // references to the local grid, so all must be joined before it is returned.
    for (int t = 1; t < threadCount; ++t)
        threads.emplace_back(fillSlices, std::cref(set), std::ref(grid), t, threadCount);
    fillSlices(set, grid, 0, threadCount);
    for (std::thread& thread : threads)
        thread.join();
    return grid;
}
