#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numeric>
#include <vector>

#include "render/LiveBudget.h"

TEST(LiveBudget, EveryPositionIsCountedInOneLevel)
{
    EXPECT_EQ(levelPositionCounts(768, 768),
              (std::vector<long long>{1, 3, 12, 48, 192, 768, 3072, 12288, 49152, 524288}));
    const int sizes[][2] = {{768, 768}, {12, 20}, {7, 5}, {1, 1}, {96, 30}};
    for (const auto& size : sizes) {
        const std::vector<long long> counts = levelPositionCounts(size[0], size[1]);
        EXPECT_EQ(std::accumulate(counts.begin(), counts.end(), 0LL), (long long)size[0] * size[1])
            << size[0] << " x " << size[1];
    }
    EXPECT_TRUE(levelPositionCounts(0, 5).empty());
}

TEST(LiveBudget, MovingFrameSidesAreWholeFractionsOfTheWindow)
{
    EXPECT_EQ(movingFrameSides(768),
              (std::vector<int>{768, 640, 576, 512, 448, 384, 320, 288, 256, 224, 192, 160, 128, 96}));
    // A tiny window keeps sides that fall, at least 1.
    const std::vector<int> tiny = movingFrameSides(4);
    EXPECT_EQ(tiny.front(), 4);
    EXPECT_EQ(tiny.back(), 1);
    for (size_t i = 1; i < tiny.size(); ++i)
        EXPECT_LT(tiny[i], tiny[i - 1]);
}

// The first moving frame takes its share of the full frame's time; the
// next ones follow their own measured time (scaled with the rays), rising
// one step at a time and falling as far as the time says; where the whole
// window's side fits the larger budget of full-side frames, they rise to it
// and stay.
TEST(LiveBudget, MovingFrameSideFollowsTheMeasuredTime)
{
    const double nan = std::nan("");
    const double budget = 0.016, fullBudget = 0.060;
    const struct {
        double fullSeconds;
        int expected;
    } first[] = {
        {0.1439, 256}, // a ninth of 144 ms is 16 ms: k = 3
        {0.150, 224},  // just over: the next side down
        {0.015, 768},  // the whole frame fits
        {10.0, 96},    // never below 1/8 of the window
        {0.0, 192},    // unknown: a quarter of the window
        {nan, 192},
        {-1.0, 192},
    };
    for (const auto& c : first)
        EXPECT_EQ(firstMovingSide(768, c.fullSeconds, budget), c.expected) << c.fullSeconds << " s in full";

    const struct {
        int last;
        double seconds;
        int expected;
    } next[] = {
        {256, 0.016, 256},   // on budget: stays
        {256, 0.032, 160},   // twice over: 160^2 / 256^2 of 32 ms = 12.5 ms; 192 would take 18 ms
        {256, 0.004, 288},   // far under: one step up only
        {768, 0.004, 768},   // nothing above the window
        {96, 1.0, 96},       // nothing below 1/8
        {250, 0.016, 256},   // a side off the list counts as its nearest
        {256, nan, 256},     // no measurement: as before
        {256, -1.0, 256},
        {256, 0.0, 288},
        {512, 0.025, 576},   // the full side would take 56 ms: up one step, past the budget
        {640, 0.035, 768},   // 50 ms in full: the last step
        {768, 0.058, 768},   // the full side stays while it fits its own budget
        {768, 0.064, 384},   // over it: the side that fits the budget, 16 ms
        {384, 0.016, 384},   // 64 ms in full: the budget rules
    };
    for (const auto& c : next)
        EXPECT_EQ(nextMovingSide(768, c.last, c.seconds, budget, fullBudget), c.expected)
            << c.last << " rays a side in " << c.seconds << " s";
}
