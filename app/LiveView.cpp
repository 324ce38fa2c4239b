#include "app/LiveView.h"

#include <GL/glew.h>
#include <GL/freeglut.h>

#include <algorithm>
#include <cstring>
#include <iostream>
#include <vector>

#include "state/AppState.h"
#include "app/ImageSaving.h"
#include "controls/Controls.h"
#include "render/ImageLoop.h"
#include "render/LiveBudget.h"
#include "state/CurrentFrameInputs.h"
#include "views/RayCaster.h"

namespace {

// The state of the frame that is running or was shown last; cleared when a
// frame is stopped for a change, so the view is cast again when it comes back.
FrameInputs frameState;
bool frameStateValid = false;

bool frameRunning = false;
bool frameCoarse = false;
unsigned seenVersion = 0;
float frameStartTime = 0.0f;
double lastChangeTime = -1.0;
bool dragHeld = false;
bool pollArmed = false;
// A new image waits in frameBuffer for the display callback; what the log
// records when it is drawn (its own frame's, whatever started since).
bool imagePending = false;
LiveFrameLog pendingImage;
// The log's entries of the frame that runs.
LiveFrameLog runningFrame;
FrameProgress lastProgress;
LiveFrameLog frameLog;

// Measured on full frames: cast seconds per image position; and the time
// of the box passes of the last frame. Before the first full frame a
// guess of a microsecond (about the default frame on this program's
// sample data).
double secondsPerPosition = 1e-6;
// The level limit of coarse frames, following their measured time (0 until
// one finished: the full frame's time per position gives the first): see
// nextCoarseLevelLimit.
int coarseLevelsLearnt = 0;
double coarseCastBudget = 0.0;
double passSeconds = 0.0;

void pollFrame(int);

void armPoll()
{
    if (pollArmed)
        return;
    pollArmed = true;
    glutTimerFunc(5, pollFrame, 0);
}

void printProgress(const FrameProgress& progress)
{
    std::cout << progressLine(enableProgressRefine != 0, std::max(1, progress.level),
                              std::max(1, progress.levelCount), progress.y, windowSize)
              << std::flush;
}

// Starts the frame for the current state; coarse: only the levels that fit
// the live budget.
void startFrame(bool coarse)
{
    const double before = frameClockSeconds();
    frameStartTime = renderTimer.elapsed();
    backgroundFrame().cancel();
    const FrameInputs inputs = currentFrameInputs();
    FrameRequest request;
    if (!prepareFrameRequest(inputs, request)) {
        frameRunning = false;
        return;
    }
    passSeconds = frameClockSeconds() - before;
    // An input waits for the coarse frame that is running (half of one on
    // average) and then for its own: one and a half frames, box passes
    // included, within the budget.
    const double castBudget = std::max(0.002, liveFrameBudget / 1.5 - passSeconds);
    coarseCastBudget = castBudget;
    const int coarseLevels =
        coarseLevelsLearnt > 0
            ? coarseLevelsLearnt
            : coarseLevelLimit(levelPositionCounts(windowSize, windowSize), secondsPerPosition, castBudget);
    int levelLimit = 0;
    if (coarse) {
        // Coarse levels need refinement, whatever the option says; the
        // full frame after the input rests follows the option.
        request.progressiveRefinement = true;
        levelLimit = coarseLevels;
    }
    frameState = inputs;
    frameStateValid = true;
    frameRunning = true;
    frameCoarse = coarse;
    lastProgress = FrameProgress();
    // A full frame's first image is as detailed as a coarse frame's.
    frameLog.startedGeneration = backgroundFrame().start(request, levelLimit, coarseLevels);
    frameLog.startedCoarse = coarse;
    frameLog.startedAt = before;
    frameLog.startedLevels = levelLimit;
    frameLog.passSeconds = passSeconds;
    runningFrame = frameLog;
    if (!coarse) {
        // As the plain render does: the first line at once.
        FrameProgress first;
        first.level = 1;
        first.levelCount = request.progressiveRefinement ? int(levelPositionCounts(windowSize, windowSize).size()) : 1;
        printProgress(first);
    }
    armPoll();
}

void stopFrame()
{
    backgroundFrame().cancel();
    if (frameRunning)
        frameStateValid = false;
    frameRunning = false;
    frameCoarse = false;
}

void finishFrame(const FrameProgress& progress)
{
    frameRunning = false;
    if (progress.cancelled)
        return;
    if (frameCoarse) {
        if (progress.stats.levelsDone > 0)
            coarseLevelsLearnt = nextCoarseLevelLimit(progress.stats.levelsDone, progress.seconds, coarseCastBudget,
                                                      progress.stats.levelCount);
        return;
    }
    printProgress(progress);
    std::cout << "\nRender Time: " << (renderTimer.elapsed() - frameStartTime) << " seconds\n" << std::flush;
    if (progress.stats.levelsDone == progress.stats.levelCount && progress.seconds > 0.0)
        secondsPerPosition = progress.seconds / (double(windowSize) * windowSize);
    rayImageReady = true;
}

void pollFrame(int)
{
    pollArmed = false;
    if (appPhase != 1)
        return;
    FrameProgress progress;
    if (frameRunning && backgroundFrame().takeImage(frameBuffer, seenVersion, progress, frameAlpha) &&
        progress.generation == backgroundFrame().generation()) {
        lastProgress = progress;
        if (progress.hasImage) {
            // frameBuffer holds this frame's image now; only a full
            // frame's last one may be saved.
            rayImageReady = false;
            imagePending = true;
            pendingImage = runningFrame;
            pendingImage.shownFinal = progress.finished;
            if (!progress.finished && !frameCoarse)
                printProgress(progress);
            glutPostWindowRedisplay(renderWindowId);
        }
        if (progress.finished)
            finishFrame(progress);
    }
    // After a coarse frame: the newest view if it changed meanwhile (still
    // coarse while the input goes on), else the full frame once the input
    // rests.
    const bool resting = !dragHeld && frameClockSeconds() - lastChangeTime >= restSeconds;
    if (!frameRunning && frameCoarse && liveView != 0 && isVolumeMode(renderMode)) {
        const bool changed = currentFrameInputs() != frameState;
        if (changed || resting) {
            glutSetWindow(renderWindowId);
            startFrame(changed && !resting);
            glutPostWindowRedisplay(renderWindowId);
        }
    }
    if (frameRunning || frameCoarse)
        armPoll();
}

} // namespace

void displayBackgroundFrame(bool request)
{
    const bool stale = !frameStateValid || currentFrameInputs() != frameState;
    if (request) {
        showPreviewOverlay = false;
        startFrame(false);
    } else if (stale && liveView != 0) {
        const double now = frameClockSeconds();
        const bool inputGoesOn = dragHeld || (lastChangeTime >= 0.0 && now - lastChangeTime < restSeconds);
        lastChangeTime = now;
        showPreviewOverlay = false;
        // A coarse frame (a budget's worth of work) is not stopped by the
        // next input but followed by the newest view when it ends (see
        // pollFrame): stopping it at every input of a drag would show no
        // image until the hand stops.
        if (!(frameRunning && frameCoarse && inputGoesOn))
            startFrame(inputGoesOn && frameStateValid);
    } else if (stale && frameRunning) {
        stopFrame();
    }
    drawRayImage(frameBuffer);
    if (imagePending) {
        imagePending = false;
        frameLog.shownGeneration = pendingImage.startedGeneration;
        frameLog.shownAt = frameClockSeconds();
        frameLog.shownFinal = pendingImage.shownFinal;
        frameLog.shownCoarse = pendingImage.startedCoarse;
        frameLog.shownStartedAt = pendingImage.startedAt;
        frameLog.shownLevels = pendingImage.startedLevels;
        frameLog.shownPassSeconds = pendingImage.passSeconds;
        ++frameLog.imagesShown;
    }
}

void onLiveViewChanged(int)
{
    redrawRenderWindow();
}

void stopFramesForLoad()
{
    stopFrame();
}

void leaveVolumeModes()
{
    if (frameRunning)
        stopFrame();
}

void drawFrameProgressBar()
{
    if (!frameRunning || frameCoarse)
        return;
    // Share of the image's positions done: the levels before this one and
    // the rows of this one.
    double done = 0.0;
    if (lastProgress.levelCount > 1) {
        const std::vector<long long> levels = levelPositionCounts(windowSize, windowSize);
        for (int i = 0; i + 1 < lastProgress.level && i < int(levels.size()); ++i)
            done += double(levels[size_t(i)]);
        if (lastProgress.level >= 1 && lastProgress.level <= int(levels.size()))
            done += double(levels[size_t(lastProgress.level - 1)]) * lastProgress.y / windowSize;
        done /= double(windowSize) * windowSize;
    } else {
        done = double(lastProgress.y) / windowSize;
    }
    const int width = std::max(2, int(done * windowSize));
    glPushAttrib(GL_SCISSOR_BIT | GL_COLOR_BUFFER_BIT);
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, 0, width, 3);
    glClearColor(0.25f, 0.6f, 1.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glPopAttrib();
}

void cancelRunningFrame()
{
    if (!frameRunning)
        return;
    backgroundFrame().cancel();
    frameRunning = false;
    frameCoarse = false;
    std::cout << "\nRender cancelled\n" << std::flush;
    glutPostWindowRedisplay(renderWindowId);
}

void setDragInProgress(bool held)
{
    dragHeld = held;
    if (!held) {
        // The release is the last input: the rest starts now.
        lastChangeTime = frameClockSeconds() - restSeconds;
        if (frameCoarse)
            armPoll();
    }
}

const LiveFrameLog& liveFrameLog()
{
    return frameLog;
}
