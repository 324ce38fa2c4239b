/*
 * Checks that timers share one tick length and that a timer's readings never go backwards after a
 * restart.
 */
#include <gtest/gtest.h>

#include "base/Timer.h"

TEST(Timer, TickLengthIsFixedByTheFirstTimer)
{
    Timer first;
    double secondsPerTick = Timer::getSecondsPerTick();
    EXPECT_GT(secondsPerTick, 0.0);
    Timer second;
    EXPECT_EQ(Timer::getSecondsPerTick(), secondsPerTick);
}

TEST(Timer, ElapsedIsNeverNegativeAndGrows)
{
    Timer timer;
    timer.restart();
    float previous = timer.elapsed();
    EXPECT_GE(previous, 0.0f);
    EXPECT_LT(previous, 0.1f);
    // Equal readings pass, because the clock may not advance between two calls.
    for (int k = 0; k < 1000; ++k) {
        float now = timer.elapsed();
        EXPECT_GE(now, previous);
        previous = now;
    }
    EXPECT_GE(timer.now(), timer.getStartTime());
}
