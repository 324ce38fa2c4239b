#include "volume/BrickGrid.h"

#include <algorithm>

#include "render/ThreadPool.h"

BrickGrid buildBrickGrid(const float* values, int width, int height, int depth)
{
    BrickGrid grid;
    if (!values || width < 1 || height < 1 || depth < 1)
        return grid;
    const int n = BrickGrid::brickSize;
    grid.bricksX = (width + n - 1) / n;
    grid.bricksY = (height + n - 1) / n;
    grid.bricksZ = (depth + n - 1) / n;
    const size_t count = size_t(grid.bricksX) * size_t(grid.bricksY) * size_t(grid.bricksZ);
    grid.minimum.assign(count, 0.0f);
    grid.maximum.assign(count, 0.0f);
    // Each row of bricks along x is one chunk of work and writes only its own
    // bricks; min and max are exact, so any thread order gives the same grid.
    parallelFor(0, int64_t(grid.bricksY) * grid.bricksZ, 1, [&](int64_t rowBegin, int64_t rowEnd) {
        for (int64_t brickRow = rowBegin; brickRow < rowEnd; ++brickRow) {
            const int by = int(brickRow % grid.bricksY);
            const int bz = int(brickRow / grid.bricksY);
            for (int bx = 0; bx < grid.bricksX; ++bx) {
                const int x1 = std::min(width - 1, bx * n + n);
                const int y1 = std::min(height - 1, by * n + n);
                const int z1 = std::min(depth - 1, bz * n + n);
                float lo = values[size_t(bx * n) + size_t(width) * (size_t(by * n) + size_t(height) * size_t(bz * n))];
                float hi = lo;
                for (int z = bz * n; z <= z1; ++z)
                    for (int y = by * n; y <= y1; ++y) {
                        const float* row = values + size_t(width) * (size_t(y) + size_t(height) * size_t(z));
                        for (int x = bx * n; x <= x1; ++x) {
                            lo = std::min(lo, row[x]);
                            hi = std::max(hi, row[x]);
                        }
                    }
                const int b = grid.brickIndex(bx, by, bz);
                grid.minimum[size_t(b)] = lo;
                grid.maximum[size_t(b)] = hi;
            }
        }
    });
    return grid;
}
