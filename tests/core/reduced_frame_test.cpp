// Moving frames from a reduced copy of the volume: the averages of the
// copy, the opacity correction, and the rays scaled into the copy's voxels
// (a copy that is the volume itself gives the volume's very bytes; a copy
// of half the voxels shows the same picture in the same place).

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "RayFixtures.h"
#include "render/CastRay.h"
#include "render/FastPath.h"
#include "render/FrameCast.h"
#include "render/ReducedFrame.h"
#include "volume/ReducedCopy.h"
#include "volume/Volume.h"

namespace {

// A smooth ball of samples with a shell, CT-like, away from 0 and 4095.
std::vector<uint16_t> ballSamples(int w, int h, int d)
{
    std::vector<uint16_t> s(size_t(w) * h * d);
    for (int z = 0; z < d; ++z)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const float dx = (x + 0.5f) / w - 0.5f, dy = (y + 0.5f) / h - 0.5f, dz = (z + 0.5f) / d - 0.5f;
                const float r = std::sqrt(dx * dx + dy * dy + dz * dz) * 2.0f;
                float v = r < 0.8f ? 1500.0f + 400.0f * std::cos(6.0f * r) : 100.0f;
                if (r > 0.6f && r < 0.7f)
                    v = 2600.0f;
                s[size_t(x) + size_t(w) * (size_t(y) + size_t(h) * size_t(z))] = uint16_t(v);
            }
    return s;
}

struct Grid {
    int w, h, d;
    std::vector<float> values, magnitudes;
    RayVolume view() const
    {
        RayVolume v;
        v.values = values.data();
        v.gradientMagnitudes = magnitudes.data();
        v.width = w;
        v.height = h;
        v.depth = d;
        return v;
    }
};

Grid gridOf(const ReducedGrid& r)
{
    return Grid{r.width, r.height, r.depth, r.values, r.magnitudes};
}

std::vector<unsigned char> castMoving(const RayVolume& volume, const RayVolume* reduced, const TestTables& tables,
                                      bool precise, std::vector<float>* corrected)
{
    RayOptions options;
    FrameRequest request;
    request.frame = movingFrameOf(makeRayFrame(volume, tables.view(), options, Vector3(0.3f, 0.5f, 0.8f)));
    RayCamera camera;
    camera.rotation[0] = camera.rotation[10] = 0.8f;
    camera.rotation[2] = 0.6f;
    camera.rotation[8] = -0.6f;
    request.box.size[0] = volume.width;
    request.box.size[1] = volume.height;
    request.box.size[2] = volume.depth;
    const int side = 48;
    request.width = request.height = side;
    request.progressiveRefinement = false;
    request.raysFromCamera = true;
    request.precise = precise;
    request.viewRays = makeViewRays(camera, request.box, side, side);
    if (reduced) {
        corrected->resize(1024);
        reducedOpacityTable(tables.opacity.data(), reducedFactor(volume, *reduced), corrected->data());
        sampleReducedVolume(request, *reduced, corrected->data());
    }
    FastPathCache cache;
    prepareFastPath(request.frame, cache, nullptr);
    request.cast = selectRayCaster(request.frame.options, RayPath::fast);
    std::vector<unsigned char> image(size_t(side) * side * 3, 0);
    castFrame(request, image.data(), ImageLoopObserver());
    return image;
}

} // namespace

// Each copy voxel is the rounded mean of its block (cut at the grid's end),
// samples above 4095 counted as 4095; the copy's size rounds up.
TEST(ReducedCopy, VoxelsAreTheMeansOfTheirBlocks)
{
    const int w = 5, h = 3, d = 3;
    std::vector<uint16_t> s(size_t(w) * h * d);
    for (size_t i = 0; i < s.size(); ++i)
        s[i] = uint16_t(100 * i);
    s[0] = 9000; // counts as 4095
    const ReducedGrid r = reduceSamples(s.data(), w, h, d, 2, volumeSampleValues());
    ASSERT_EQ(r.width, 3);
    ASSERT_EQ(r.height, 2);
    ASSERT_EQ(r.depth, 2);
    // Block (0, 0, 0): indices 0, 1, 5, 6, 15, 16, 20, 21.
    EXPECT_EQ(r.samples[0], uint16_t((4095 + 100 + 500 + 600 + 1500 + 1600 + 2000 + 2100 + 4) / 8));
    // Block (2, 1, 1): the corner voxel 44 alone.
    EXPECT_EQ(r.samples[11], uint16_t(4400 > 4095 ? 4095 : 4400));
    // Block (2, 0, 1): voxels 34, 39 (x = 4, y = 0..1, z = 2).
    EXPECT_EQ(r.samples[8], uint16_t((3400 + 3900 + 1) / 2));
    EXPECT_EQ(r.values[8], volumeSampleValues()[r.samples[8]]);
    EXPECT_EQ(reducedCopyFactor(2048, 2048, 4096), 4);
    EXPECT_EQ(reducedCopyFactor(512, 512, 1024), 1);
}

TEST(ReducedFrame, OpacityForLongerVoxels)
{
    std::vector<float> opacity(1024), out(1024);
    for (int k = 0; k < 1024; ++k)
        opacity[size_t(k)] = float(k) / 2046.0f;
    reducedOpacityTable(opacity.data(), 1.0, out.data());
    EXPECT_EQ(out, opacity);
    reducedOpacityTable(opacity.data(), 2.0, out.data());
    EXPECT_FLOAT_EQ(out[1023], 0.75f);
    EXPECT_FLOAT_EQ(out[0], 0.0f);
}

// A copy that is the volume itself changes nothing: the rays scaled by 1
// give the moving frame's very bytes, on the byte and the precise path. A
// copy of half the voxels along each axis shows the same picture: each
// channel within a few levels on average (a copy shifted by one copy voxel
// is far off), and most of the same pixels covered.
TEST(ReducedFrame, MovingFramesOfTheCopyShowTheVolume)
{
    const int w = 40, h = 36, d = 32;
    const std::vector<uint16_t> samples = ballSamples(w, h, d);
    const ReducedGrid same = reduceSamples(samples.data(), w, h, d, 1, volumeSampleValues());
    const ReducedGrid half = reduceSamples(samples.data(), w, h, d, 2, volumeSampleValues());
    const Grid full = gridOf(same);
    TestTables tables;
    tables.fillOpacity([](float q) { return q > 0.3f ? 0.08f : 0.0f; });
    tables.rampColors();
    // Full-grid magnitudes: as the load makes them (the copy of factor 1).
    for (bool precise : {false, true}) {
        SCOPED_TRACE(precise ? "precise" : "bytes");
        std::vector<float> corrected;
        const std::vector<unsigned char> plain = castMoving(full.view(), nullptr, tables, precise, nullptr);
        const RayVolume sameView = full.view();
        EXPECT_EQ(castMoving(full.view(), &sameView, tables, precise, &corrected), plain);

        const Grid reduced = gridOf(half);
        const RayVolume halfView = reduced.view();
        const std::vector<unsigned char> coarse = castMoving(full.view(), &halfView, tables, precise, &corrected);
        double difference = 0.0;
        int lit = 0, litBoth = 0;
        for (size_t i = 0; i < plain.size(); ++i) {
            difference += std::abs(int(plain[i]) - int(coarse[i]));
            if (i % 3 == 0) {
                const bool a = plain[i] || plain[i + 1] || plain[i + 2], b = coarse[i] || coarse[i + 1] || coarse[i + 2];
                lit += a ? 1 : 0;
                litBoth += a && b ? 1 : 0;
            }
        }
        EXPECT_GT(lit, 150);
        EXPECT_GE(litBoth, lit * 85 / 100);
        EXPECT_LT(difference / double(plain.size()), 6.0);
    }
}
