#include "render/BackgroundFrame.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

// Test hook: with LUMORA_TEST_FRAME_GATE=FILE set, a frame that has cast
// its last tile waits while FILE exists before it ends (a stop still ends
// it at once), so a test can act "during a render" on any machine, however
// fast, and then let it end by removing FILE. Unset, nothing waits.
const char* frameGateFile()
{
    static const char* file = std::getenv("LUMORA_TEST_FRAME_GATE");
    return file != nullptr && *file != '\0' ? file : nullptr;
}

// True when the frame was stopped while it waited.
bool stoppedAtFrameGate(const std::atomic<bool>& cancel)
{
    const char* file = frameGateFile();
    struct stat info;
    if (file == nullptr)
        return false;
    while (!cancel.load() && ::stat(file, &info) == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return cancel.load();
}

// Test hook: with LUMORA_TEST_PASS_GATE=FILE set, a frame of several
// passes that has published a pass's image (not the last) waits while FILE
// exists before it casts the next (a stop ends it at once), so a test sees
// every pass's image on any machine. Read at every pass (they are few), so
// a test may set it at any time before it starts a frame.
void waitAtPassGate(const std::atomic<bool>& cancel)
{
    const char* file = std::getenv("LUMORA_TEST_PASS_GATE");
    struct stat info;
    if (file == nullptr || *file == '\0')
        return;
    while (!cancel.load() && ::stat(file, &info) == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

} // namespace

double frameClockSeconds()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// Joining here matters twice: the worker uses this object's members, and destroying a joinable
// std::thread terminates the program.
BackgroundFrame::~BackgroundFrame()
{
    cancel();
}

// Blocks until castFrame has returned and the last publish is done. Without a thread it only sets
// the flags, so repeated calls are harmless.
void BackgroundFrame::cancel()
{
    cancel_.store(true);
    if (thread_.joinable())
        thread_.join();
    running_.store(false);
}

bool BackgroundFrame::running() const
{
    return running_.load();
}

unsigned BackgroundFrame::generation() const
{
    return generation_.load();
}

unsigned BackgroundFrame::start(const FrameRequest& request, int levelLimit, int firstImageLevel)
{
    cancel();
    // The thread is gone: everything below is this thread's alone until the
    // new one starts.
    cancel_.store(false);
    const unsigned generation = generation_.load() + 1;
    generation_.store(generation);

    FrameRequest own = request;
    const size_t tableSize = transferTableSize;
    opacity_.assign(request.frame.tables.opacity, request.frame.tables.opacity + tableSize);
    color_.assign(request.frame.tables.color, request.frame.tables.color + 3 * tableSize);
    gradientOpacity_.assign(request.frame.tables.gradientOpacity,
                            request.frame.tables.gradientOpacity + tableSize);
    own.frame.tables.opacity = opacity_.data();
    own.frame.tables.color = color_.data();
    own.frame.tables.gradientOpacity = gradientOpacity_.data();

    firstImageLevel_ = std::max(1, firstImageLevel);
    runningLevel_ = wholeLevel_ = 0;
    width_ = request.width;
    height_ = request.height;
    working_.assign(size_t(width_) * size_t(height_) * 3, 0);
    workingAlpha_.assign(size_t(width_) * size_t(height_), 0);
    current_ = FrameProgress();
    current_.generation = generation;
    current_.width = width_;
    current_.height = height_;
    // castFrame casts the passes on the precise path only.
    const bool precise = request.entryPoints != nullptr || (request.raysFromCamera && request.precise);
    current_.passes = precise ? std::max(1, request.passes) : 1;
    startTime_ = frameClockSeconds();
    lastPublished_ = -1.0;
    {
        // Nothing published before belongs to this generation.
        std::lock_guard<std::mutex> lock(mutex_);
        publishedProgress_ = current_;
        ++publishedVersion_;
        published_.clear();
        publishedAlpha_.clear();
    }
    running_.store(true);
    thread_ = std::thread(&BackgroundFrame::run, this, own, levelLimit);
    return generation;
}

void BackgroundFrame::run(FrameRequest request, int levelLimit)
{
    ImageLoopObserver observer;
    observer.rowStarting = &BackgroundFrame::rowStarting;
    observer.context = this;
    observer.cancel = &cancel_;
    observer.levelLimit = levelLimit;
    observer.showsPartialImages = firstImageLevel_ < onlyFinalImage;
    observer.passDone = &BackgroundFrame::passDone;
    ImageLoopStats stats = castFrame(request, working_.data(), observer, workingAlpha_.data());
    if (stoppedAtFrameGate(cancel_))
        stats.cancelled = true;
    publish(true, stats.cancelled, stats);
    running_.store(false);
}

void BackgroundFrame::rowStarting(void* context, int level, int levelCount, int y)
{
    // On the frame thread, between batches: no tile is being written.
    BackgroundFrame* self = static_cast<BackgroundFrame*>(context);
    self->current_.level = level;
    self->current_.levelCount = levelCount;
    self->current_.y = y;
    if (level != self->runningLevel_) {
        self->wholeLevel_ = self->runningLevel_;
        self->runningLevel_ = level;
    }
    // Nothing before the first levels are whole (with refinement) or
    // before the first batch is in (without).
    if (self->firstImageLevel_ >= onlyFinalImage ||
        (levelCount > 1 ? self->wholeLevel_ < self->firstImageLevel_ : y == 0))
        return;
    const double now = frameClockSeconds();
    if (self->lastPublished_ < 0.0 || now - self->lastPublished_ >= self->publishInterval) {
        self->publish(false, false, ImageLoopStats());
        self->lastPublished_ = now;
    }
}

void BackgroundFrame::passDone(void* context, int passesDone, int passes)
{
    // On the frame thread, between passes: the image is the passes' mean.
    BackgroundFrame* self = static_cast<BackgroundFrame*>(context);
    self->current_.passesDone = passesDone;
    self->current_.passes = passes;
    self->current_.level = self->current_.levelCount;
    self->current_.y = self->height_ - 1;
    self->publish(false, false, ImageLoopStats());
    self->lastPublished_ = frameClockSeconds();
    waitAtPassGate(self->cancel_);
}

void BackgroundFrame::publish(bool finished, bool cancelled, const ImageLoopStats& stats)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // A stopped frame's image is not shown; only its end is told.
    if (!cancelled) {
        published_ = working_;
        publishedAlpha_ = workingAlpha_;
    }
    publishedProgress_ = current_;
    publishedProgress_.hasImage = !cancelled;
    publishedProgress_.finished = finished;
    publishedProgress_.cancelled = cancelled;
    publishedProgress_.stats = stats;
    if (finished) {
        publishedProgress_.seconds = frameClockSeconds() - startTime_;
        publishedProgress_.level = stats.levelsDone;
        publishedProgress_.levelCount = stats.levelCount;
        publishedProgress_.y = height_ - 1;
        if (!cancelled && stats.levelsDone == stats.levelCount)
            publishedProgress_.passesDone = current_.passes;
    }
    ++publishedVersion_;
}

// Returns false and leaves the outputs untouched when seenVersion is current. Publishes between
// two calls merge into the latest. The caller's buffers must fit the size given to start.
bool BackgroundFrame::takeImage(unsigned char* image, unsigned& seenVersion, FrameProgress& progress,
                                unsigned char* alpha)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (publishedVersion_ == seenVersion)
        return false;
    seenVersion = publishedVersion_;
    progress = publishedProgress_;
    if (progress.hasImage && !published_.empty()) {
        std::memcpy(image, published_.data(), published_.size());
        if (alpha)
            std::memcpy(alpha, publishedAlpha_.data(), publishedAlpha_.size());
    } else
        progress.hasImage = false;
    return true;
}
