#pragma once
// A ray-cast frame that runs on a thread of its own, so the window that
// asked for it keeps handling events. The frame thread drives the image
// loop (which spreads each batch of tiles over base/ThreadPool) and now and
// then publishes a copy of its image; the owner's thread takes the newest
// published copy when it draws. Every frame has a generation number: a new
// start() stops the running frame within one tile per thread and waits for
// it, so from then on only the new generation's images can be taken. A
// frame of several passes publishes the mean of its passes after each one
// (whatever firstImageLevel), so its first whole image comes after one pass
// and the picture converges while the view rests. Each
// frame casts into a cleared image, so nothing of a stopped frame reaches an
// image of the next one. GL-free.
//
// The request's ray buffers, volume and brick data must stay unchanged while
// the frame runs (the owner stops it before changing them); the three
// transfer-function tables are copied at the start.

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "render/FrameCast.h"

// What the owner learns with an image.
struct FrameProgress {
    unsigned generation = 0;
    // Of the last report: level (1-based), its count, the batch's first row.
    int level = 0;
    int levelCount = 0;
    int y = 0;
    // The frame ran to its end (the image is its final one) or was stopped.
    bool finished = false;
    bool cancelled = false;
    // takeImage copied an image with this report (never for a stopped frame).
    bool hasImage = false;
    ImageLoopStats stats;
    // A frame of several passes (FrameRequest::passes): how many the image
    // holds (0 while the first runs; each pass's image is published as soon
    // as it is whole) and how many the frame casts. 1 and 1 for one pass.
    int passesDone = 0;
    int passes = 1;
    // Seconds from start() to the frame's end, when finished.
    double seconds = 0.0;
    // The image's size (the request's).
    int width = 0;
    int height = 0;
};

// A firstImageLevel that publishes no image before the final one.
const int onlyFinalImage = 1 << 30;

class BackgroundFrame {
public:
    BackgroundFrame() = default;
    BackgroundFrame(const BackgroundFrame&) = delete;
    BackgroundFrame& operator=(const BackgroundFrame&) = delete;
    ~BackgroundFrame();

    // Stops a running frame, then starts request (levelLimit: the first n
    // refinement levels, 0 for all). With refinement, no image is published
    // before the first firstImageLevel levels are complete (at least one):
    // a frame's first image is then as detailed as a coarse frame's.
    // onlyFinalImage: the final image alone (with or without refinement).
    // Returns the new generation.
    unsigned start(const FrameRequest& request, int levelLimit, int firstImageLevel = 1);
    // Stops the running frame (if any) and waits for its thread.
    void cancel();
    // The frame thread is still casting.
    bool running() const;
    unsigned generation() const;

    // When a publication newer than seenVersion exists: fills progress,
    // copies its image (the request's width * height * 3 bytes) and, when alpha is not
    // null, its alpha (width * height bytes, see ImageLoop.h) when it has
    // one (progress.hasImage), updates seenVersion and returns true. Images
    // of earlier generations are never returned.
    bool takeImage(unsigned char* image, unsigned& seenVersion, FrameProgress& progress,
                   unsigned char* alpha = nullptr);

    // Shortest time between two publications while the frame runs; the
    // first one waits for the levels above, the last one (the final image)
    // always comes.
    double publishInterval = 1.0 / 30.0;

private:
    void run(FrameRequest request, int levelLimit);
    static void rowStarting(void* context, int level, int levelCount, int y);
    static void passDone(void* context, int passesDone, int passes);
    void publish(bool finished, bool cancelled, const ImageLoopStats& stats);

    std::thread thread_;
    std::atomic<bool> cancel_{false};
    std::atomic<bool> running_{false};
    std::atomic<unsigned> generation_{0};
    // The frame thread's own: tables, image, progress.
    std::vector<float> opacity_, color_, gradientOpacity_;
    std::vector<unsigned char> working_, workingAlpha_;
    int width_ = 0, height_ = 0;
    int firstImageLevel_ = 1;
    // The level being cast and the last one whose image is whole (0: none
    // yet). The fast loop runs the finest levels as one pass reported as
    // the last, so the level running says nothing of the image's detail.
    int runningLevel_ = 0, wholeLevel_ = 0;
    FrameProgress current_;
    double startTime_ = 0.0;
    double lastPublished_ = -1.0;

    // Shared with the owner, under mutex_.
    mutable std::mutex mutex_;
    std::vector<unsigned char> published_, publishedAlpha_;
    FrameProgress publishedProgress_;
    unsigned publishedVersion_ = 0;
};

// Seconds on a monotonic clock (for the frame's times).
double frameClockSeconds();
