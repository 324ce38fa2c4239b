/*
 * Averages blocks of a 16-bit scan into a smaller grid and derives float values and gradient
 * magnitudes from the means. The steps depend on order: sizeReducedGrid fixes the factor and
 * dimensions, reduceSlices fills the samples slice by slice, and finishReducedGrid looks them up
 * in valueOf, so a slice not yet reduced by then counts as sample 0. The voxel bound behind
 * reducedCopyFactor is one setting shared by all callers.
 */
#include "volume/ReducedCopy.h"

#include <algorithm>
#include <cmath>

#include "base/ThreadPool.h"

namespace {

uint64_t reducedCopyBound = defaultReducedCopyVoxels;

} // namespace

uint64_t reducedCopyVoxels() { return reducedCopyBound; }

void setReducedCopyVoxels(uint64_t voxels) { reducedCopyBound = voxels == 0 ? defaultReducedCopyVoxels : voxels; }

int reducedCopyFactor(int width, int height, int depth)
{
    // With the default bound of 2^28, a 2048 x 2048 x 1024 grid (2^32 voxels) shrinks to 2^29 at
    // factor 2 and 2^26 at factor 4, so 4 is returned. The doubling also stops at 1024, whatever
    // the count is then.
    int factor = 1;
    auto voxels = [&](int f) {
        return uint64_t((width + f - 1) / f) * uint64_t((height + f - 1) / f) * uint64_t((depth + f - 1) / f);
    };
    while (voxels(factor) > reducedCopyBound && factor < 1024)
        factor *= 2;
    return factor;
}

// Sizes round up so that a partial last block gets a voxel: width 10 at factor 4 gives 3, the last
// covering x = 8 and 9.
ReducedGrid sizeReducedGrid(int width, int height, int depth, int factor)
{
    ReducedGrid grid;
    grid.factor = std::max(1, factor);
    const int f = grid.factor;
    grid.width = (width + f - 1) / f;
    grid.height = (height + f - 1) / f;
    grid.depth = (depth + f - 1) / f;
    grid.samples.assign(size_t(grid.width) * size_t(grid.height) * size_t(grid.depth), 0);
    return grid;
}

void reduceSlices(ReducedGrid& grid, const uint16_t* samples, int width, int height, int depth, int firstSlice,
                  int lastSlice)
{
    const int f = grid.factor;
    const size_t row = size_t(width), slice = size_t(width) * size_t(height);
    // One slice of the copy per chunk: its sums in integers, exact in any
    // order.
    parallelFor(std::max(0, firstSlice), std::min(grid.depth, lastSlice), 1, [&](int64_t first, int64_t last) {
        // Sums need 64 bits: a block of 1024^3 samples of 4095 passes 2^32. Each chunk has its own
        // buffer, cleared for every slice.
        std::vector<uint64_t> sums(size_t(grid.width) * size_t(grid.height));
        for (int64_t rz = first; rz < last; ++rz) {
            std::fill(sums.begin(), sums.end(), 0);
            const int z0 = int(rz) * f, z1 = std::min(depth, z0 + f);
            for (int z = z0; z < z1; ++z)
                for (int y = 0; y < height; ++y) {
                    const uint16_t* in = samples + size_t(z) * slice + size_t(y) * row;
                    uint64_t* out = sums.data() + size_t(y / f) * size_t(grid.width);
                    for (int x = 0; x < width; ++x)
                        out[x / f] += in[x] > 4095 ? 4095u : in[x];
                }
            uint16_t* out = grid.samples.data() + size_t(rz) * size_t(grid.width) * size_t(grid.height);
            const uint64_t dz = uint64_t(z1 - z0);
            for (int ry = 0; ry < grid.height; ++ry) {
                const uint64_t dy = uint64_t(std::min(height, (ry + 1) * f) - ry * f);
                for (int rx = 0; rx < grid.width; ++rx) {
                    // Blocks at the far edge are cut, so the divisor is counted: for width 10 and
                    // factor 4, rx = 2 gives 10 - 8 = 2.
                    const uint64_t dx = uint64_t(std::min(width, (rx + 1) * f) - rx * f);
                    const uint64_t count = dx * dy * dz;
                    const size_t i = size_t(ry) * size_t(grid.width) + size_t(rx);
                    // Half the count added first rounds to nearest, halves up: a sum of 7 over 2
                    // voxels gives 4.
                    out[i] = uint16_t((sums[i] + count / 2) / count);
                }
            }
        }
    });
}

void finishReducedGrid(ReducedGrid& grid, const float* valueOf)
{
    const int f = grid.factor;
    const size_t n = grid.samples.size();
    grid.values.resize(n);
    grid.magnitudes.assign(n, 0.0f);
    for (size_t i = 0; i < n; ++i)
        grid.values[i] = valueOf[grid.samples[i]];
    const int w = grid.width, h = grid.height, d = grid.depth;
    const size_t dy = size_t(w), dz = size_t(w) * size_t(h);
    const float perVoxel = 1.0f / float(f);
    // With fewer than three slices the range is empty and the magnitudes stay 0.
    parallelFor(1, std::max(1, d - 1), 1, [&](int64_t first, int64_t last) {
        for (int64_t z = first; z < last; ++z)
            for (int y = 1; y < h - 1; ++y)
                for (int x = 1; x < w - 1; ++x) {
                    const size_t i = size_t(x) + dy * size_t(y) + dz * size_t(z);
                    const float* v = grid.values.data();
                    const float gx = (v[i - 1] - v[i + 1]) / 2.0f, gy = (v[i - dy] - v[i + dy]) / 2.0f;
                    const float gz = (v[i - dz] - v[i + dz]) / 2.0f;
                    // Neighbouring coarse voxels lie factor full voxels apart: a gradient of 0.4
                    // at factor 4 becomes 0.1.
                    grid.magnitudes[i] = std::sqrt(gx * gx + gy * gy + gz * gz) * perVoxel;
                }
    });
}

ReducedGrid reduceSamples(const uint16_t* samples, int width, int height, int depth, int factor,
                          const float* valueOf)
{
    ReducedGrid grid = sizeReducedGrid(width, height, depth, factor);
    reduceSlices(grid, samples, width, height, depth, 0, grid.depth);
    finishReducedGrid(grid, valueOf);
    return grid;
}
