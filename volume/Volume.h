#pragma once
// One loaded data set: a width x height x depth grid of normalised
// intensities in [0, 1], the gradient magnitude of every voxel, and two
// 128-bin histograms (intensities, gradient magnitudes) with their largest
// bin and an average bin height.
//
// Index rule: voxel (x, y, z) has index x + width * (y + height * z); x varies
// fastest. Bin rule: a quantity q in [0, 1] falls into bin floor(q * 128),
// q = 1.0 into the last bin, 127.
//
// Coordinates passed to the accessors are not checked.
//
// The float values and gradient magnitudes are plain arrays in index order
// for every accessor. Where they would take more than the program-wide
// cache's budget (--cache-mb) the one resident copy of the data is the
// 16-bit samples, and the floats are made from them a page at a time when
// first read and dropped when the cache is full (volume/VoxelCache, where
// the system offers on-demand faults), so such a volume costs about two
// bytes a voxel beyond the cache. Otherwise the load makes them in full and
// keeps no samples, as before. Either way every value is the float the load
// computes.
//
// A load runs its passes (histograms from the samples, the gradient
// magnitudes counted without being kept, statistics, brick grid) on every
// core through base/ThreadPool; each voxel's result is computed by the same
// expression whichever thread does it, and histograms are counted in
// integers, so every array and figure is bit for bit the same at any thread
// count. Before it allocates, a load compares what the volume will take
// (samples, the cache's share and the texture made from the values) with
// the memory the machine has free and refuses a volume that would not fit;
// a short file costs only the samples it really holds.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/Vector3.h"
#include "volume/BrickGrid.h"
#include "volume/ReducedCopy.h"
#include "volume/SampleStore.h"
#include "volume/ScanMeta.h"
#include "volume/VoxelCache.h"

// The memory a loaded volume of `voxels` voxels takes in the viewer beyond
// its samples: its floats (made on demand: at most the cache's budget), its
// gradient magnitudes and the volume texture, counted in the budget of
// every load once the grid's size is known, whatever the scan's format.
uint64_t volumeBytesFor(uint64_t voxels);

// What a loaded volume of `voxels` voxels keeps resident in all when its
// samples are mapped from a file (they count nothing): the budget of the
// mapped .dat load, asked before a scan is converted into such a file.
uint64_t volumeMappedBytesFor(uint64_t voxels);

// The float value of every 16-bit sample, 65536 entries: sample s stands
// for float(min(s, 4095) / 4095.0 in double), the very float the load makes
// for it, so a reader of the samples (the ray caster, for a volume whose
// floats are made on demand) gets the floats' bits without their memory.
const float* volumeSampleValues();

class Volume {
public:
    // A voxel is exactly one float, so the value array doubles as an array
    // of voxels.
    class Voxel {
    public:
        Voxel() : value(0.0f) {}
        explicit Voxel(float value) : value(value) {}
        float getValue() const { return value; }
        void setValue(float newValue) { value = newValue; }

    private:
        float value;
    };

    static const int histogramSize = 128;

    Volume();
    Volume(const Volume&) = delete;
    Volume& operator=(const Volume&) = delete;

    // Reads a .dat file (through volume/DatFile, the one .dat reader, which
    // takes only regular files and never waits on a FIFO) and prepares
    // voxels, gradients, histograms, statistics and the brick grid, printing
    // progress. True when the file became the volume; false when it was
    // refused, which leaves the volume exactly as it was.
    bool load(const std::string& fileName);
    // The same preparation for a grid already in memory (a scan converted
    // from another format): samples 0..4095 (above counts as 4095) in index
    // order, exactly width * height * depth of them. sourceName stands in
    // for the file name in the console lines. Sizes a .dat header could not
    // announce (each 1..65535; see datGridProblem), a sample count that
    // does not match and a grid larger than the free memory are refused like
    // a bad file, the volume unchanged.
    bool loadSamples(const std::string& sourceName, int width, int height, int depth,
                     std::vector<uint16_t> samples);

    int getWidth() const { return width; }
    int getHeight() const { return height; }
    int getDepth() const { return depth; }
    int getHistogramSize() const { return histogramSize; }

    const float* getIntensityHistogram() const { return intensityHistogram; }
    float getIntensityHistogramMax() const { return intensityHistogramMax; }
    float getIntensityHistogramAverage() const { return intensityHistogramAverage; }
    const float* getGradientHistogram() const { return gradientHistogram; }
    float getGradientHistogramMax() const { return gradientHistogramMax; }
    float getGradientHistogramAverage() const { return gradientHistogramAverage; }

    // 64-bit: a scan may hold more than 2^31 voxels.
    size_t index(int x, int y, int z) const
    {
        return size_t(x) + size_t(width) * (size_t(y) + size_t(height) * size_t(z));
    }
    const Voxel& getVoxel(int x, int y, int z) const
    {
        return reinterpret_cast<const Voxel*>(getVoxelData())[index(x, y, z)];
    }
    // 0 while no gradient array exists (before the first successful load).
    float getGradientMagnitude(int x, int y, int z) const
    {
        const float* magnitudes = getGradientMagnitudeData();
        return magnitudes ? magnitudes[index(x, y, z)] : 0.0f;
    }
    // Unit vector from higher towards lower values from central differences;
    // (0, 0, 0) on the grid border and where the differences cancel.
    Vector3 getGradientVector(int x, int y, int z) const;

    // width * height * depth floats in index order.
    const float* getVoxelData() const;
    // Same length and order, or null before the first successful load. For
    // the ray caster's inner loop, which reads through plain pointers.
    const float* getGradientMagnitudeData() const { return floats ? floats->array(1) : nullptr; }
    // Values first .. first + count - 1 in index order, made from the
    // samples (the floats getVoxelData holds) without touching the cache:
    // for the texture upload, which passes them to the system.
    void copyValues(size_t first, size_t count, float* out) const;
    // True when the floats are made on demand (else made in full at load).
    bool voxelsOnDemand() const { return floats && floats->onDemand(); }
    // The 16-bit samples of every voxel in index order, where the volume
    // keeps them for the whole grid (floats made on demand from a file that
    // held every sample); null otherwise. The value of voxel i is
    // volumeSampleValues()[getSampleData()[i]], bit for bit getVoxelData()[i].
    const uint16_t* getSampleData() const;
    // True when the samples are mapped from the file (volume/SampleStore).
    bool samplesMapped() const { return samples.isMapped(); }
    // Mapped samples: the passes that read them in order are done, rays
    // read them from now on (SampleStore::adviseReadInAnyOrder).
    void adviseSamplesReadInAnyOrder() const { samples.adviseReadInAnyOrder(); }
    // Floats made on demand: the ray caster is about to read the gradient
    // magnitudes in index order with rays mostly along axis (1 y, 2 z),
    // so the cache makes them ahead of the rays (DemandArrays::setReadAhead);
    // -1: no read-ahead (the bricked magnitudes, other views).
    void adviseMagnitudeReadAhead(int axis) const;
    // Where getSampleData is set: the gradient magnitudes in bricks of
    // volume/MagnitudeBricks.h, made on demand like the other floats, for
    // the ray caster; null otherwise.
    const float* getBrickedMagnitudeData() const;
    // The moving frames' copy of a scan whose samples are mapped (more
    // voxels than volume/ReducedCopy's bound, floats made on demand), made
    // by the load in its one read of the file or taken from its cache
    // file; null otherwise.
    std::shared_ptr<const ReducedGrid> getReducedCopy() const { return reducedCopy; }
    // Value ranges over 8^3 bricks, and which bricks are flat, built by
    // every successful load (one brick of range [0, 0] for the initial
    // 1 x 1 x 1 volume).
    const BrickGrid& getBrickGrid() const { return brickGrid; }
    // Orientation and units of the scan the samples came from. Every
    // successful load resets it to "not known"; whoever loaded a scan's
    // samples sets it afterwards.
    const ScanMeta& getScanMeta() const { return scanMeta; }
    // The identity of the data: a number drawn from one program-wide counter
    // when the volume is made and again by every successful load, never 0
    // and never the same for two loads. A cache of anything computed from
    // the voxels keys on it (a new load may be given the very memory of an
    // old one, so the arrays' addresses do not tell loads apart).
    uint64_t getGeneration() const { return generation; }
    void setScanMeta(const ScanMeta& meta) { scanMeta = meta; }

    // Wall-clock and processor seconds (all threads) of each pass of the
    // last successful load, for the load benchmark's stage report.
    struct PassTime {
        double seconds = 0.0;
        double cpuSeconds = 0.0;
    };
    struct LoadPassTimes {
        PassTime allocate;  // the samples taken over, the arrays reserved
        PassTime normalise; // values and the intensity histogram
        PassTime gradients; // magnitudes and the gradient histogram
        PassTime statistics;
        PassTime bricks;
    };
    const LoadPassTimes& getLoadPassTimes() const { return loadPassTimes; }

private:
    // Takes the samples as the first voxels of a newWidth x newHeight x
    // newDepth grid (the rest read as 0) and runs the passes. Refuses,
    // leaving the volume whole, only when memory runs out.
    bool adoptSamples(const std::string& sourceName, int newWidth, int newHeight, int newDepth,
                      SampleStore& newSamples);
    // The load's passes, each over slices on every core, reading the
    // samples; the gradient pass also finds the flat bricks.
    void prepareVoxels();
    void calculateGradients();
    void calculateStatistics();
    // Sets brickGrid.flat from the gradient pass's flags per row and brick
    // column.
    void flagFlatBricks(const std::vector<unsigned char>& rowFlat);
    // Mapped samples with floats made on demand: the histograms, the brick
    // grid and the moving frames' copy from the cache file of sourceName
    // (volume/ScanSummary) where it holds them for the file as it is, else
    // from one read of the samples in slabs of slices (every pass over a
    // slab while it is in memory), kept in the cache file for the next
    // open. The same figures and console lines as the passes one by one.
    void prepareMappedScan(const std::string& sourceName);

    // Destroyed after floats, whose chunks are made from them. Mapped from
    // the file for a scan whose samples would not fit in memory.
    SampleStore samples;
    // Array 0 the values, array 1 the gradient magnitudes; null for the
    // initial volume.
    std::unique_ptr<DemandArrays> floats;
    float intensityHistogram[histogramSize];
    float intensityHistogramMax;
    float intensityHistogramAverage;
    float gradientHistogram[histogramSize];
    float gradientHistogramMax;
    float gradientHistogramAverage;
    BrickGrid brickGrid;
    std::shared_ptr<const ReducedGrid> reducedCopy;
    ScanMeta scanMeta;
    uint64_t generation;
    LoadPassTimes loadPassTimes;
    int width;
    int height;
    int depth;
};
