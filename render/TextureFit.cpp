/*
 * Shrinks a voxel grid to a size limit by area averaging, one axis at a time. For each axis longer
 * than its target a table of voxel weights is built, and every line of the grid along that axis is
 * summed through it. The output of one pass is the input of the next, so the grid and its sizes
 * change together.
 */
#include "render/TextureFit.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

TextureExtent fitTextureExtent(int width, int height, int depth, int limit)
{
    TextureExtent extent;
    extent.width = std::min(width, limit);
    extent.height = std::min(height, limit);
    extent.depth = std::min(depth, limit);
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
