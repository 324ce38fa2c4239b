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

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "render/Vector3.h"

class Volume {
public:
    // A voxel is exactly one float, so the voxel vector doubles as a float
    // array that the texture upload hands to OpenGL without a copy.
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

    // Reads a .dat file and prepares voxels, gradients, histograms and
    // statistics, printing progress. A file that cannot be used leaves the
    // volume exactly as it was.
    void load(const std::string& fileName);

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

    int index(int x, int y, int z) const { return x + width * (y + height * z); }
    Voxel& getVoxel(int x, int y, int z) { return voxels[index(x, y, z)]; }
    const Voxel& getVoxel(int x, int y, int z) const { return voxels[index(x, y, z)]; }
    // 0 while no gradient array exists (before the first successful load).
    float getGradientMagnitude(int x, int y, int z) const
    {
        return gradientMagnitudes ? gradientMagnitudes[index(x, y, z)] : 0.0f;
    }
    // Unit vector from higher towards lower values from central differences;
    // (0, 0, 0) on the grid border and where the differences cancel.
    Vector3 getGradientVector(int x, int y, int z) const;

    // width * height * depth floats in index order.
    const float* getVoxelData() const;
    // Same length and order, or null before the first successful load. For
    // the ray caster's inner loop, which reads through plain pointers.
    const float* getGradientMagnitudeData() const { return gradientMagnitudes.get(); }

private:
    // The load's passes, each one sweep over the voxels in index order.
    void prepareVoxels(const uint16_t* samples);
    void calculateGradientMagnitudes();
    void calculateGradientHistogram();
    void calculateStatistics();

    std::vector<Voxel> voxels;
    std::unique_ptr<float[]> gradientMagnitudes;
    float intensityHistogram[histogramSize];
    float intensityHistogramMax;
    float intensityHistogramAverage;
    float gradientHistogram[histogramSize];
    float gradientHistogramMax;
    float gradientHistogramAverage;
    int width;
    int height;
    int depth;
};
