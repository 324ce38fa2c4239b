#pragma once
// The ray caster's pixel loop, GL-free: the refinement levels, the block
// positions of each level with their skip, background and reuse rules, and a
// report before every row position (the progress line) and after every row
// that cast a ray (where the viewer draws and swaps the partial image).
//
// Buffers: pixel (x, y), row 0 at the bottom, is at (y * width + x) times 4
// bytes (entry: R, G, B, A), 3 bytes (exit: R, G, B) and 3 bytes (image).
// At a level after the first a position on the previous level's grid is
// skipped (it was computed already), so every pixel position is computed
// exactly once. A position whose entry alpha is 0 fills its block black
// without a ray. At block size 1, a pixel whose six entry and exit colour
// bytes equal those of its left (else its lower) neighbour copies that
// neighbour's pixel instead of casting a ray, provided the neighbour is
// covered (a background neighbour is black, not the colour of that ray).

#include <string>

#include "render/CastRay.h"

struct ImageLoopObserver {
    // Before every row position of every level (level is 1-based).
    void (*rowStarting)(void* context, int level, int levelCount, int y) = nullptr;
    // After a row in which at least one ray was cast.
    void (*rowCast)(void* context) = nullptr;
    void* context = nullptr;
};

struct ImageLoopStats {
    long long raysCast = 0;
    unsigned long long samples = 0;
    int rowsCast = 0;
    int levelCount = 0;
};

// Fills image from the two read-back buffers. width and height are the image
// size; cast is the ray caster for the frame's options (selectRayCaster).
ImageLoopStats runImageLoop(const RayFrame& frame, RayCastFunction cast, const unsigned char* entryBuffer,
                            const unsigned char* exitBuffer, unsigned char* image, int width, int height,
                            bool progressiveRefinement, const ImageLoopObserver& observer);

// Percentage of the image's rows below row y: y * 100 / (height - 1), cut.
int rowPercent(int y, int height);

// The console line shown before a row, starting with a carriage return so
// it overwrites the previous one: "\rProg. Refinement Step 3 / 10 (25%, Row:
// 192)     " with refinement, "\r37% (Row: 287)     " without.
std::string progressLine(bool progressiveRefinement, int level, int levelCount, int y, int height);
