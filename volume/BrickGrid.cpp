#include "volume/BrickGrid.h"

#include <algorithm>
#include <vector>

#include "base/ThreadPool.h"

namespace {

// The grid over elements of type T, each brick's smallest and largest
// element passed through range(lo, hi, minimum, maximum).
// Fills layers [layerBegin, layerEnd) of bricks along z of a sized grid.
template <class T, class Range>
void fillLayers(BrickGrid& grid, const T* values, int width, int height, int depth, size_t valuesHeld, int layerBegin,
                int layerEnd, Range range)
{
    const int n = BrickGrid::brickSize;
    layerBegin = std::max(0, layerBegin);
    layerEnd = std::min(grid.bricksZ, layerEnd);
    if (!values || layerBegin >= layerEnd)
        return;
    // Each row of bricks along x is one chunk of work and writes only its own
    // bricks; min and max are exact, so any thread order gives the same grid.
    parallelFor(int64_t(grid.bricksY) * layerBegin, int64_t(grid.bricksY) * layerEnd, 1, [&](int64_t rowBegin,
                                                                                             int64_t rowEnd) {
        // Per x, the range over the brick row's y and z span: element-wise
        // min and max over whole voxel rows, which the compiler vectorises,
        // instead of a short loop per brick and row.
        std::vector<T> low(static_cast<size_t>(width)), high(static_cast<size_t>(width));
        for (int64_t brickRow = rowBegin; brickRow < rowEnd; ++brickRow) {
            const int by = int(brickRow % grid.bricksY);
            const int bz = int(brickRow / grid.bricksY);
            const int y0 = by * n, y1 = std::min(height - 1, y0 + n);
            const int z0 = bz * n, z1 = std::min(depth - 1, z0 + n);
            const size_t first = size_t(width) * (size_t(y0) + size_t(height) * size_t(z0));
            // Every voxel of these bricks lies at first or later: all 0.
            if (first >= valuesHeld)
                continue;
            std::copy(values + first, values + first + width, low.begin());
            std::copy(values + first, values + first + width, high.begin());
            for (int z = z0; z <= z1; ++z)
                for (int y = (z == z0 ? y0 + 1 : y0); y <= y1; ++y) {
                    const T* row = values + size_t(width) * (size_t(y) + size_t(height) * size_t(z));
                    for (int x = 0; x < width; ++x) {
                        low[size_t(x)] = std::min(low[size_t(x)], row[x]);
                        high[size_t(x)] = std::max(high[size_t(x)], row[x]);
                    }
                }
            for (int bx = 0; bx < grid.bricksX; ++bx) {
                const int x0 = bx * n, x1 = std::min(width - 1, x0 + n);
                T lo = low[size_t(x0)], hi = high[size_t(x0)];
                for (int x = x0 + 1; x <= x1; ++x) {
                    lo = std::min(lo, low[size_t(x)]);
                    hi = std::max(hi, high[size_t(x)]);
                }
                const size_t b = size_t(grid.brickIndex(bx, by, bz));
                range(lo, hi, grid.minimum[b], grid.maximum[b]);
            }
        }
    });
}

template <class T, class Range>
BrickGrid buildGrid(const T* values, int width, int height, int depth, size_t valuesHeld, Range range)
{
    BrickGrid grid;
    if (!values)
        return grid;
    grid = sizeBrickGrid(width, height, depth);
    fillLayers(grid, values, width, height, depth, valuesHeld, 0, grid.bricksZ, range);
    return grid;
}

void sampleRange(const float* valueOf, uint16_t lo, uint16_t hi, float& minimum, float& maximum)
{
    minimum = valueOf[lo > 4095 ? 4095 : lo];
    maximum = valueOf[hi > 4095 ? 4095 : hi];
}

} // namespace

BrickGrid sizeBrickGrid(int width, int height, int depth)
{
    BrickGrid grid;
    if (width < 1 || height < 1 || depth < 1)
        return grid;
    const int n = BrickGrid::brickSize;
    grid.bricksX = (width + n - 1) / n;
    grid.bricksY = (height + n - 1) / n;
    grid.bricksZ = (depth + n - 1) / n;
    const size_t count = size_t(grid.bricksX) * size_t(grid.bricksY) * size_t(grid.bricksZ);
    grid.minimum.assign(count, 0.0f);
    grid.maximum.assign(count, 0.0f);
    return grid;
}

BrickGrid buildBrickGrid(const float* values, int width, int height, int depth, size_t valuesHeld)
{
    return buildGrid(values, width, height, depth, valuesHeld, [](float lo, float hi, float& minimum, float& maximum) {
        minimum = lo;
        maximum = hi;
    });
}

BrickGrid buildBrickGridFromSamples(const uint16_t* samples, int width, int height, int depth, const float* valueOf,
                                    size_t samplesHeld)
{
    return buildGrid(samples, width, height, depth, samplesHeld,
                     [valueOf](uint16_t lo, uint16_t hi, float& minimum, float& maximum) {
                         sampleRange(valueOf, lo, hi, minimum, maximum);
                     });
}

void fillBrickLayersFromSamples(BrickGrid& grid, const uint16_t* samples, int width, int height, int depth,
                                const float* valueOf, int layerBegin, int layerEnd)
{
    fillLayers(grid, samples, width, height, depth, SIZE_MAX, layerBegin, layerEnd,
               [valueOf](uint16_t lo, uint16_t hi, float& minimum, float& maximum) {
                   sampleRange(valueOf, lo, hi, minimum, maximum);
               });
}
