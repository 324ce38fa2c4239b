// Fitting the volume into the largest 3D texture: which axes shrink, and the
// area-weighted averages the reduced texels hold.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <vector>

#include "render/TextureFit.h"
#include "render/TextureRows.h"

namespace {

// Each axis is fitted on its own, so proportions may change: 100 x 5000 x 2048 becomes 100 x 2048
// x 2048. An axis exactly at the limit stays as it is, and 2049 is the smallest size that shrinks.
TEST(TextureFit, OnlyAxesAboveTheLimitShrinkToIt)
{
    struct Case {
        int width, height, depth, limit;
        int fitWidth, fitHeight, fitDepth;
    };
    const Case cases[] = {
        {2049, 3, 2, 2048, 2048, 3, 2},
        {100, 5000, 2048, 2048, 100, 2048, 2048},
        {4096, 4096, 4096, 2048, 2048, 2048, 2048},
        {64, 64, 64, 2048, 64, 64, 64},
    };
    for (const Case& c : cases) {
        TextureExtent extent = fitTextureExtent(c.width, c.height, c.depth, c.limit);
        EXPECT_EQ(extent.width, c.fitWidth);
        EXPECT_EQ(extent.height, c.fitHeight);
        EXPECT_EQ(extent.depth, c.fitDepth);
    }
}

// Along one axis: texel i covers voxels [i * size / n, (i + 1) * size / n).
TEST(TextureFit, TexelsAverageTheVoxelsTheyCoverByArea)
{
    struct Case {
        std::vector<float> row;
        int texels;
        std::vector<float> expected;
    };
    // The weights are the covered lengths divided by size / n. For 5 to 3 that divisor is 5/3,
    // hence the factor 0.6, and the texels come to 42, 90 and 138; for 3 to 2 they are 160 and
    // 500.
    const Case cases[] = {
        {{100, 300, 500, 700}, 2, {200, 600}},
        // 3 to 2: texel 0 takes voxel 0 and half of voxel 1, texel 1 the rest.
        {{90, 300, 600}, 2, {(90 + 150) / 1.5f, (150 + 600) / 1.5f}},
        // 5 to 3: each texel covers 5/3 voxels.
        {{30, 60, 90, 120, 150}, 3, {(30 + 60 * 2 / 3.0f) * 0.6f, (60 / 3.0f + 90 + 120 / 3.0f) * 0.6f,
                                     (120 * 2 / 3.0f + 150) * 0.6f}},
    };
    for (const Case& c : cases) {
        const int size = int(c.row.size());
        // The same row along each axis in turn; the other axes keep two
        // layers, the second one brighter by 1000.
        for (int axis = 0; axis < 3; ++axis) {
            SCOPED_TRACE(axis);
            // Two layers never exceed the limit passed below, which is 2 or 3, so only the tested
            // axis shrinks.
            int sizes[3] = {2, 2, 2};
            sizes[axis] = size;
            std::vector<float> values(size_t(sizes[0] * sizes[1] * sizes[2]));
            for (int z = 0; z < sizes[2]; ++z)
                for (int y = 0; y < sizes[1]; ++y)
                    for (int x = 0; x < sizes[0]; ++x) {
                        int at[3] = {x, y, z};
                        // Three of the four rows along the tested axis get the offset. A reduction
                        // that mixed neighbouring rows would blend 0 and 1000 and miss the
                        // expected values by far.
                        int other = (at[(axis + 1) % 3] + at[(axis + 2) % 3]) > 0 ? 1000 : 0;
                        values[size_t((z * sizes[1] + y) * sizes[0] + x)] = c.row[size_t(at[axis])] + float(other);
                    }
            TextureExtent extent = fitTextureExtent(sizes[0], sizes[1], sizes[2], c.texels);
            std::vector<float> reduced = reduceVolume(values.data(), sizes[0], sizes[1], sizes[2], extent);
            int out[3] = {2, 2, 2};
            out[axis] = c.texels;
            // Stops here on a wrong size, because the loops below index reduced by the expected
            // extents and could run past its end.
            ASSERT_EQ(reduced.size(), size_t(out[0] * out[1] * out[2]));
            for (int z = 0; z < out[2]; ++z)
                for (int y = 0; y < out[1]; ++y)
                    for (int x = 0; x < out[0]; ++x) {
                        int at[3] = {x, y, z};
                        int other = (at[(axis + 1) % 3] + at[(axis + 2) % 3]) > 0 ? 1000 : 0;
                        // The weights of a texel add up to 1, so a constant offset along the row
                        // comes through the averaging unchanged.
                        EXPECT_NEAR(reduced[size_t((z * out[1] + y) * out[0] + x)],
                                    c.expected[size_t(at[axis])] + float(other), 1e-3f)
                            << x << ", " << y << ", " << z;
                    }
        }
    }
}

TEST(TextureFit, ReducingEveryAxisKeepsTheMeanOfTheVolume)
{
    const int width = 7, height = 5, depth = 6;
    std::vector<float> values;
    double sum = 0.0;
    for (int z = 0; z < depth; ++z)
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                // The square and the modulo make the field uneven. A purely linear ramp would keep
                // its mean even if texels merely sampled the volume at their centres, so it would
                // prove little.
                values.push_back(float(11 * x + 7 * y * y + 3 * z + (x * y * z) % 5));
                sum += values.back();
            }
    TextureExtent extent = fitTextureExtent(width, height, depth, 4);
    std::vector<float> reduced = reduceVolume(values.data(), width, height, depth, extent);
    ASSERT_EQ(reduced.size(), size_t(4 * 4 * 4));
    double reducedSum = 0.0;
    for (float value : reduced)
        reducedSum += value;
    // The means agree because all texels cover the same volume, 7/4 * 5/4 * 6/4 voxels, so each
    // voxel carries equal total weight even when it is split between texels.
    EXPECT_NEAR(reducedSum / reduced.size(), sum / values.size(), 1e-3);
}

// Past the texel budget the longest axis halves (rounded up) until the
// texture fits; a grid the budget holds keeps its size.
TEST(TextureFit, TexelBudgetHalvesTheLongestAxis)
{
    struct Case {
        int width, height, depth, limit;
        uint64_t texels;
        int fitWidth, fitHeight, fitDepth;
    };
    const Case cases[] = {
        {2048, 2048, 4096, 2048, uint64_t(1) << 29, 512, 1024, 1024},
        {512, 512, 2048, 2048, uint64_t(1) << 29, 512, 512, 2048},
        {7, 5, 9, 2048, 100, 4, 5, 5},
        {3000, 10, 10, 2048, 110000, 1024, 10, 10},
    };
    for (const Case& c : cases) {
        const TextureExtent extent = fitTextureExtent(c.width, c.height, c.depth, c.limit, c.texels);
        EXPECT_EQ(extent.width, c.fitWidth) << c.width << " x " << c.height << " x " << c.depth;
        EXPECT_EQ(extent.height, c.fitHeight) << c.width << " x " << c.height << " x " << c.depth;
        EXPECT_EQ(extent.depth, c.fitDepth) << c.width << " x " << c.height << " x " << c.depth;
    }
}

// The reduction read a slice at a time holds the averages of the one over
// the whole grid (up to the last bits of a sum taken in another order),
// for whole and fractional shares along every axis, reading each slice it
// needs and none it does not.
TEST(TextureFit, ReducingSliceBySliceGivesTheSameAverages)
{
    const int width = 13, height = 9, depth = 11;
    std::vector<float> values;
    for (int z = 0; z < depth; ++z)
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                values.push_back(float((x * 37 + y * 11 * y + z * z * 5 + x * y * z) % 97) / 97.0f);
    const TextureExtent extents[] = {{4, 9, 11}, {13, 3, 5}, {5, 4, 2}, {13, 9, 11}};
    for (const TextureExtent& extent : extents) {
        // Slices are read on every core, a shared one by two layers.
        std::vector<std::atomic<int>> reads(static_cast<size_t>(depth));
        const std::vector<float> bySlices = reduceVolumeBySlices(
            [&](int z, float* out) {
                reads[size_t(z)].fetch_add(1);
                std::copy(values.begin() + z * width * height, values.begin() + (z + 1) * width * height, out);
            },
            width, height, depth, extent);
        const std::vector<float> whole = reduceVolume(values.data(), width, height, depth, extent);
        ASSERT_EQ(bySlices.size(), whole.size());
        for (size_t i = 0; i < whole.size(); ++i)
            EXPECT_NEAR(bySlices[i], whole[i], 1e-6f) << extent.width << " x " << extent.height << " x " << extent.depth;
        for (int z = 0; z < depth; ++z)
            EXPECT_GE(reads[size_t(z)].load(), 1) << z;
        // Made a few layers at a time (as the texture is uploaded): the same
        // floats, bit for bit.
        const size_t plane = size_t(extent.width) * size_t(extent.height);
        for (int slab : {1, 2, 3}) {
            std::vector<float> layers(plane * size_t(extent.depth), -1.0f);
            for (int k = 0; k < extent.depth; k += slab)
                reduceLayersBySlices(
                    [&](int z, float* out) {
                        std::copy(values.begin() + z * width * height, values.begin() + (z + 1) * width * height, out);
                    },
                    width, height, depth, extent, k, std::min(extent.depth, k + slab), layers.data() + size_t(k) * plane);
            EXPECT_EQ(std::memcmp(layers.data(), bySlices.data(), layers.size() * sizeof(float)), 0) << slab;
        }
    }
}

// A row's texels many at a time are the sums a texel-by-texel loop takes,
// bit for bit, for texels of one, two and three shares (the short ones
// padded with weight 0) and rows whose length is no multiple of the lanes.
TEST(TextureFit, RowsOfTexelsAreTheSumsOfTheirShares)
{
    std::vector<float> row(101);
    for (size_t x = 0; x < row.size(); ++x)
        row[x] = float((x * 53) % 97) / 97.0f;
    for (int n : {1, 7, 16, 37}) {
        const int shares = 3;
        std::vector<int32_t> voxels(size_t(shares * n));
        std::vector<double> weights(size_t(shares * n));
        for (int i = 0; i < n; ++i)
            for (int s = 0; s < shares; ++s) {
                const bool real = s <= i % 3;
                voxels[size_t(s * n + i)] = (2 * i + s) % 101;
                weights[size_t(s * n + i)] = real ? 1.0 / (1.0 + (i % 3)) + 1e-3 * s : 0.0;
            }
        std::vector<double> reduced(size_t(n), -1.0);
        reduceRowByShares(row.data(), voxels.data(), weights.data(), shares, n, reduced.data());
        for (int i = 0; i < n; ++i) {
            double sum = 0.0;
            for (int s = 0; s <= i % 3; ++s)
                sum += weights[size_t(s * n + i)] * row[size_t(voxels[size_t(s * n + i)])];
            EXPECT_EQ(std::memcmp(&reduced[size_t(i)], &sum, sizeof sum), 0) << n << " " << i;
        }
    }
}

} // namespace
