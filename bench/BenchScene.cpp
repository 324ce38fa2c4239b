/*
 * Builds a repeatable test scene from formulas alone: benchSamples mixes two radial profiles with
 * hashed noise, and benchTables and benchViewRotation fill arrays the caller owns. The thresholds
 * in the tables match the sample levels, so a change to one calls for a look at the other. The two
 * load figures at the end read the system and share nothing with the scene.
 */
#include "bench/BenchScene.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>

namespace {

// Deterministic noise in [-1, 1] from the voxel position.
float noiseAt(int x, int y, int z)
{
    // Unsigned arithmetic wraps by definition, so the large products give the same hash on each
    // run.
    uint32_t h = uint32_t(x) * 73856093u ^ uint32_t(y) * 19349663u ^ uint32_t(z) * 83492791u;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    // The low 16 bits, 0 to 65535, map onto -1 to 1.
    return float(h & 0xffff) / 32767.5f - 1.0f;
}

float smoothStep(float edge0, float edge1, float v)
{
    // The edges must differ, or this divides by zero. With edges 0.62 and 0.7, v = 0.66 gives t =
    // 0.5 and a result of 0.5.
    float t = std::min(1.0f, std::max(0.0f, (v - edge0) / (edge1 - edge0)));
    return t * t * (3.0f - 2.0f * t);
}

} // namespace

std::vector<uint16_t> benchSamples()
{
    std::vector<uint16_t> samples(size_t(benchWidth) * benchHeight * benchDepth);
    size_t i = 0;
    for (int z = 0; z < benchDepth; ++z)
        for (int y = 0; y < benchHeight; ++y)
            for (int x = 0; x < benchWidth; ++x, ++i) {
                // Normalised distance from the centre, the box squeezed to a ball.
                float dx = (x - benchWidth / 2.0f) / (benchWidth / 2.0f);
                float dy = (y - benchHeight / 2.0f) / (benchHeight / 2.0f);
                float dz = (z - benchDepth / 2.0f) / (benchDepth / 2.0f);
                float r = std::sqrt(dx * dx + dy * dy + dz * dz);
                // Rises over r = 0.62 to 0.7, stays full to 0.78 and is gone at 0.86.
                float shell = smoothStep(0.62f, 0.7f, r) * (1.0f - smoothStep(0.78f, 0.86f, r));
                float core = 1.0f - smoothStep(0.25f, 0.4f, r);
                // The added 0.04 lifts the noise to 0 to 0.08. The shell's plateau then lies at
                // 0.45 to 0.53 and the core at 0.85 to 0.93.
                float value = 0.45f * shell + 0.85f * core + 0.04f * noiseAt(x, y, z) + 0.04f;
                value = std::min(1.0f, std::max(0.0f, value));
                samples[i] = uint16_t(std::lround(value * 4095.0f));
            }
    return samples;
}

void benchTables(float* opacity, float* color, float* gradientOpacity)
{
    for (int k = 0; k < 1024; ++k) {
        float q = float(k / 1023.0);
        // The cut at 0.15 lies above the background's 0.08. At q = 0.89 the opacity is 0.74 * 0.4
        // = 0.296.
        opacity[k] = q < 0.15f ? 0.0f : std::min(1.0f, (q - 0.15f) * 0.4f);
        color[3 * k] = std::min(1.0f, 0.4f + q);
        color[3 * k + 1] = std::min(1.0f, 0.2f + q * 0.8f);
        color[3 * k + 2] = q * q;
        gradientOpacity[k] = std::min(1.0f, 0.3f + q * 4.0f);
    }
}

void benchViewRotation(float rotation[16], double turnY, double turnX)
{
    const double a = turnY * M_PI / 180.0, b = turnX * M_PI / 180.0;
    const double ry[16] = {std::cos(a), 0, -std::sin(a), 0, 0, 1, 0, 0, std::sin(a), 0, std::cos(a), 0, 0, 0, 0, 1};
    const double rx[16] = {1, 0, 0, 0, 0, std::cos(b), std::sin(b), 0, 0, -std::sin(b), std::cos(b), 0, 0, 0, 0, 1};
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) {
            double sum = 0;
            for (int k = 0; k < 4; ++k)
                sum += rx[k * 4 + r] * ry[c * 4 + k];
            // The product is rx * ry, so a column vector is turned about y first; swapping the
            // factors changes the view.
            rotation[c * 4 + r] = float(sum);
        }
}

// Processor time of the whole process (every thread), in ms: unlike the
// wall clock it hardly grows when other programs share the machine.
double processCpuMs()
{
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) * 1e-6;
}

// The first number of /proc/loadavg, or -1.
double loadAverage()
{
    double load = -1.0;
    if (FILE* file = std::fopen("/proc/loadavg", "r")) {
        // A failed parse must not pass for a reading, so it gives -1, as a file that cannot be
        // opened does.
        if (std::fscanf(file, "%lf", &load) != 1)
            load = -1.0;
        std::fclose(file);
    }
    return load;
}
