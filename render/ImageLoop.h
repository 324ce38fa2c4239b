#pragma once
// The ray caster's pixel loop, GL-free: the refinement levels, the block
// positions of each level with their skip, background and reuse rules, and
// reports to an observer (where the viewer prints its progress line and
// shows the partial image).
//
// Byte buffers (the default path): pixel (x, y), row 0 at the bottom, is at
// (y * width + x) times 4 bytes (entry: R, G, B, A), 3 bytes (exit: R, G, B)
// and 3 bytes (image). Point buffers (the precise path): 3 floats per pixel
// for entry and exit in voxel coordinates, 1 coverage byte per pixel
// (0: background), same pixel order.
//
// At a level after the first a position on the previous level's grid is
// skipped (it was computed already), so every pixel position is computed
// exactly once. An uncovered position (entry alpha or coverage 0) fills its
// block black without a ray. Byte path only: at block size 1, a pixel whose
// six entry and exit colour bytes equal those of its left (else its lower)
// neighbour copies that neighbour's pixel instead of casting a ray, provided
// the neighbour is covered (a background neighbour is black, not the colour
// of that ray). The precise path casts every covered position's own ray,
// its first sample offset by pixelSampleOffset(x, y) of the first step.
//
// Two loops, same image bytes: the reference loop runs on the calling thread
// in raster order, reporting before every row position and after every row
// that cast a ray. The fast loop cuts a level's positions into tiles of
// 16 x 16, casts batches of tile rows on every thread of render/ThreadPool.h
// (a tile's rays together, in packets where the caster is the fast one) and
// reports on the calling thread before and after each batch; a pixel that
// copies a neighbour is filled after all rays of its level are in, in
// raster order, so it reads exactly what the reference loop would have
// read. Each image pixel is written by the one tile that owns it; the
// observer runs between batches, when no other thread writes. With
// refinement the fast loop runs a whole frame's last two levels as one pass
// at block size 1 (the positions of the level before the last cast among
// the last level's, so the volume is walked once for both), reported as the
// last level: the finished image has the same bytes, and the image at the
// block size before the last is not shown on its own. A frame cut short by
// levelLimit runs every level it reaches on its own.

#include <atomic>
#include <string>

#include "render/CastRay.h"

struct ImageLoopObserver {
    // Before every row position (reference loop) or before each batch of
    // tile rows (fast loop, y its first row) of every level (1-based).
    void (*rowStarting)(void* context, int level, int levelCount, int y) = nullptr;
    // After a row (reference) or batch (fast) in which at least one ray was cast.
    void (*rowCast)(void* context) = nullptr;
    void* context = nullptr;

    // Frame control, for frames cast in the background. cancel (may be
    // null) is read before every row (reference loop), batch and tile (fast
    // loop); once true the loop casts no further ray and returns with
    // ImageLoopStats::cancelled set, the image then holding a partial frame.
    const std::atomic<bool>* cancel = nullptr;
    // With refinement: run only the first levelLimit levels (0: all of
    // them).
    int levelLimit = 0;
    // False: nobody shows the image before the frame ends, so the fast loop
    // casts each level in one batch (its tiles spread over the threads to
    // the end, not in eighths that each wait for their slowest tile).
    bool showsPartialImages = true;
    // A frame of several passes (castFrame, render/FrameCast.h): after each
    // pass but the last, with the image (and alpha) holding the rounded mean
    // of the passesDone passes so far, on the thread that casts the frame
    // (no tile is being written then). Not called for a one-pass frame.
    void (*passDone)(void* context, int passesDone, int passes) = nullptr;
};

struct ImageLoopStats {
    long long raysCast = 0;
    RayCounters rays;
    int rowsCast = 0;
    int levelCount = 0;
    // Levels run to their end (levelCount unless cut by levelLimit or cancel).
    int levelsDone = 0;
    bool cancelled = false;
};

// Fills image from the two read-back byte buffers. width and height are the
// image size; cast is the ray caster for the frame's options (selectRayCaster).
// alpha (width * height bytes, may be null) receives each pixel's RayColor::a
// alongside its colour (0 where no ray entered; copied with the colour where
// a pixel reuses a neighbour or a block is filled).
ImageLoopStats runImageLoop(const RayFrame& frame, RayCastFunction cast, const unsigned char* entryBuffer,
                            const unsigned char* exitBuffer, unsigned char* image, int width, int height,
                            bool progressiveRefinement, const ImageLoopObserver& observer,
                            unsigned char* alpha = nullptr);

// The same on every thread; same bytes.
ImageLoopStats runFastImageLoop(const RayFrame& frame, RayCastFunction cast, const unsigned char* entryBuffer,
                                const unsigned char* exitBuffer, unsigned char* image, int width, int height,
                                bool progressiveRefinement, const ImageLoopObserver& observer,
                            unsigned char* alpha = nullptr);

// The precise path: entry and exit points as floats, coverage bytes, no
// neighbour reuse; each pixel's first sample offset by
// passSampleOffset(x, y, pass). Reference loop and fast loop, same bytes.
ImageLoopStats runPreciseImageLoop(const RayFrame& frame, RayCastFunction cast, const float* entryPoints,
                                   const float* exitPoints, const unsigned char* coverage, unsigned char* image,
                                   int width, int height, bool progressiveRefinement,
                                   const ImageLoopObserver& observer, unsigned char* alpha = nullptr, int pass = 0);
ImageLoopStats runFastPreciseImageLoop(const RayFrame& frame, RayCastFunction cast, const float* entryPoints,
                                       const float* exitPoints, const unsigned char* coverage, unsigned char* image,
                                       int width, int height, bool progressiveRefinement,
                                       const ImageLoopObserver& observer, unsigned char* alpha = nullptr,
                                       int pass = 0);

// Percentage of the image's rows below row y: y * 100 / (height - 1), cut.
int rowPercent(int y, int height);

// The console line shown before a row, starting with a carriage return so
// it overwrites the previous one: "\rProg. Refinement Step 3 / 10 (25%, Row:
// 192)     " with refinement, "\r37% (Row: 287)     " without.
//
// A frame of several passes (render/FrameCast.h; passes > 1) shows its
// progress across all of them, so 100% comes once, at its end: while the
// first pass runs (passesDone 0) its rows count for 1 / passes of the
// whole, then each pass done adds as much, and the line names the pass
// that runs: "\rProg. Refinement Step 10 / 10 (50%, Row: 767, Pass 3 /
// 4)     ". passesDone is the passes whole (passes at the end).
std::string progressLine(bool progressiveRefinement, int level, int levelCount, int y, int height,
                         int passesDone = 0, int passes = 1);
