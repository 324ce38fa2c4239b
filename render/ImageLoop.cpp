#include "render/ImageLoop.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "render/Refinement.h"

namespace {

// Whether the covered pixel can take the colour of its neighbour: the six
// position bytes are equal and the neighbour is covered too. A background
// neighbour holds black, not the colour of a ray; a covered pixel whose
// bytes happen to be all 0 (a ray that enters and leaves at the grid's
// corner) must not copy it, or its colour would depend on whether the pixel
// itself is a block origin of an earlier refinement level (where it casts
// its own ray) or is reached only at block size 1.
bool sameRay(const unsigned char* entryBuffer, const unsigned char* exitBuffer, int pixel, int neighbour)
{
    const unsigned char* e = entryBuffer + pixel * 4;
    const unsigned char* en = entryBuffer + neighbour * 4;
    const unsigned char* x = exitBuffer + pixel * 3;
    const unsigned char* xn = exitBuffer + neighbour * 3;
    return e[0] == en[0] && e[1] == en[1] && e[2] == en[2] && x[0] == xn[0] && x[1] == xn[1] && x[2] == xn[2] &&
           en[3] != 0;
}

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

} // namespace

ImageLoopStats runImageLoop(const RayFrame& frame, RayCastFunction cast, const unsigned char* entryBuffer,
                            const unsigned char* exitBuffer, unsigned char* image, int width, int height,
                            bool progressiveRefinement, const ImageLoopObserver& observer)
{
    ImageLoopStats stats;
    int blockWidth = 1, blockHeight = 1, levelCount = 1;
    if (progressiveRefinement) {
        blockWidth = width;
        blockHeight = height;
        levelCount = std::max(refinementLevelCount(width), refinementLevelCount(height));
    }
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
                if (entryBuffer[pixel * 4 + 3] == 0) {
                    fillBlock(image, width, x, y, blockWidth, blockHeight, black);
                    continue;
                }
                // The neighbours read here were computed in this frame: at
                // block size 1 every position left of and below this one is
                // a block origin of this or an earlier level.
                if (x > 0 && blockWidth == 1 && sameRay(entryBuffer, exitBuffer, pixel, pixel - 1)) {
                    std::memcpy(image + pixel * 3, image + (pixel - 1) * 3, 3);
                    continue;
                }
                if (y > 0 && blockHeight == 1 && sameRay(entryBuffer, exitBuffer, pixel, pixel - width)) {
                    std::memcpy(image + pixel * 3, image + (pixel - width) * 3, 3);
                    continue;
                }
                const RayColor color = cast(frame, entryBuffer + pixel * 4, exitBuffer + pixel * 3, stats.samples);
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
