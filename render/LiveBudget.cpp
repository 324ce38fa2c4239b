/*
 * Picks how large a picture to cast while the view moves, and counts the positions each refinement
 * level adds. Both side choices build the same descending list for the window, take the time as
 * growing with the side squared, and accept the first entry whose predicted time fits. No state is
 * kept here, so the caller hands back the last side and its measured time.
 */
#include "render/LiveBudget.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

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
        // The first grid is one block as large as the image, so level 0 counts 1.
        counts.push_back(onGrid - previous);
        previous = onGrid;
        blockWidth = nextBlockSize(blockWidth);
        blockHeight = nextBlockSize(blockHeight);
    }
    return counts;
}

std::vector<int> movingFrameSides(int windowSide)
{
    // Twenty-fourths of the window's side.
    const int parts[] = {24, 20, 18, 16, 14, 12, 10, 9, 8, 7, 6, 5, 4, 3};
    std::vector<int> sides;
    for (int p : parts) {
        const int side = std::max(1, int(std::lround(double(windowSide) * p / 24.0)));
        // Small windows round several parts to one side: 4 pixels give only 4, 3, 2 and 1. Without
        // repeats the list falls strictly, so the first fit is the largest.
        if (sides.empty() || side < sides.back())
            sides.push_back(side);
    }
    return sides;
}

namespace {

// The largest side of the list whose time, at secondsPerRay, fits budget;
// the smallest side when none does.
int largestFitting(const std::vector<int>& sides, double secondsPerRay, double budgetSeconds)
{
    for (int side : sides)
        if (double(side) * side * secondsPerRay <= budgetSeconds)
            return side;
    return sides.back();
}

} // namespace

int firstMovingSide(int windowSide, double fullSeconds, double budgetSeconds)
{
    const std::vector<int> sides = movingFrameSides(windowSide);
    // Written negated so that NaN lands here too. Entry 10 is 6/24 of the window; a shortened list
    // gives its last entry.
    if (!(fullSeconds > 0.0) || !std::isfinite(fullSeconds))
        return sides[std::min(sides.size() - 1, size_t(10))];
    return largestFitting(sides, fullSeconds / (double(windowSide) * windowSide), budgetSeconds);
}

int nextMovingSide(int windowSide, int lastSide, double lastSeconds, double budgetSeconds,
                   double fullBudgetSeconds)
{
    const std::vector<int> sides = movingFrameSides(windowSide);
    // The list's entry nearest lastSide.
    size_t at = 0;
    for (size_t i = 1; i < sides.size(); ++i)
        if (std::abs(sides[i] - lastSide) < std::abs(sides[at] - lastSide))
            at = i;
    if (!(lastSeconds >= 0.0) || !std::isfinite(lastSeconds))
        return sides[at];
    const double secondsPerRay = lastSeconds / (double(sides[at]) * sides[at]);
    const bool fullFits = double(sides[0]) * sides[0] * secondsPerRay <= fullBudgetSeconds;
    const int fitting = fullFits ? sides[0] : largestFitting(sides, secondsPerRay, budgetSeconds);
    // Only growth is limited. For 768, a frame of 320 in 4 ms predicts 23 ms at full side, which
    // fits 60 ms, yet the next side is 384.
    return std::min(fitting, sides[at == 0 ? 0 : at - 1]);
}
