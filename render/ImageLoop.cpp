#include "render/ImageLoop.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <vector>

#include "render/Refinement.h"
#include "render/ThreadPool.h"

namespace {

// The default path's rays: colour bytes of the box passes, with reuse of
// equal neighbours.
struct ByteRays {
    const unsigned char* entry;
    const unsigned char* exit;
    static const bool reusesNeighbours = true;

    bool covered(int pixel) const { return entry[pixel * 4 + 3] != 0; }
    RaySegment segment(const RayFrame& frame, int pixel, int, int) const
    {
        return raySegmentFromBytes(frame, entry + pixel * 4, exit + pixel * 3);
    }
    // Whether the covered pixel can take the colour of its neighbour: the
    // six position bytes are equal and the neighbour is covered too. A
    // background neighbour holds black, not the colour of a ray; a covered
    // pixel whose bytes happen to be all 0 (a ray that enters and leaves at
    // the grid's corner) must not copy it, or its colour would depend on
    // whether the pixel itself is a block origin of an earlier refinement
    // level (where it casts its own ray) or is reached only at block size 1.
    bool sameRay(int pixel, int neighbour) const
    {
        const unsigned char* e = entry + pixel * 4;
        const unsigned char* en = entry + neighbour * 4;
        const unsigned char* x = exit + pixel * 3;
        const unsigned char* xn = exit + neighbour * 3;
        return e[0] == en[0] && e[1] == en[1] && e[2] == en[2] && x[0] == xn[0] && x[1] == xn[1] &&
               x[2] == xn[2] && en[3] != 0;
    }
};

// The precise path's rays: float points, coverage bytes, a per-pixel offset
// of the first sample, never a reused neighbour.
struct PointRays {
    const float* entry;
    const float* exit;
    const unsigned char* coverage;
    static const bool reusesNeighbours = false;

    bool covered(int pixel) const { return coverage[pixel] != 0; }
    RaySegment segment(const RayFrame&, int pixel, int x, int y) const
    {
        return raySegmentFromPoints(entry + 3 * pixel, exit + 3 * pixel, pixelSampleOffset(x, y));
    }
    bool sameRay(int, int) const { return false; }
};

void fillBlock(unsigned char* image, int width, int x, int y, int blockWidth, int blockHeight, RayColor color)
{
    for (int row = y; row < y + blockHeight; ++row) {
        unsigned char* p = image + (row * width + x) * 3;
        for (int column = 0; column < blockWidth; ++column, p += 3) {
            p[0] = color.r;
            p[1] = color.g;
            p[2] = color.b;
        }
    }
}

// The block sizes of the levels: the whole image first with refinement,
// then each level divided by nextBlockSize; a single level of 1 without.
struct Levels {
    int blockWidth = 1, blockHeight = 1, count = 1;
    Levels(int width, int height, bool progressiveRefinement)
    {
        if (progressiveRefinement) {
            blockWidth = width;
            blockHeight = height;
            count = std::max(refinementLevelCount(width), refinementLevelCount(height));
        }
    }
};

// The reference loop: one thread, raster order, every row reported.
template <typename Rays>
ImageLoopStats referenceLoop(const RayFrame& frame, RayCastFunction cast, const Rays& rays, unsigned char* image,
                             int width, int height, bool progressiveRefinement, const ImageLoopObserver& observer)
{
    ImageLoopStats stats;
    const Levels levels(width, height, progressiveRefinement);
    int blockWidth = levels.blockWidth, blockHeight = levels.blockHeight;
    const int levelCount = levels.count;
    stats.levelCount = levelCount;
    // 0 stands for "none": the first level has no previous grid.
    int previousBlockWidth = 0, previousBlockHeight = 0;
    const RayColor black = {0, 0, 0};

    for (int level = 1; level <= levelCount; ++level) {
        for (int y = 0; y < height; y += blockHeight) {
            bool rowDrawn = false;
            if (observer.rowStarting)
                observer.rowStarting(observer.context, level, levelCount, y);
            for (int x = 0; x < width; x += blockWidth) {
                if (previousBlockWidth > 0 && previousBlockHeight > 0 && x % previousBlockWidth == 0 &&
                    y % previousBlockHeight == 0)
                    continue;
                const int pixel = y * width + x;
                if (!rays.covered(pixel)) {
                    fillBlock(image, width, x, y, blockWidth, blockHeight, black);
                    continue;
                }
                if (Rays::reusesNeighbours) {
                    // The neighbours read here were computed in this frame:
                    // at block size 1 every position left of and below this
                    // one is a block origin of this or an earlier level.
                    if (x > 0 && blockWidth == 1 && rays.sameRay(pixel, pixel - 1)) {
                        std::memcpy(image + pixel * 3, image + (pixel - 1) * 3, 3);
                        continue;
                    }
                    if (y > 0 && blockHeight == 1 && rays.sameRay(pixel, pixel - width)) {
                        std::memcpy(image + pixel * 3, image + (pixel - width) * 3, 3);
                        continue;
                    }
                }
                const RayColor color = cast(frame, rays.segment(frame, pixel, x, y), stats.rays);
                ++stats.raysCast;
                fillBlock(image, width, x, y, blockWidth, blockHeight, color);
                rowDrawn = true;
            }
            if (rowDrawn) {
                ++stats.rowsCast;
                if (observer.rowCast)
                    observer.rowCast(observer.context);
            }
        }
        previousBlockWidth = blockWidth;
        previousBlockHeight = blockHeight;
        blockWidth = nextBlockSize(blockWidth);
        blockHeight = nextBlockSize(blockHeight);
    }
    return stats;
}

// Marks of the fast loop's copy pass.
const unsigned char copyNone = 0, copyLeft = 1, copyBelow = 2;

// The fast loop: a level's rows in batches over every thread, copies of
// neighbours filled in raster order once the level's rays are in.
template <typename Rays>
ImageLoopStats fastLoop(const RayFrame& frame, RayCastFunction cast, const Rays& rays, unsigned char* image,
                        int width, int height, bool progressiveRefinement, const ImageLoopObserver& observer)
{
    ImageLoopStats stats;
    const Levels levels(width, height, progressiveRefinement);
    int blockWidth = levels.blockWidth, blockHeight = levels.blockHeight;
    const int levelCount = levels.count;
    stats.levelCount = levelCount;
    int previousBlockWidth = 0, previousBlockHeight = 0;
    const RayColor black = {0, 0, 0};
    if (width < 1 || height < 1)
        return stats;

    // Per pixel: which neighbour it copies (byte path). Per row of a level:
    // whether it cast, and whether it holds a copy.
    std::vector<unsigned char> copies(Rays::reusesNeighbours ? size_t(width) * size_t(height) : 0, copyNone);
    std::vector<unsigned char> rowCasts(size_t(height), 0);
    std::vector<unsigned char> rowCopies(size_t(height), 0);
    std::atomic<long long> raysCast{0};
    std::atomic<unsigned long long> samples{0}, skipped{0}, stoppedEarly{0};

    for (int level = 1; level <= levelCount; ++level) {
        const int rowCount = (height + blockHeight - 1) / blockHeight;
        std::fill(rowCasts.begin(), rowCasts.begin() + rowCount, 0);
        std::fill(rowCopies.begin(), rowCopies.begin() + rowCount, 0);
        const int bw = blockWidth, bh = blockHeight, pbw = previousBlockWidth, pbh = previousBlockHeight;

        auto castRows = [&](int64_t rowBegin, int64_t rowEnd) {
            RayCounters counters;
            long long cast_ = 0;
            for (int64_t r = rowBegin; r < rowEnd; ++r) {
                const int y = int(r) * bh;
                bool rowCast = false, rowCopy = false;
                for (int x = 0; x < width; x += bw) {
                    if (pbw > 0 && pbh > 0 && x % pbw == 0 && y % pbh == 0)
                        continue;
                    const int pixel = y * width + x;
                    if (!rays.covered(pixel)) {
                        fillBlock(image, width, x, y, bw, bh, black);
                        continue;
                    }
                    if (Rays::reusesNeighbours) {
                        if (x > 0 && bw == 1 && rays.sameRay(pixel, pixel - 1)) {
                            copies[size_t(pixel)] = copyLeft;
                            rowCopy = true;
                            continue;
                        }
                        if (y > 0 && bh == 1 && rays.sameRay(pixel, pixel - width)) {
                            copies[size_t(pixel)] = copyBelow;
                            rowCopy = true;
                            continue;
                        }
                    }
                    const RayColor color = cast(frame, rays.segment(frame, pixel, x, y), counters);
                    ++cast_;
                    fillBlock(image, width, x, y, bw, bh, color);
                    rowCast = true;
                }
                rowCasts[size_t(r)] = rowCast ? 1 : 0;
                rowCopies[size_t(r)] = rowCopy ? 1 : 0;
            }
            raysCast.fetch_add(cast_, std::memory_order_relaxed);
            samples.fetch_add(counters.samples, std::memory_order_relaxed);
            skipped.fetch_add(counters.skipped, std::memory_order_relaxed);
            stoppedEarly.fetch_add(counters.stoppedEarly, std::memory_order_relaxed);
        };

        // Batches of a sixteenth of the level's rows (at least a few per
        // thread), so the observer can show the image growing.
        const int batch = std::max(std::max(1, 2 * threadCount()), (rowCount + 15) / 16);
        for (int first = 0; first < rowCount; first += batch) {
            const int last = std::min(rowCount, first + batch);
            if (observer.rowStarting)
                observer.rowStarting(observer.context, level, levelCount, first * bh);
            parallelFor(first, last, 1, castRows);
            bool anyCast = false;
            for (int r = first; r < last; ++r)
                if (rowCasts[size_t(r)]) {
                    ++stats.rowsCast;
                    anyCast = true;
                }
            if (anyCast && observer.rowCast)
                observer.rowCast(observer.context);
        }

        // Copies in raster order: each reads a neighbour that is final, a
        // ray of this level, a background fill, an earlier level's pixel or
        // a copy filled just before it.
        if (Rays::reusesNeighbours) {
            for (int r = 0; r < rowCount; ++r) {
                if (!rowCopies[size_t(r)])
                    continue;
                const int y = r * bh;
                for (int x = 0; x < width; x += bw) {
                    const int pixel = y * width + x;
                    const unsigned char mark = copies[size_t(pixel)];
                    if (mark == copyNone)
                        continue;
                    const int from = mark == copyLeft ? pixel - 1 : pixel - width;
                    std::memcpy(image + pixel * 3, image + from * 3, 3);
                    copies[size_t(pixel)] = copyNone;
                }
            }
        }

        previousBlockWidth = blockWidth;
        previousBlockHeight = blockHeight;
        blockWidth = nextBlockSize(blockWidth);
        blockHeight = nextBlockSize(blockHeight);
    }
    stats.raysCast = raysCast.load();
    stats.rays.samples = samples.load();
    stats.rays.skipped = skipped.load();
    stats.rays.stoppedEarly = stoppedEarly.load();
    return stats;
}

} // namespace

ImageLoopStats runImageLoop(const RayFrame& frame, RayCastFunction cast, const unsigned char* entryBuffer,
                            const unsigned char* exitBuffer, unsigned char* image, int width, int height,
                            bool progressiveRefinement, const ImageLoopObserver& observer)
{
    const ByteRays rays = {entryBuffer, exitBuffer};
    return referenceLoop(frame, cast, rays, image, width, height, progressiveRefinement, observer);
}

ImageLoopStats runFastImageLoop(const RayFrame& frame, RayCastFunction cast, const unsigned char* entryBuffer,
                                const unsigned char* exitBuffer, unsigned char* image, int width, int height,
                                bool progressiveRefinement, const ImageLoopObserver& observer)
{
    const ByteRays rays = {entryBuffer, exitBuffer};
    return fastLoop(frame, cast, rays, image, width, height, progressiveRefinement, observer);
}

ImageLoopStats runPreciseImageLoop(const RayFrame& frame, RayCastFunction cast, const float* entryPoints,
                                   const float* exitPoints, const unsigned char* coverage, unsigned char* image,
                                   int width, int height, bool progressiveRefinement,
                                   const ImageLoopObserver& observer)
{
    const PointRays rays = {entryPoints, exitPoints, coverage};
    return referenceLoop(frame, cast, rays, image, width, height, progressiveRefinement, observer);
}

ImageLoopStats runFastPreciseImageLoop(const RayFrame& frame, RayCastFunction cast, const float* entryPoints,
                                       const float* exitPoints, const unsigned char* coverage, unsigned char* image,
                                       int width, int height, bool progressiveRefinement,
                                       const ImageLoopObserver& observer)
{
    const PointRays rays = {entryPoints, exitPoints, coverage};
    return fastLoop(frame, cast, rays, image, width, height, progressiveRefinement, observer);
}

int rowPercent(int y, int height)
{
    if (height <= 1)
        return 100;
    return int(y * 100.0 / double(height - 1));
}

std::string progressLine(bool progressiveRefinement, int level, int levelCount, int y, int height)
{
    char line[96];
    if (progressiveRefinement)
        std::snprintf(line, sizeof line, "\rProg. Refinement Step %d / %d (%d%%, Row: %d)     ", level, levelCount,
                      rowPercent(y, height), y);
    else
        std::snprintf(line, sizeof line, "\r%d%% (Row: %d)     ", rowPercent(y, height), y);
    return line;
}
