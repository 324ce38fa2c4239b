/*
 * Readings are steady_clock ticks times a shared tick length, which the constructor sets before
 * restart() reads the clock.
 */
#include "base/Timer.h"

#include <chrono>

double Timer::secondsPerTick = 0.0;

Timer::Timer() : startTime(0.0), heldTime(0.0), running(false)
{
    if (secondsPerTick <= 0.0) {
        using Period = std::chrono::steady_clock::period;
        secondsPerTick = double(Period::num) / double(Period::den);
        if (secondsPerTick <= 0.0)
            secondsPerTick = 0.001;
    }
    restart();
}

void Timer::restart()
{
    // Set before now(), which would otherwise return the old heldTime.
    running = true;
    double t = now();
    heldTime = t;
    startTime = t;
}

double Timer::ticks() const
{
    return double(std::chrono::steady_clock::now().time_since_epoch().count());
}

double Timer::now() const
{
    return running ? ticks() * secondsPerTick : heldTime;
}

float Timer::elapsed() const
{
    // Subtracting in double keeps short intervals that float readings would lose.
    return float(now() - getStartTime());
}
