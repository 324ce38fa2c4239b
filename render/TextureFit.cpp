#include "render/TextureFit.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "base/ThreadPool.h"
#include "render/TextureRows.h"

TextureExtent fitTextureExtent(int width, int height, int depth, int limit, uint64_t maxTexels)
{
    TextureExtent extent;
    extent.width = std::min(width, limit);
    extent.height = std::min(height, limit);
    extent.depth = std::min(depth, limit);
    int* axes[3] = {&extent.width, &extent.height, &extent.depth};
    while (uint64_t(extent.width) * uint64_t(extent.height) * uint64_t(extent.depth) > maxTexels) {
        int* longest = *std::max_element(axes, axes + 3, [](const int* a, const int* b) { return *a < *b; });
        if (*longest <= 1)
            break;
        *longest = (*longest + 1) / 2;
    }
    return extent;
}

namespace {

struct Share {
    int voxel;
    double weight;
};

// For each of n texels along an axis of size voxels, the voxels it covers and
// their weights (summing to 1).
std::vector<std::vector<Share>> axisShares(int size, int n)
{
    std::vector<std::vector<Share>> shares(static_cast<size_t>(n));
    const double step = double(size) / double(n);
    for (int i = 0; i < n; ++i) {
        const double start = i * step;
        const double end = (i + 1) * step;
        // With 5 voxels on 2 texels the step is 2.5: texel 0 takes voxels 0 and 1 whole and half
        // of voxel 2, giving weights 0.4, 0.4 and 0.2. The test against size keeps a rounded-up
        // end from reaching past the last voxel.
        for (int k = int(std::floor(start)); k < size && k < end; ++k) {
            const double overlap = std::min(end, k + 1.0) - std::max(start, double(k));
            if (overlap > 0.0)
                shares[size_t(i)].push_back({k, overlap / step});
        }
    }
    return shares;
}

// Reduces one axis (0 x, 1 y, 2 z) of a grid of sizes to n texels.
std::vector<float> reduceAxis(const float* in, int sizes[3], int axis, int n)
{
    const std::vector<std::vector<Share>> shares = axisShares(sizes[axis], n);
    int outSizes[3] = {sizes[0], sizes[1], sizes[2]};
    outSizes[axis] = n;
    const size_t count = size_t(outSizes[0]) * size_t(outSizes[1]) * size_t(outSizes[2]);
    std::vector<float> out(count);
    const size_t strides[3] = {1, size_t(sizes[0]), size_t(sizes[0]) * size_t(sizes[1])};
    const size_t outStrides[3] = {1, size_t(outSizes[0]), size_t(outSizes[0]) * size_t(outSizes[1])};
    for (int z = 0; z < outSizes[2]; ++z) {
        for (int y = 0; y < outSizes[1]; ++y) {
            for (int x = 0; x < outSizes[0]; ++x) {
                int at[3] = {x, y, z};
                const int i = at[axis];
                // With its own coordinate zeroed, base is the first voxel of the input line that
                // runs through this texel.
                at[axis] = 0;
                const size_t base = size_t(at[0]) * strides[0] + size_t(at[1]) * strides[1] + size_t(at[2]) * strides[2];
                double sum = 0.0;
                for (const Share& share : shares[size_t(i)])
                    sum += share.weight * in[base + size_t(share.voxel) * strides[axis]];
                out[size_t(x) * outStrides[0] + size_t(y) * outStrides[1] + size_t(z) * outStrides[2]] = float(sum);
            }
        }
    }
    // The caller's sizes must follow the grid, since the next pass derives its strides from them.
    sizes[axis] = n;
    return out;
}

} // namespace

std::vector<float> reduceVolume(const float* values, int width, int height, int depth, const TextureExtent& extent)
{
    int sizes[3] = {width, height, depth};
    const int targets[3] = {extent.width, extent.height, extent.depth};
    // The strongest reduction first keeps the intermediate grids small; the
    // volume itself is read, never copied whole.
    int order[3] = {0, 1, 2};
    std::sort(order, order + 3, [&](int a, int b) { return double(targets[a]) / sizes[a] < double(targets[b]) / sizes[b]; });
    std::vector<float> grid;
    const float* source = values;
    for (int axis : order) {
        if (sizes[axis] == targets[axis])
            continue;
        // The old grid is read until the call returns and replaced only then, so source has to be
        // set anew after each pass.
        grid = reduceAxis(source, sizes, axis, targets[axis]);
        source = grid.data();
    }
    // No pass ran, so the result is a plain copy.
    if (source == values)
        grid.assign(values, values + size_t(width) * size_t(height) * size_t(depth));
    return grid;
}

namespace {

// An axis' shares as tables of shares x texels (share s of texel i at
// s * texels + i), padded with weight 0 (render/TextureRows.h).
struct ShareTables {
    int shares = 0;
    std::vector<int32_t> voxel;
    std::vector<double> weight;

    explicit ShareTables(const std::vector<std::vector<Share>>& texels)
    {
        for (const std::vector<Share>& texel : texels)
            shares = std::max(shares, int(texel.size()));
        const size_t n = texels.size();
        voxel.assign(size_t(shares) * n, 0);
        weight.assign(size_t(shares) * n, 0.0);
        for (size_t i = 0; i < n; ++i)
            for (size_t s = 0; s < size_t(shares); ++s) {
                const bool real = s < texels[i].size();
                voxel[s * n + i] = texels[i][real ? s : 0].voxel;
                weight[s * n + i] = real ? texels[i][s].weight : 0.0;
            }
    }
};

} // namespace

std::vector<float> reduceVolumeBySlices(const std::function<void(int z, float* out)>& readSlice, int width, int height,
                                        int depth, const TextureExtent& extent)
{
    std::vector<float> out(size_t(extent.width) * size_t(extent.height) * size_t(extent.depth));
    reduceLayersBySlices(readSlice, width, height, depth, extent, 0, extent.depth, out.data());
    return out;
}

void reduceLayersBySlices(const std::function<void(int z, float* out)>& readSlice, int width, int height, int depth,
                          const TextureExtent& extent, int firstLayer, int lastLayer, float* out)
{
    const ShareTables xs(axisShares(width, extent.width));
    const std::vector<std::vector<Share>> ys = axisShares(height, extent.height);
    const std::vector<std::vector<Share>> zs = axisShares(depth, extent.depth);
    const size_t plane = size_t(extent.width) * size_t(extent.height);
    // Layers on every core, each from the slices it covers (a slice that
    // two layers share is read for each); every texel is the same sum in
    // the same order whichever thread makes it.
    parallelFor(firstLayer, lastLayer, 1, [&](int64_t first, int64_t last) {
        std::vector<double> sums(plane);
        std::vector<float> slice(size_t(width) * size_t(height));
        std::vector<double> rowsReduced(size_t(extent.width) * size_t(height));
        for (int64_t k = first; k < last; ++k) {
            std::fill(sums.begin(), sums.end(), 0.0);
            for (const Share& layer : zs[size_t(k)]) {
                readSlice(layer.voxel, slice.data());
                for (int y = 0; y < height; ++y) {
                    const float* row = slice.data() + size_t(y) * size_t(width);
                    reduceRowByShares(row, xs.voxel.data(), xs.weight.data(), xs.shares, extent.width,
                                      rowsReduced.data() + size_t(y) * size_t(extent.width));
                }
                for (int j = 0; j < extent.height; ++j)
                    for (const Share& share : ys[size_t(j)]) {
                        const double w = share.weight * layer.weight;
                        const double* row = rowsReduced.data() + size_t(share.voxel) * size_t(extent.width);
                        double* texels = sums.data() + size_t(j) * size_t(extent.width);
                        for (int i = 0; i < extent.width; ++i)
                            texels[i] += w * row[i];
                    }
            }
            std::copy(sums.begin(), sums.end(), out + ptrdiff_t(size_t(k - firstLayer) * plane));
        }
    });
}
