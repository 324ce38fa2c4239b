/*
 * Works out how many refinement levels a frame may run while the view moves. levelPositionCounts
 * gives the work per level, coarseLevelLimit turns such counts and a time per position into a
 * limit, and nextCoarseLevelLimit corrects an earlier limit from the time its frame took. Nothing
 * is kept between calls, so the caller carries the limit over.
 */
#include "render/LiveBudget.h"

#include <algorithm>
#include <cmath>

#include "render/Refinement.h"

std::vector<long long> levelPositionCounts(int width, int height)
{
    std::vector<long long> counts;
    if (width < 1 || height < 1)
        return counts;
    // The same schedule as the image loop: whole image first, each side
    // divided by nextBlockSize, a position of the previous grid skipped.
    const int levelCount = std::max(refinementLevelCount(width), refinementLevelCount(height));
    int blockWidth = width, blockHeight = height;
    long long previous = 0;
    for (int level = 0; level < levelCount; ++level) {
        const long long onGrid =
            (long long)((width + blockWidth - 1) / blockWidth) * (long long)((height + blockHeight - 1) / blockHeight);
        counts.push_back(onGrid - previous);
        previous = onGrid;
        blockWidth = nextBlockSize(blockWidth);
        blockHeight = nextBlockSize(blockHeight);
    }
    return counts;
}

int coarseLevelLimit(const std::vector<long long>& positions, double secondsPerPosition, double budgetSeconds)
{
    if (positions.empty())
        return 1;
    // The negated comparison also catches NaN, for which a plain <= 0.0 would be false.
    if (!(secondsPerPosition > 0.0) || !std::isfinite(secondsPerPosition))
        return 1;
    double cost = 0.0;
    int levels = 0;
    for (long long count : positions) {
        cost += double(count) * secondsPerPosition;
        if (cost > budgetSeconds)
            break;
        ++levels;
    }
    return std::max(1, levels);
}

int nextCoarseLevelLimit(int lastLimit, double lastSeconds, double budgetSeconds, int levelCount)
{
    int limit = lastLimit;
    // With a budget of 0.030 s, 0.007 s adds a level (0.028 fits) while 0.008 s keeps the limit
    // (0.032 does not).
    if (lastSeconds > budgetSeconds)
        --limit;
    else if (lastSeconds >= 0.0 && lastSeconds * 4.0 <= budgetSeconds)
        ++limit;
    const int last = std::max(1, levelCount);
    return std::min(last, std::max(limit, minimumCoarseLevels));
}
