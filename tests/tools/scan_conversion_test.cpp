// The conversion of a scan's stored samples to the 12-bit grid runs on every
// core: the stored samples to floats (NIfTI), the value range and the window
// to 12 bits. Each must give the same floats and samples, bit for bit, on
// any thread count as one pass from the first voxel on, including the
// first-seen rule of the range (-0 before +0) and the chunk edges.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <nifti1.h>

#include "base/ThreadPool.h"
#include "volume/NiftiReader.h"
#include "volume/ScalarVolume.h"

namespace {

struct ThreadCountGuard {
    int saved = threadCount();
    ~ThreadCountGuard() { setThreadCount(saved); }
};

// More than three chunks of 65536 and a ragged end.
const size_t sampleCount = 3 * 65536 + 4097;

uint32_t mix(size_t i)
{
    uint32_t h = uint32_t(i) * 2654435761u;
    h ^= h >> 15;
    h *= 0x2c1b3c6du;
    h ^= h >> 12;
    return h;
}

template <typename T>
std::vector<T> storedSamples()
{
    std::vector<T> samples(sampleCount);
    for (size_t i = 0; i < sampleCount; ++i) {
        const uint32_t h = mix(i);
        if (std::numeric_limits<T>::is_integer)
            std::memcpy(&samples[i], &h, std::min(sizeof(T), sizeof h)); // every bit pattern, signs included
        else
            samples[i] = T((double(h) - 2147483648.0) / 65536.0 + 0.1);
    }
    return samples;
}

bool sameBits(const std::vector<float>& a, const std::vector<float>& b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

template <typename T>
void checkConversion(int datatype, const char* name)
{
    ThreadCountGuard guard;
    const std::vector<T> stored = storedSamples<T>();
    struct Scaling {
        bool scaled;
        double slope, intercept;
    };
    for (const Scaling& scaling : {Scaling{false, 1.0, 0.0}, Scaling{true, 0.37, -1024.5}, Scaling{true, -3.0, 7.0}}) {
        // One value at a time, as the file's samples would be read one by one.
        std::vector<float> expected(sampleCount);
        for (size_t i = 0; i < sampleCount; ++i) {
            const float value = float(stored[i]);
            expected[i] = scaling.scaled ? float(double(value) * scaling.slope + scaling.intercept) : value;
        }
        for (int threads : {1, 2, 3}) {
            setThreadCount(threads);
            std::vector<float> out(sampleCount, -7.0f);
            convertNiftiSamples(datatype, stored.data(), sampleCount, scaling.scaled, scaling.slope,
                                scaling.intercept, out.data());
            EXPECT_TRUE(sameBits(out, expected)) << name << " slope " << scaling.slope << " on " << threads
                                                 << " threads";
        }
    }
}

} // namespace

TEST(ScanConversion, StoredSamplesBecomeTheSameFloatsOnAnyThreadCount)
{
    checkConversion<uint8_t>(DT_UINT8, "uint8");
    checkConversion<int8_t>(DT_INT8, "int8");
    checkConversion<uint16_t>(DT_UINT16, "uint16");
    checkConversion<int16_t>(DT_INT16, "int16");
    checkConversion<uint32_t>(DT_UINT32, "uint32");
    checkConversion<int32_t>(DT_INT32, "int32");
    checkConversion<uint64_t>(DT_UINT64, "uint64");
    checkConversion<int64_t>(DT_INT64, "int64");
    checkConversion<float>(DT_FLOAT32, "float32");
    checkConversion<double>(DT_FLOAT64, "float64");
}

TEST(ScanConversion, ValueRangeKeepsTheFirstSeenEndsAcrossChunks)
{
    ThreadCountGuard guard;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* what;
        std::vector<std::pair<size_t, float>> placed; // over a field of 5.0
        bool fill;                                    // false: every other voxel NaN
        bool found;
        float low, high;
    };
    const Case cases[] = {
        // -0 in the first chunk, +0 in a later one: -0 was seen first.
        {"-0 first", {{10, -0.0f}, {70000, 0.0f}, {sampleCount - 1, 9.5f}}, true, true, -0.0f, 9.5f},
        // +0 first, -0 later: +0 stays.
        {"+0 first", {{3, 0.0f}, {140000, -0.0f}}, true, true, 0.0f, 5.0f},
        // Non-finite values everywhere are skipped; the range starts in chunk 3.
        {"starts late", {{200000, 2.0f}, {200001, 8.0f}, {0, -inf}, {sampleCount - 2, inf}}, false, true, 2.0f, 8.0f},
        // The extremes in the ragged last chunk and at a chunk edge.
        {"edges", {{65535, -3.0f}, {65536, -3.0f}, {sampleCount - 1, 11.0f}}, true, true, -3.0f, 11.0f},
        {"nothing finite", {}, false, false, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        ScalarVolume volume;
        volume.width = int(sampleCount);
        volume.height = volume.depth = 1;
        volume.values.assign(sampleCount, c.fill ? 5.0f : nan);
        for (const auto& [index, value] : c.placed)
            volume.values[index] = value;
        for (int threads : {1, 2, 4}) {
            setThreadCount(threads);
            ValueWindow range;
            range.low = range.high = 123.0;
            ASSERT_EQ(findValueRange(volume, range), c.found) << c.what << " on " << threads << " threads";
            if (!c.found)
                continue;
            EXPECT_EQ(range.low, double(c.low)) << c.what << " on " << threads << " threads";
            EXPECT_EQ(range.high, double(c.high)) << c.what << " on " << threads << " threads";
            EXPECT_EQ(std::signbit(range.low), std::signbit(c.low)) << c.what << " on " << threads << " threads";
        }
    }
}

TEST(ScanConversion, WindowGivesTheSameSamplesOnAnyThreadCount)
{
    ThreadCountGuard guard;
    ScalarVolume volume;
    volume.width = int(sampleCount);
    volume.height = volume.depth = 1;
    volume.values.resize(sampleCount);
    for (size_t i = 0; i < sampleCount; ++i)
        volume.values[i] = float(double(mix(i) % 1000000) / 1000.0) - 100.0f; // -100 .. 900, off the grid
    // The window 0 .. 819: five samples per unit, so values on both sides
    // of a half sample; below the window, above it and NaN inside chunks.
    const std::vector<std::pair<size_t, float>> placed = {{5, 0.1f},        {6, 0.3f},         {7, 0.099999994f},
                                                          {70000, -5.0f},   {70001, 2000.0f},
                                                          {140000, std::numeric_limits<float>::quiet_NaN()}};
    for (const auto& [index, value] : placed)
        volume.values[index] = value;
    ValueWindow window;
    window.low = 0.0;
    window.high = 819.0;
    setThreadCount(1);
    const DatGrid one = rescaleToDat(volume, window);
    ASSERT_EQ(one.samples.size(), sampleCount);
    EXPECT_EQ(one.samples[5], 1); // 0.1f * 5 = 0.50000001
    EXPECT_EQ(one.samples[6], 2); // 0.3f * 5 = 1.50000006
    EXPECT_EQ(one.samples[7], 0); // just below 0.1: 0.49999997
    EXPECT_EQ(one.samples[70000], 0);
    EXPECT_EQ(one.samples[70001], 4095);
    EXPECT_EQ(one.samples[140000], 0);
    for (int threads : {2, 3}) {
        setThreadCount(threads);
        const DatGrid many = rescaleToDat(volume, window);
        EXPECT_TRUE(many.samples == one.samples) << threads << " threads";
    }
}

TEST(ScanConversion, WindowRoundsHalvesAwayFromZeroLikeLround)
{
    // Window 0 .. 4095: the mapped value is the float itself, so values on,
    // just below and just above every kind of half reach the rounding as they are.
    const float halves[] = {0.5f, 1.5f, 2.5f, 1023.5f, 4094.5f};
    std::vector<float> values = {1e-30f, 0.25f, 0.49999997f, 0.50000006f, 4094.9998f, 4094.0f, 1.0f, 3.0f};
    for (float half : halves) {
        values.push_back(half);
        values.push_back(std::nextafter(half, 0.0f));
        values.push_back(std::nextafter(half, 5000.0f));
    }
    ScalarVolume volume;
    volume.width = int(values.size());
    volume.height = volume.depth = 1;
    volume.values = values;
    ValueWindow window;
    window.low = 0.0;
    window.high = 4095.0;
    const DatGrid grid = rescaleToDat(volume, window);
    for (size_t i = 0; i < values.size(); ++i)
        EXPECT_EQ(grid.samples[i], uint16_t(std::lround(double(values[i])))) << values[i];
}
