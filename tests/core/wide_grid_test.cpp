// A grid of more than 2^31 voxels: the ray caster forms whole-volume voxel
// indices in 64 bits. The grid's arrays are address space of untouched
// zero pages (nothing resident but the few pages written), holding one
// small block of data far past index 2^31; rays through that block must
// give the very bytes of the same rays through the same block as a small
// volume of its own, on the reference path, the fast single-ray path and
// the fast packet path, with the values read as floats and as samples. Also the grid limits a load checks.

#include <gtest/gtest.h>

#include <sys/mman.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "RayFixtures.h"
#include "render/CastRay.h"
#include "render/FastCast.h"
#include "volume/DatFile.h"
#include "volume/Volume.h"

namespace {

// Address space for count elements that reads as zeros; null when the
// system will not give it.
template <class T>
class ZeroArray {
public:
    explicit ZeroArray(size_t count) : bytes(count * sizeof(T))
    {
        void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        data = p == MAP_FAILED ? nullptr : static_cast<T*>(p);
    }
    ~ZeroArray()
    {
        if (data)
            munmap(data, bytes);
    }
    ZeroArray(const ZeroArray&) = delete;
    ZeroArray& operator=(const ZeroArray&) = delete;
    T* data;

private:
    size_t bytes;
};

const int block = 16;

// Smooth, non-constant content of the block (values and magnitudes within
// (0, 1), away from the table ends): the samples, and their floats.
uint16_t blockSample(int x, int y, int z)
{
    return uint16_t(1200.0f + 800.0f * std::sin(0.7f * float(x) + 0.3f * float(y)) * std::cos(0.5f * float(z)));
}

float blockValue(int x, int y, int z) { return volumeSampleValues()[blockSample(x, y, z)]; }

float blockMagnitude(int x, int y, int z)
{
    return 0.1f + 0.05f * float((x + 2 * y + 3 * z) % 7);
}

} // namespace

TEST(WideGrid, RaysPastIndexTwoToThe31GiveTheBytesOfASmallGrid)
{
    // 2048 x 2048 x 528 voxels: 2214592512, more than 2^31.
    const int width = 2048, height = 2048, depth = 528;
    const size_t count = size_t(width) * size_t(height) * size_t(depth);
    ASSERT_GT(count, size_t(INT32_MAX));
    ZeroArray<float> values(count), magnitudes(count);
    ZeroArray<uint16_t> samples(count);
    if (!values.data || !magnitudes.data || !samples.data)
        GTEST_SKIP() << "no address space for a grid of " << count << " floats";
    // The block's corner: its first voxel lies past index 2^31.
    const int bx = 1000, by = 1200, bz = depth - block;
    ASSERT_GT(size_t(bx) + size_t(width) * (size_t(by) + size_t(height) * size_t(bz)), size_t(INT32_MAX));

    TestVolume small(block, block, block);
    std::vector<uint16_t> smallSamples(size_t(block) * block * block);
    for (int z = 0; z < block; ++z)
        for (int y = 0; y < block; ++y)
            for (int x = 0; x < block; ++x) {
                const size_t i = size_t(x) + size_t(block) * (size_t(y) + size_t(block) * size_t(z));
                small.values[i] = blockValue(x, y, z);
                small.magnitudes[i] = blockMagnitude(x, y, z);
                smallSamples[i] = blockSample(x, y, z);
                const size_t j =
                    size_t(bx + x) + size_t(width) * (size_t(by + y) + size_t(height) * size_t(bz + z));
                values.data[j] = blockValue(x, y, z);
                magnitudes.data[j] = blockMagnitude(x, y, z);
                samples.data[j] = blockSample(x, y, z);
            }
    RayVolume wide;
    wide.values = values.data;
    wide.gradientMagnitudes = magnitudes.data;
    wide.width = width;
    wide.height = height;
    wide.depth = depth;

    TestTables tables;
    tables.fillOpacity([](float q) { return 0.05f + 0.2f * q; });
    tables.rampColors();

    struct Case {
        RenderMode mode;
        bool trilinear, lighting, smooth;
        // The values read from the 16-bit samples (RayVolume::samples).
        bool fromSamples;
    };
    const Case cases[] = {
        {renderModeAccumulate, true, true, false, false},
        {renderModeAccumulate, true, true, true, false},
        {renderModeAccumulate, false, true, false, false},
        {renderModeMip, true, false, false, false},
        {renderModeAverage, true, false, false, false},
        {renderModeAccumulate, true, true, false, true},
        {renderModeAccumulate, true, true, true, true},
        {renderModeAccumulate, false, true, false, true},
        {renderModeMip, true, false, false, true},
    };
    for (const Case& c : cases) {
        RayOptions options;
        options.renderMode = c.mode;
        options.trilinear = c.trilinear;
        options.lighting = c.lighting;
        options.smoothSurfaces = c.smooth;
        // Fixed steps of half a voxel: every position is exact in both
        // grids, so both march through the same cells with the same weights.
        options.adaptiveStep = false;
        options.stepSize = 0.5f;
        const Vector3 light(0.36f, 0.48f, 0.8f);
        RayVolume smallVolume = small.view(), wideVolume = wide;
        if (c.fromSamples) {
            smallVolume.samples = smallSamples.data();
            wideVolume.samples = samples.data;
            smallVolume.sampleValues = wideVolume.sampleValues = volumeSampleValues();
        }
        const RayFrame smallFrame = makeRayFrame(smallVolume, tables.view(), options, light);
        const RayFrame wideFrame = makeRayFrame(wideVolume, tables.view(), options, light);

        // Rays along z through the block's inside, clear of its faces by
        // the five voxels a smoothed gradient spans.
        std::vector<RaySegment> smallRays, wideRays;
        for (int k = 0; k < 12; ++k) {
            RaySegment s;
            s.startX = 4.25f + float(k % 4) * 2.0f;
            s.startY = 4.5f + float(k / 4) * 2.5f;
            s.startZ = 3.0f;
            s.deltaZ = 9.0f;
            smallRays.push_back(s);
            s.startX += float(bx);
            s.startY += float(by);
            s.startZ += float(bz);
            wideRays.push_back(s);
        }
        const RayPacketFunction packet = selectFastPacketCaster(options);
        ASSERT_NE(packet, nullptr);
        std::vector<RayColor> smallPacket(smallRays.size()), widePacket(wideRays.size());
        RayCounters counters;
        packet(smallFrame, smallRays.data(), int(smallRays.size()), smallPacket.data(), counters);
        packet(wideFrame, wideRays.data(), int(wideRays.size()), widePacket.data(), counters);
        for (size_t k = 0; k < smallRays.size(); ++k) {
            const RayColor expected = castRay(smallFrame, smallRays[k], RayPath::reference);
            EXPECT_GT(int(expected.r) + int(expected.g) + int(expected.b), 0);
            const RayColor got[3] = {castRay(wideFrame, wideRays[k], RayPath::reference),
                                     castRay(wideFrame, wideRays[k], RayPath::fast), widePacket[k]};
            EXPECT_EQ(smallPacket[k].r, expected.r);
            for (const RayColor& g : got) {
                EXPECT_EQ(g.r, expected.r) << "mode " << int(c.mode) << (c.fromSamples ? " samples" : "") << " ray " << k;
                EXPECT_EQ(g.g, expected.g) << "mode " << int(c.mode) << (c.fromSamples ? " samples" : "") << " ray " << k;
                EXPECT_EQ(g.b, expected.b) << "mode " << int(c.mode) << (c.fromSamples ? " samples" : "") << " ray " << k;
                EXPECT_EQ(g.a, expected.a) << "mode " << int(c.mode) << (c.fromSamples ? " samples" : "") << " ray " << k;
            }
        }
    }
}

TEST(WideGrid, GridLimitsOfALoad)
{
    struct Case {
        unsigned width, height, depth;
        const char* problem; // empty: accepted
    };
    const Case cases[] = {
        // 2^34 voxels, a micro-CT's size.
        {2048, 2048, 4096, ""},
        {32768, 32768, 1, ""},
        {65535, 2, 65535, ""},
        {65535, 65535, 2, "a slice of more than 1073741824 voxels"},
        {32768, 32768, 65535, "more than 2147483647 bricks of 8^3"},
        {0, 5, 5, "header announces 0 x 5 x 5 voxels"},
    };
    for (const Case& c : cases) {
        const std::string problem = datGridProblem(c.width, c.height, c.depth);
        if (*c.problem == '\0')
            EXPECT_EQ(problem, "") << c.width << " x " << c.height << " x " << c.depth;
        else
            EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
    }
}
