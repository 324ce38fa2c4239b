#pragma once
// A stopwatch in seconds. The tick source is std::chrono::steady_clock, which
// is monotonic; its tick length is fixed once the first Timer exists.

class Timer {
public:
    Timer();
    ~Timer() {}

    void restart();
    // Seconds on the tick source while running, else the held reading.
    double now() const;
    // The current tick count as a floating value.
    double ticks() const;
    // now() - getStartTime(), cut to float.
    float elapsed() const;
    double getStartTime() const { return startTime; }

    static double getSecondsPerTick() { return secondsPerTick; }

private:
    double startTime;
    double heldTime;
    bool running;

    static double secondsPerTick;
};
