#pragma once
// Small volumes and tables for the ray caster's core tests: a volume owns
// its arrays and hands out a RayVolume; tables are filled by functions of
// the entry position k / 1023.

#include <functional>
#include <vector>

#include "render/RayFrame.h"
#include "volume/MagnitudeBricks.h"
#include "volume/Volume.h"

struct TestVolume {
    int width, height, depth;
    std::vector<float> values;
    std::vector<float> magnitudes;
    // Optional: 16-bit samples whose floats (volumeSampleValues) are the
    // values; the view then reads the samples, as a loaded volume's does.
    std::vector<uint16_t> samples;
    // Optional: the magnitudes in bricks (volume/MagnitudeBricks.h); the
    // view then reads them, as a loaded volume's whose floats are made on
    // demand.
    std::vector<float> bricked;

    TestVolume(int w, int h, int d, float value = 0.0f, float magnitude = 0.0f)
        : width(w), height(h), depth(d), values(size_t(w * h * d), value), magnitudes(size_t(w * h * d), magnitude)
    {
    }
    float& at(int x, int y, int z) { return values[size_t(x + width * (y + height * z))]; }
    RayVolume view() const
    {
        RayVolume v;
        v.values = values.data();
        v.gradientMagnitudes = magnitudes.data();
        v.width = width;
        v.height = height;
        v.depth = depth;
        if (!samples.empty()) {
            v.samples = samples.data();
            v.sampleValues = volumeSampleValues();
        }
        if (!bricked.empty())
            v.brickedMagnitudes = bricked.data();
        return v;
    }
    // The same voxels read from the floats alone.
    RayVolume floatView() const
    {
        RayVolume v = view();
        v.samples = nullptr;
        v.sampleValues = nullptr;
        v.brickedMagnitudes = nullptr;
        return v;
    }
    // Lays the magnitudes out in bricks too (after they are set).
    void brickMagnitudes()
    {
        bricked.assign(magnitudeBrickedLength(width, height, depth), 0.0f);
        for (size_t i = 0; i < bricked.size(); ++i) {
            int x, y, z;
            if (magnitudeBrickedVoxel(i, width, height, depth, x, y, z))
                bricked[i] = magnitudes[size_t(x + width * (y + height * z))];
        }
    }
    // Replaces each value by the float of its nearest 16-bit sample (of
    // 4095 steps), keeping the samples.
    void quantizeToSamples()
    {
        samples.resize(values.size());
        for (size_t i = 0; i < values.size(); ++i) {
            samples[i] = uint16_t(values[i] * 4095.0f + 0.5f);
            values[i] = volumeSampleValues()[samples[i]];
        }
    }
};

struct TestTables {
    std::vector<float> opacity = std::vector<float>(1024, 1.0f);
    std::vector<float> color = std::vector<float>(3072, 1.0f);
    std::vector<float> gradientOpacity = std::vector<float>(1024, 1.0f);

    void fillOpacity(const std::function<float(float)>& f)
    {
        for (int k = 0; k < 1024; ++k)
            opacity[size_t(k)] = f(float(k / 1023.0));
    }
    // Red ramp, green 0.5, blue falling: entry 0 is (0, 127, 255) as bytes.
    void rampColors()
    {
        for (int k = 0; k < 1024; ++k) {
            color[size_t(3 * k)] = float(k / 1023.0);
            color[size_t(3 * k + 1)] = 0.5f;
            color[size_t(3 * k + 2)] = float(1.0 - k / 1023.0);
        }
    }
    RayTables view() const
    {
        RayTables t;
        t.opacity = opacity.data();
        t.color = color.data();
        t.gradientOpacity = gradientOpacity.data();
        return t;
    }
};
