#include "render/FastPath.h"

#include <algorithm>
#include <cmath>

#include "render/Shading.h"
#include "base/ThreadPool.h"

void findEmptyBricks(const BrickGrid& grid, const float* opacityTable, const float* gradientOpacityTable,
                     std::vector<unsigned char>& flags)
{
    const size_t count = grid.minimum.size();
    flags.assign(count, 0);
    for (int k = 0; k < transferTableSize; ++k)
        if (!std::isfinite(gradientOpacityTable[k]))
            return;
    // nonZero[k]: entries below k whose opacity is not exactly 0.
    int nonZero[transferTableSize + 1];
    nonZero[0] = 0;
    for (int k = 0; k < transferTableSize; ++k)
        nonZero[k + 1] = nonZero[k] + (opacityTable[k] != 0.0f ? 1 : 0);
    for (size_t b = 0; b < count; ++b) {
        const int low = std::max(0, tableIndex(grid.minimum[b]) - 1);
        const int high = std::min(transferTableSize - 1, tableIndex(grid.maximum[b]) + 1);
        flags[b] = nonZero[high + 1] - nonZero[low] == 0 ? 1 : 0;
    }
}

void findFlatBricks(const BrickGrid& grid, const float* magnitudes, int width, int height, int depth,
                    std::vector<unsigned char>& flags)
{
    const int n = BrickGrid::brickSize;
    flags.assign(grid.minimum.size(), 0);
    if (!magnitudes)
        return;
    unsigned char* out = flags.data();
    parallelFor(0, int64_t(grid.bricksY) * grid.bricksZ, 1, [&](int64_t rowBegin, int64_t rowEnd) {
        for (int64_t brickRow = rowBegin; brickRow < rowEnd; ++brickRow) {
            const int by = int(brickRow % grid.bricksY);
            const int bz = int(brickRow / grid.bricksY);
            for (int bx = 0; bx < grid.bricksX; ++bx) {
                // == 0 also fails for a magnitude that is not a number.
                bool flat = true;
                for (int z = bz * n; flat && z <= std::min(depth - 1, bz * n + n); ++z)
                    for (int y = by * n; flat && y <= std::min(height - 1, by * n + n); ++y) {
                        const float* row = magnitudes + size_t(width) * (size_t(y) + size_t(height) * size_t(z));
                        for (int x = bx * n; x <= std::min(width - 1, bx * n + n); ++x)
                            flat = flat && row[x] == 0.0f;
                    }
                out[grid.brickIndex(bx, by, bz)] = flat ? 1 : 0;
            }
        }
    });
}

void prepareFastPath(RayFrame& frame, FastPathCache& cache, const BrickGrid* volumeGrid)
{
    const RayVolume& v = frame.volume;
    if (cache.generation != v.generation || cache.values != v.values || cache.magnitudes != v.gradientMagnitudes ||
        cache.width != v.width || cache.height != v.height || cache.depth != v.depth) {
        cache.generation = v.generation;
        cache.values = v.values;
        cache.magnitudes = v.gradientMagnitudes;
        cache.width = v.width;
        cache.height = v.height;
        cache.depth = v.depth;
        cache.ownGrid = BrickGrid();
        cache.flatBricks.clear();
    }
    if (!v.values)
        return;
    const BrickGrid* grid = volumeGrid;
    if (!grid || grid->minimum.empty()) {
        if (cache.ownGrid.minimum.empty())
            cache.ownGrid = buildBrickGrid(v.values, v.width, v.height, v.depth);
        grid = &cache.ownGrid;
    }
    if (frame.tables.opacity && frame.tables.gradientOpacity) {
        bool inUnitRange = true;
        for (int k = 0; k < transferTableSize; ++k) {
            const float o = frame.tables.opacity[k], g = frame.tables.gradientOpacity[k];
            inUnitRange = inUnitRange && o >= 0.0f && o <= 1.0f && g >= 0.0f && g <= 1.0f;
        }
        frame.tablesInUnitRange = inUnitRange;
    }
    if (frame.tables.opacity && frame.tables.gradientOpacity && !grid->minimum.empty()) {
        // A volume that knows its flat bricks saves reading every magnitude.
        if (cache.flatBricks.size() != grid->minimum.size()) {
            if (grid->flat.size() == grid->minimum.size())
                cache.flatBricks = grid->flat;
            else
                findFlatBricks(*grid, v.gradientMagnitudes, v.width, v.height, v.depth, cache.flatBricks);
        }
        findEmptyBricks(*grid, frame.tables.opacity, frame.tables.gradientOpacity, cache.emptyBricks);
        for (size_t b = 0; b < cache.emptyBricks.size(); ++b)
            cache.emptyBricks[b] |= cache.emptyBricks[b] & cache.flatBricks[b] ? 2 : 0;
        frame.emptyBricks = cache.emptyBricks.data();
        frame.bricksX = grid->bricksX;
        frame.bricksY = grid->bricksY;
        frame.bricksZ = grid->bricksZ;
    }
}
