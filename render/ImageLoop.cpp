// The image loops (render/ImageLoop.h): the reference loop and the fast
// loop walk the same levels and decide each position alike.
//
// Sections:
//   rays       ByteRays (the box passes' bytes), PointRays (precise points)
//   image      LoopImage, fillBlock
//   levels     Levels, cancelRequested, levelsToRun, castInEarlierLevel
//   decision   PositionWork and positionWork, for both loops
//   reference  referenceLoop: one thread, raster order
//   fast       FastLoop: tiles on every thread, merged final levels, copies
//   entries    runImageLoop and its fast and precise forms, progressLine

#include "render/ImageLoop.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <vector>

#include "render/FastCast.h"
#include "render/MagnitudeFootprint.h"
#include "render/Refinement.h"
#include "base/ThreadPool.h"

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
    int pass;
    static const bool reusesNeighbours = false;

    bool covered(int pixel) const { return coverage[pixel] != 0; }
    RaySegment segment(const RayFrame&, int pixel, int x, int y) const
    {
        return raySegmentFromPoints(entry + 3 * pixel, exit + 3 * pixel, passSampleOffset(x, y, pass));
    }
    bool sameRay(int, int) const { return false; }
};

// The image and its alpha (null: none kept); a block is filled, or a
// neighbour copied, in both.
struct LoopImage {
    unsigned char* rgb;
    unsigned char* alpha;

    void copy(int pixel, int from) const
    {
        std::memcpy(rgb + pixel * 3, rgb + from * 3, 3);
        if (alpha)
            alpha[pixel] = alpha[from];
    }
};

void fillBlock(const LoopImage& image, int width, int x, int y, int blockWidth, int blockHeight, RayColor color)
{
    for (int row = y; row < y + blockHeight; ++row) {
        unsigned char* p = image.rgb + (row * width + x) * 3;
        for (int column = 0; column < blockWidth; ++column, p += 3) {
            p[0] = color.r;
            p[1] = color.g;
            p[2] = color.b;
        }
        if (image.alpha)
            std::memset(image.alpha + row * width + x, color.a, size_t(blockWidth));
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

// Whether the frame's owner asked the loop to stop.
inline bool cancelRequested(const ImageLoopObserver& observer)
{
    return observer.cancel != nullptr && observer.cancel->load(std::memory_order_relaxed);
}

// The levels a loop runs: all of them, or the first levelLimit.
inline int levelsToRun(int levelCount, const ImageLoopObserver& observer)
{
    return observer.levelLimit > 0 ? std::min(levelCount, observer.levelLimit) : levelCount;
}

// Whether the position (x, y) is a block origin of the previous level,
// whose colour is already in the image; a width of 0 stands for "no previous
// level".
inline bool castInEarlierLevel(int x, int y, int previousBlockWidth, int previousBlockHeight)
{
    return previousBlockWidth > 0 && previousBlockHeight > 0 && x % previousBlockWidth == 0 &&
           y % previousBlockHeight == 0;
}

// What a loop does at the block origin (x, y), pixel y * width + x, of a
// level: nothing (an earlier level cast it), a background block, a copy of
// the left or lower neighbour (byte path, at block size 1 along that side,
// where the neighbour's ray is the same), or a ray of its own. Written once
// for both loops, so the two decide alike.
enum class PositionWork { none, background, copyLeft, copyBelow, cast };

template <typename Rays>
inline PositionWork positionWork(const Rays& rays, int x, int y, int width, int blockWidth, int blockHeight,
                                 int previousBlockWidth, int previousBlockHeight)
{
    if (castInEarlierLevel(x, y, previousBlockWidth, previousBlockHeight))
        return PositionWork::none;
    const int pixel = y * width + x;
    if (!rays.covered(pixel))
        return PositionWork::background;
    if (Rays::reusesNeighbours) {
        // The neighbours read were computed in this frame: at block size 1
        // every position left of and below this one is a block origin of
        // this or an earlier level.
        if (x > 0 && blockWidth == 1 && rays.sameRay(pixel, pixel - 1))
            return PositionWork::copyLeft;
        if (y > 0 && blockHeight == 1 && rays.sameRay(pixel, pixel - width))
            return PositionWork::copyBelow;
    }
    return PositionWork::cast;
}

// The reference loop: one thread, raster order, every row reported.
template <typename Rays>
ImageLoopStats referenceLoop(const RayFrame& frame, RayCastFunction cast, const Rays& rays, const LoopImage& image,
                             int width, int height, bool progressiveRefinement, const ImageLoopObserver& observer)
{
    ImageLoopStats stats;
    const Levels levels(width, height, progressiveRefinement);
    int blockWidth = levels.blockWidth, blockHeight = levels.blockHeight;
    const int levelCount = levels.count;
    stats.levelCount = levelCount;
    // 0 stands for "none": the first level has no previous grid.
    int previousBlockWidth = 0, previousBlockHeight = 0;
    const RayColor black = {0, 0, 0, 0};
    const int lastLevel = levelsToRun(levelCount, observer);

    for (int level = 1; level <= lastLevel; ++level) {
        for (int y = 0; y < height; y += blockHeight) {
            bool rowDrawn = false;
            if (cancelRequested(observer)) {
                stats.cancelled = true;
                return stats;
            }
            if (observer.rowStarting)
                observer.rowStarting(observer.context, level, levelCount, y);
            for (int x = 0; x < width; x += blockWidth) {
                const int pixel = y * width + x;
                switch (positionWork(rays, x, y, width, blockWidth, blockHeight, previousBlockWidth,
                                     previousBlockHeight)) {
                case PositionWork::none:
                    break;
                case PositionWork::background:
                    fillBlock(image, width, x, y, blockWidth, blockHeight, black);
                    break;
                case PositionWork::copyLeft:
                    image.copy(pixel, pixel - 1);
                    break;
                case PositionWork::copyBelow:
                    image.copy(pixel, pixel - width);
                    break;
                case PositionWork::cast: {
                    const RayColor color = cast(frame, rays.segment(frame, pixel, x, y), stats.rays);
                    ++stats.raysCast;
                    fillBlock(image, width, x, y, blockWidth, blockHeight, color);
                    rowDrawn = true;
                    break;
                }
                }
            }
            if (rowDrawn) {
                ++stats.rowsCast;
                if (observer.rowCast)
                    observer.rowCast(observer.context);
            }
        }
        stats.levelsDone = level;
        previousBlockWidth = blockWidth;
        previousBlockHeight = blockHeight;
        blockWidth = nextBlockSize(blockWidth);
        blockHeight = nextBlockSize(blockHeight);
    }
    return stats;
}

// Marks of the fast loop's copy pass.
const unsigned char copyNone = 0, copyLeft = 1, copyBelow = 2;

// Levels of at most this many positions run on the calling thread.
const long long serialLevelPositions = 4096;

// A whole frame casts the levels of blocks up to this size (both sides) in
// the last level's pass (see fastLoop).
const int mergedBlockSize = 6;

// Positions per side of the fast loop's tiles: a tile's rays read a small
// part of the volume, which stays in the core's cache while they run.
const int tileSide = 16;

// The fast loop: a level's positions in tiles, batches of tile rows over
// every thread, copies of neighbours filled in raster order once the
// level's rays are in. run() walks the levels; each level is merged with
// the last ones (mergeFinalLevels), cast batch by batch (castBatches, whose
// threads run castTiles) and then given its copies (copyNeighbours).
template <typename Rays>
class FastLoop {
public:
    FastLoop(const RayFrame& frame, RayCastFunction cast, const Rays& rays, const LoopImage& image, int width,
             int height, const ImageLoopObserver& observer)
        : frame(frame), cast(cast), rays(rays), image(image), width(width), height(height), observer(observer),
          // The fast caster's packet form casts a tile's rays interleaved.
          packet(cast == selectFastRayCaster(frame.options) ? selectFastPacketCaster(frame.options) : nullptr),
          copies(Rays::reusesNeighbours ? size_t(width) * size_t(height) : 0, copyNone)
    {
    }

    ImageLoopStats run(bool progressiveRefinement)
    {
        const Levels levels(width, height, progressiveRefinement);
        blockWidth = levels.blockWidth;
        blockHeight = levels.blockHeight;
        levelCount = levels.count;
        stats.levelCount = levelCount;
        if (width < 1 || height < 1)
            return stats;
        const int lastLevel = levelsToRun(levelCount, observer);
        for (int level = 1; level <= lastLevel; ++level) {
            if (lastLevel == levelCount)
                level = mergeFinalLevels(level);
            startLevel();
            if (!castBatches(level)) {
                stats.cancelled = true;
                return finish();
            }
            if (Rays::reusesNeighbours)
                copyNeighbours();
            stats.levelsDone = level;
            previousBlockWidth = blockWidth;
            previousBlockHeight = blockHeight;
            blockWidth = nextBlockSize(blockWidth);
            blockHeight = nextBlockSize(blockHeight);
        }
        return finish();
    }

private:
    // The last levels of a whole frame, from blocks of mergedBlockSize
    // pixels or less down to 1, run as one pass at block size 1, which casts
    // those levels' positions among their neighbours of the last level: the
    // volume is walked once for all of them, by rays side by side that share
    // its cache lines, instead of once per level by rays a block apart
    // (which miss the caches on nearly every sample: the 16,384 rays of the
    // 6-pixel level of a 768-pixel frame cost about as much as 6 % of the
    // frame). Same bytes: a covered pixel ends with the colour of its own ray
    // (a pure function of its six entry and exit bytes), which a
    // neighbour-copy gives too, and every pixel of a coarse block other than
    // its origin is written again by the last level, so the origin alone
    // needs writing. Their images are not shown on their own (the
    // block-size-1 image follows the level before them directly). The
    // level that runs.
    int mergeFinalLevels(int level)
    {
        if (blockWidth > mergedBlockSize || blockHeight > mergedBlockSize)
            return level;
        while (blockWidth > 1 || blockHeight > 1) {
            blockWidth = nextBlockSize(blockWidth);
            blockHeight = nextBlockSize(blockHeight);
            ++level;
        }
        return level;
    }

    // The level's grid of positions and tiles; no row marked yet.
    void startLevel()
    {
        rowCount = (height + blockHeight - 1) / blockHeight;
        columnCount = (width + blockWidth - 1) / blockWidth;
        tileColumns = (columnCount + tileSide - 1) / tileSide;
        tileRows = (rowCount + tileSide - 1) / tileSide;
        rowMarks.assign(size_t(tileColumns) * size_t(rowCount), 0);
    }

    unsigned char& rowMark(int row, int tileColumn)
    {
        return rowMarks[size_t(row) * size_t(tileColumns) + size_t(tileColumn)];
    }

    // Whether any tile of the row holds a position with the mark's bit.
    bool rowHas(int row, unsigned char bit)
    {
        for (int c = 0; c < tileColumns; ++c)
            if ((rowMark(row, c) & bit) != 0)
                return true;
        return false;
    }

    // Batches of about an eighth of the level's tile rows, so the observer
    // can show the image growing. False when the frame was cancelled.
    bool castBatches(int level)
    {
        // A frame nobody watches casts its level in one batch, so the tiles
        // spread over the threads to the end.
        const int batch = observer.showsPartialImages ? std::max(1, (tileRows + 7) / 8) : std::max(1, tileRows);
        for (int first = 0; first < tileRows; first += batch) {
            const int last = std::min(tileRows, first + batch);
            if (cancelRequested(observer))
                return false;
            if (observer.rowStarting)
                observer.rowStarting(observer.context, level, levelCount, first * tileSide * blockHeight);
            batchFirstTileRow = first;
            // A coarse level's few rays cost less than waking the other
            // threads (which, on a busy machine, can take milliseconds a
            // batch): it is cast on this thread, by the same tile code.
            const int64_t tileCount = int64_t(last - first) * tileColumns;
            auto castRange = [this](int64_t tileBegin, int64_t tileEnd) { castTiles(tileBegin, tileEnd); };
            if (int64_t(rowCount) * columnCount <= serialLevelPositions)
                castRange(0, tileCount);
            else
                parallelFor(0, tileCount, 1, castRange);
            if (cancelRequested(observer))
                return false;
            bool anyCast = false;
            for (int r = first * tileSide; r < std::min(rowCount, last * tileSide); ++r) {
                if (rowHas(r, 1)) {
                    ++stats.rowsCast;
                    anyCast = true;
                }
            }
            if (anyCast && observer.rowCast)
                observer.rowCast(observer.context);
        }
        return true;
    }

    // Tiles tileBegin to tileEnd of the batch (on any thread): each tile's
    // rays, cast together (in packets where the fast caster is in use), then
    // written; its copies and background blocks marked and filled.
    void castTiles(int64_t tileBegin, int64_t tileEnd)
    {
        thread_local std::vector<RaySegment> segments;
        thread_local std::vector<int> positions;
        thread_local std::vector<RayColor> colors;
        const RayColor black = {0, 0, 0, 0};
        const int bw = blockWidth, bh = blockHeight;
        RayCounters counters;
        long long castCount = 0;
        for (int64_t t = tileBegin; t < tileEnd; ++t) {
            // A cancelled frame's remaining tiles are left alone.
            if (cancelRequested(observer))
                break;
            const int tileRow = batchFirstTileRow + int(t / tileColumns);
            const int tileColumn = int(t % tileColumns);
            const int rowEnd = std::min(rowCount, (tileRow + 1) * tileSide);
            const int columnEnd = std::min(columnCount, (tileColumn + 1) * tileSide);
            segments.clear();
            positions.clear();
            for (int r = tileRow * tileSide; r < rowEnd; ++r) {
                const int y = r * bh;
                unsigned char& mark = rowMark(r, tileColumn);
                for (int column = tileColumn * tileSide; column < columnEnd; ++column) {
                    const int x = column * bw;
                    const int pixel = y * width + x;
                    switch (positionWork(rays, x, y, width, bw, bh, previousBlockWidth, previousBlockHeight)) {
                    case PositionWork::none:
                        break;
                    case PositionWork::background:
                        fillBlock(image, width, x, y, bw, bh, black);
                        break;
                    case PositionWork::copyLeft:
                        copies[size_t(pixel)] = copyLeft;
                        mark |= 2;
                        break;
                    case PositionWork::copyBelow:
                        copies[size_t(pixel)] = copyBelow;
                        mark |= 2;
                        break;
                    case PositionWork::cast:
                        segments.push_back(rays.segment(frame, pixel, x, y));
                        positions.push_back(pixel);
                        mark |= 1;
                        break;
                    }
                }
            }
            const int n = int(segments.size());
            colors.resize(size_t(n));
            makeTileMagnitudesPresent(frame, segments.data(), n);
            if (packet) {
                packet(frame, segments.data(), n, colors.data(), counters);
            } else {
                for (int i = 0; i < n; ++i)
                    colors[size_t(i)] = cast(frame, segments[size_t(i)], counters);
            }
            for (int i = 0; i < n; ++i) {
                const int pixel = positions[size_t(i)];
                fillBlock(image, width, pixel % width, pixel / width, bw, bh, colors[size_t(i)]);
            }
            castCount += n;
        }
        raysCast.fetch_add(castCount, std::memory_order_relaxed);
        samples.fetch_add(counters.samples, std::memory_order_relaxed);
        skipped.fetch_add(counters.skipped, std::memory_order_relaxed);
        stoppedEarly.fetch_add(counters.stoppedEarly, std::memory_order_relaxed);
    }

    // Copies in raster order: each reads a neighbour that is final, a ray
    // of this level, a background fill, an earlier level's pixel or a copy
    // filled just before it.
    void copyNeighbours()
    {
        for (int r = 0; r < rowCount; ++r) {
            if (!rowHas(r, 2))
                continue;
            const int y = r * blockHeight;
            for (int x = 0; x < width; x += blockWidth) {
                const int pixel = y * width + x;
                const unsigned char mark = copies[size_t(pixel)];
                if (mark == copyNone)
                    continue;
                const int from = mark == copyLeft ? pixel - 1 : pixel - width;
                image.copy(pixel, from);
                copies[size_t(pixel)] = copyNone;
            }
        }
    }

    // The counters in stats; also for a cancelled frame.
    ImageLoopStats finish()
    {
        stats.raysCast = raysCast.load();
        stats.rays.samples = samples.load();
        stats.rays.skipped = skipped.load();
        stats.rays.stoppedEarly = stoppedEarly.load();
        return stats;
    }

    const RayFrame& frame;
    const RayCastFunction cast;
    const Rays& rays;
    const LoopImage& image;
    const int width, height;
    const ImageLoopObserver& observer;
    const RayPacketFunction packet;
    ImageLoopStats stats;
    int levelCount = 1;
    // The level's block size and the previous level's (0: none).
    int blockWidth = 1, blockHeight = 1;
    int previousBlockWidth = 0, previousBlockHeight = 0;
    // The level's positions and tiles, and the first tile row of the batch.
    int rowCount = 0, columnCount = 0, tileColumns = 0, tileRows = 0;
    int batchFirstTileRow = 0;
    // Per pixel: which neighbour it copies (byte path). Per tile column and
    // position row of a level: whether it cast (bit 0) and holds a copy
    // (bit 1); each entry belongs to one tile.
    std::vector<unsigned char> copies;
    std::vector<unsigned char> rowMarks;
    std::atomic<long long> raysCast{0};
    std::atomic<unsigned long long> samples{0}, skipped{0}, stoppedEarly{0};
};

template <typename Rays>
ImageLoopStats fastLoop(const RayFrame& frame, RayCastFunction cast, const Rays& rays, const LoopImage& image,
                        int width, int height, bool progressiveRefinement, const ImageLoopObserver& observer)
{
    FastLoop<Rays> loop(frame, cast, rays, image, width, height, observer);
    return loop.run(progressiveRefinement);
}

} // namespace

ImageLoopStats runImageLoop(const RayFrame& frame, RayCastFunction cast, const unsigned char* entryBuffer,
                            const unsigned char* exitBuffer, unsigned char* image, int width, int height,
                            bool progressiveRefinement, const ImageLoopObserver& observer, unsigned char* alpha)
{
    const ByteRays rays = {entryBuffer, exitBuffer};
    return referenceLoop(frame, cast, rays, LoopImage{image, alpha}, width, height, progressiveRefinement, observer);
}

ImageLoopStats runFastImageLoop(const RayFrame& frame, RayCastFunction cast, const unsigned char* entryBuffer,
                                const unsigned char* exitBuffer, unsigned char* image, int width, int height,
                                bool progressiveRefinement, const ImageLoopObserver& observer, unsigned char* alpha)
{
    const ByteRays rays = {entryBuffer, exitBuffer};
    return fastLoop(frame, cast, rays, LoopImage{image, alpha}, width, height, progressiveRefinement, observer);
}

ImageLoopStats runPreciseImageLoop(const RayFrame& frame, RayCastFunction cast, const float* entryPoints,
                                   const float* exitPoints, const unsigned char* coverage, unsigned char* image,
                                   int width, int height, bool progressiveRefinement,
                                   const ImageLoopObserver& observer, unsigned char* alpha, int pass)
{
    const PointRays rays = {entryPoints, exitPoints, coverage, pass};
    return referenceLoop(frame, cast, rays, LoopImage{image, alpha}, width, height, progressiveRefinement, observer);
}

ImageLoopStats runFastPreciseImageLoop(const RayFrame& frame, RayCastFunction cast, const float* entryPoints,
                                       const float* exitPoints, const unsigned char* coverage, unsigned char* image,
                                       int width, int height, bool progressiveRefinement,
                                       const ImageLoopObserver& observer, unsigned char* alpha, int pass)
{
    const PointRays rays = {entryPoints, exitPoints, coverage, pass};
    return fastLoop(frame, cast, rays, LoopImage{image, alpha}, width, height, progressiveRefinement, observer);
}

int rowPercent(int y, int height)
{
    if (height <= 1)
        return 100;
    return int(y * 100.0 / double(height - 1));
}

std::string progressLine(bool progressiveRefinement, int level, int levelCount, int y, int height,
                         int passesDone, int passes)
{
    char line[128];
    if (passes <= 1) {
        if (progressiveRefinement)
            std::snprintf(line, sizeof line, "\rProg. Refinement Step %d / %d (%d%%, Row: %d)     ", level,
                          levelCount, rowPercent(y, height), y);
        else
            std::snprintf(line, sizeof line, "\r%d%% (Row: %d)     ", rowPercent(y, height), y);
        return line;
    }
    const int done = std::min(std::max(passesDone, 0), passes);
    // The later passes report no rows: only the first pass's rows count.
    const int percent = done > 0 ? done * 100 / passes : rowPercent(y, height) / passes;
    const int running = std::min(done + 1, passes);
    if (progressiveRefinement)
        std::snprintf(line, sizeof line, "\rProg. Refinement Step %d / %d (%d%%, Row: %d, Pass %d / %d)     ", level,
                      levelCount, percent, y, running, passes);
    else
        std::snprintf(line, sizeof line, "\r%d%% (Row: %d, Pass %d / %d)     ", percent, y, running, passes);
    return line;
}
