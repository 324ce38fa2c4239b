#include "render/FastPath.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>

#include <algorithm>
#include <cmath>

#include "render/Shading.h"
#include "base/ThreadPool.h"

void findEmptyBricks(const BrickGrid& grid, const float* opacityTable, const float* gradientOpacityTable,
                     std::vector<unsigned char>& flags)
{
    const size_t count = grid.minimum.size();
    flags.assign(count, 0);
    for (int k = 0; k < 1024; ++k)
        if (!std::isfinite(gradientOpacityTable[k]))
            return;
    // nonZero[k]: entries below k whose opacity is not exactly 0.
    int nonZero[1025];
    nonZero[0] = 0;
    for (int k = 0; k < 1024; ++k)
        nonZero[k + 1] = nonZero[k] + (opacityTable[k] != 0.0f ? 1 : 0);
    for (size_t b = 0; b < count; ++b) {
        const int low = std::max(0, tableIndex(grid.minimum[b]) - 1);
        const int high = std::min(1023, tableIndex(grid.maximum[b]) + 1);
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

size_t gradientVolumeLimit()
{
    const size_t oneGiB = size_t(1) << 30;
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGE_SIZE);
    if (pages <= 0 || pageSize <= 0)
        return oneGiB / 4;
    return std::min(oneGiB, size_t(pages) / 8 * size_t(pageSize));
}

LargeFloatArray::LargeFloatArray(LargeFloatArray&& other) noexcept : data_(other.data_), size_(other.size_)
{
    other.data_ = nullptr;
    other.size_ = 0;
}

LargeFloatArray& LargeFloatArray::operator=(LargeFloatArray&& other) noexcept
{
    if (this != &other) {
        release();
        data_ = other.data_;
        size_ = other.size_;
        other.data_ = nullptr;
        other.size_ = 0;
    }
    return *this;
}

LargeFloatArray::~LargeFloatArray() { release(); }

bool LargeFloatArray::allocate(size_t count)
{
    release();
    if (count == 0)
        return true;
    // Whole huge pages, aligned to them, advised before the first write so
    // that the first touch of each already takes a huge page.
    const size_t hugePage = size_t(2) << 20;
    const size_t bytes = (count * sizeof(float) + hugePage - 1) / hugePage * hugePage;
    void* memory = std::aligned_alloc(hugePage, bytes);
    if (!memory)
        return false;
    madvise(memory, bytes, MADV_HUGEPAGE);
    data_ = static_cast<float*>(memory);
    size_ = count;
    return true;
}

void LargeFloatArray::release()
{
    std::free(data_);
    data_ = nullptr;
    size_ = 0;
}

void buildGradientVolume(const RayVolume& volume, std::vector<float>& vectors)
{
    vectors.resize(size_t(volume.width) * size_t(volume.height) * size_t(volume.depth) * 3);
    buildGradientVolume(volume, vectors.data());
}

void buildGradientVolume(const RayVolume& volume, float* out)
{
    const int width = volume.width, height = volume.height, depth = volume.depth;
    parallelFor(0, int64_t(height) * depth, 16, [&](int64_t begin, int64_t end) {
        for (int64_t row = begin; row < end; ++row) {
            const int y = int(row % height);
            const int z = int(row / height);
            float* p = out + size_t(row) * size_t(width) * 3;
            for (int x = 0; x < width; ++x, p += 3)
                gradientVectorAt(volume, x, y, z, p);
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
        cache.gradientVectors.release();
        cache.gradientsTried = false;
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
        for (int k = 0; k < 1024; ++k) {
            const float o = frame.tables.opacity[k], g = frame.tables.gradientOpacity[k];
            inUnitRange = inUnitRange && o >= 0.0f && o <= 1.0f && g >= 0.0f && g <= 1.0f;
        }
        frame.tablesInUnitRange = inUnitRange;
    }
    if (frame.tables.opacity && frame.tables.gradientOpacity && !grid->minimum.empty()) {
        if (cache.flatBricks.size() != grid->minimum.size())
            findFlatBricks(*grid, v.gradientMagnitudes, v.width, v.height, v.depth, cache.flatBricks);
        findEmptyBricks(*grid, frame.tables.opacity, frame.tables.gradientOpacity, cache.emptyBricks);
        for (size_t b = 0; b < cache.emptyBricks.size(); ++b)
            cache.emptyBricks[b] |= cache.emptyBricks[b] & cache.flatBricks[b] ? 2 : 0;
        frame.emptyBricks = cache.emptyBricks.data();
        frame.bricksX = grid->bricksX;
        frame.bricksY = grid->bricksY;
        frame.bricksZ = grid->bricksZ;
    }
    const size_t voxels = size_t(v.width) * size_t(v.height) * size_t(v.depth);
    const bool lit = frame.options.preshading && frame.options.lighting;
    if (lit && !cache.gradientsTried) {
        cache.gradientsTried = true;
        const size_t bytes = voxels * 3 * sizeof(float);
        if (bytes <= gradientVolumeLimit() && cache.gradientVectors.allocate(voxels * 3))
            buildGradientVolume(v, cache.gradientVectors.data());
    }
    if (lit && !cache.gradientVectors.empty())
        frame.gradientVectors = cache.gradientVectors.data();
}
