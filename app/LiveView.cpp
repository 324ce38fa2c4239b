#include "app/LiveView.h"

#include <GL/glew.h>
#include <GL/freeglut.h>

#include <algorithm>
#include <cstring>
#include <iostream>
#include <vector>

#include "state/AppState.h"
#include "controls/ControlRedisplay.h"
#include "controls/Controls.h"
#include "render/ImageLoop.h"
#include "render/LiveBudget.h"
#include "render/Refinement.h"
#include "state/CurrentFrameInputs.h"
#include "views/RayCaster.h"
#include "views/ReducedFrames.h"

namespace {

// The state of the frame that is running or was shown last; cleared when a
// frame is stopped for a change, so the view is cast again when it comes back.
FrameInputs frameState;
bool frameStateValid = false;
// The state the last redraw saw: a redraw that finds another one is an
// input (a redraw for a new image is not).
FrameInputs seenState;

bool frameRunning = false;
// The running (or last) frame is one cast while the view moves: a small
// picture, scaled up when drawn.
bool frameCoarse = false;
unsigned seenVersion = 0;
float frameStartTime = 0.0f;
double lastChangeTime = -1.0;
bool pollArmed = false;
// A new image waits for the display callback; what the log records when it
// is drawn (its own frame's, whatever started since).
bool imagePending = false;
LiveFrameLog pendingImage;
// The log's entries of the frame that runs.
LiveFrameLog runningFrame;
FrameProgress lastProgress;
LiveFrameLog frameLog;

// The newest image of a moving frame, movingSide rays a side; shown scaled
// up instead of frameBuffer while showMoving.
std::vector<unsigned char> movingImage;
int movingSide = 0;
bool showMoving = false;
// The side of the next moving frame (0 until a full frame or a moving one
// has been measured), following the measured time of those before.
int nextSide = 0;
double lastFullSeconds = 0.0;
double passSeconds = 0.0;

void pollFrame(int);

void armPoll()
{
    if (pollArmed)
        return;
    pollArmed = true;
    // A moving frame takes a budget's worth of time: its end is seen soon.
    glutTimerFunc(frameCoarse ? 2 : 5, pollFrame, 0);
}

void printProgress(const FrameProgress& progress)
{
    std::cout << progressLine(enableProgressRefine != 0, std::max(1, progress.level),
                              std::max(1, progress.levelCount), progress.y, windowSize, progress.passesDone,
                              progress.passes)
              << std::flush;
}

// The refinement level of a full frame whose blocks are as fine as a moving
// frame's rays: its first image is then no coarser than the moving image
// it replaces (at the usual sides that is the final image alone, as the
// fast loop casts the finest levels in one pass).
int firstLevelAsFineAs(int side)
{
    const double k = double(windowSize) / double(std::max(1, side));
    int block = windowSize, level = 1;
    while (block > k && block > 1) {
        block = nextBlockSize(block);
        ++level;
    }
    return level;
}

// Starts the frame for the current state; moving: a small picture, cast
// while input goes on.
void startFrame(bool moving)
{
    const double before = frameClockSeconds();
    frameStartTime = renderTimer.elapsed();
    backgroundFrame().cancel();
    const FrameInputs inputs = currentFrameInputs();
    if (nextSide == 0)
        nextSide = firstMovingSide(windowSize, lastFullSeconds, movingFrameBudget);
    FrameRequest request;
    const bool prepared =
        moving ? prepareMovingFrameRequest(inputs, request, nextSide) : prepareFrameRequest(inputs, request);
    if (!prepared) {
        frameRunning = false;
        return;
    }
    passSeconds = frameClockSeconds() - before;
    frameState = inputs;
    frameStateValid = true;
    frameRunning = true;
    frameCoarse = moving;
    lastProgress = FrameProgress();
    // A moving frame shows its final image alone; a full frame after moving
    // ones shows nothing coarser than they did; a full frame from a still
    // view shows its levels from 48-pixel blocks on.
    const int firstImage = moving || (showMoving && !request.progressiveRefinement) ? onlyFinalImage
                           : showMoving                                          ? firstLevelAsFineAs(movingSide)
                                                                                 : 5;
    frameLog.startedGeneration = backgroundFrame().start(request, 0, firstImage);
    frameLog.startedCoarse = moving;
    frameLog.startedAt = before;
    frameLog.startedSide = request.width;
    frameLog.passSeconds = passSeconds;
    runningFrame = frameLog;
    if (!moving) {
        // As the plain render does: the first line at once.
        FrameProgress first;
        first.level = 1;
        first.levelCount = request.progressiveRefinement ? int(levelPositionCounts(windowSize, windowSize).size()) : 1;
        // castFrame casts the passes on the precise path only.
        first.passes = request.entryPoints != nullptr ? std::max(1, request.passes) : 1;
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
        nextSide = nextMovingSide(windowSize, progress.width, progress.seconds, movingFrameBudget,
                                  fullMovingFrameBudget);
        return;
    }
    printProgress(progress);
    std::cout << "\nRender Time: " << (renderTimer.elapsed() - frameStartTime) << " seconds\n" << std::flush;
    if (progress.stats.levelsDone == progress.stats.levelCount && progress.seconds > 0.0)
        lastFullSeconds = progress.seconds;
    rayImageReady = true;
}

// Notes a change of the view since the last look as an input.
void noteChanges(const FrameInputs& now)
{
    if (now != seenState) {
        seenState = now;
        lastChangeTime = frameClockSeconds();
    }
}

bool resting()
{
    return frameClockSeconds() - lastChangeTime >= restSeconds;
}

void pollFrame(int)
{
    pollArmed = false;
    if (appPhase != appPhaseRunning)
        return;
    FrameProgress progress;
    if (frameRunning) {
        unsigned char* image = frameBuffer;
        unsigned char* alpha = frameAlpha;
        if (frameCoarse) {
            movingImage.resize(size_t(windowSize) * windowSize * 3);
            image = movingImage.data();
            // A moving image is never saved: no alpha kept.
            alpha = nullptr;
        }
        if (backgroundFrame().takeImage(image, seenVersion, progress, alpha) &&
            progress.generation == backgroundFrame().generation()) {
            lastProgress = progress;
            if (progress.hasImage) {
                // Only a full frame's last image may be saved.
                rayImageReady = false;
                imagePending = true;
                pendingImage = runningFrame;
                pendingImage.shownFinal = progress.finished;
                showMoving = frameCoarse;
                movingSide = frameCoarse ? progress.width : movingSide;
                if (!progress.finished && !frameCoarse)
                    printProgress(progress);
                postRedisplayIfOpen(renderWindowId);
            }
            if (progress.finished)
                finishFrame(progress);
        }
    }
    // After a moving frame: the newest view if it changed meanwhile (still
    // moving while the input goes on), else the full frame once the input
    // rests, whether or not a button is held.
    if (!frameRunning && frameCoarse && liveView != 0 && isVolumeMode(renderMode)) {
        const FrameInputs now = currentFrameInputs();
        noteChanges(now);
        const bool changed = now != frameState;
        const bool rest = resting();
        if (changed || rest) {
            glutSetWindow(renderWindowId);
            startFrame(!rest);
            postRedisplayIfOpen(renderWindowId);
        }
    }
    if (frameRunning || frameCoarse)
        armPoll();
}

} // namespace

bool updateBackgroundFrame(bool request)
{
    const FrameInputs now = currentFrameInputs();
    const bool stale = !frameStateValid || now != frameState;
    noteChanges(now);
    if (request) {
        showPreviewOverlay = false;
        startFrame(false);
    } else if (stale && liveView != 0) {
        showPreviewOverlay = false;
        // A moving frame (a budget's worth of work) is not stopped by the
        // next input but followed by the newest view when it ends (see
        // pollFrame): stopping it at every input of a drag would show no
        // image until the hand stops. A view never cast (Live just on, a
        // new data set) is cast in full at once, unless the volume is a
        // scan larger than memory with a moving frames' copy: its first
        // picture then comes from the copy in a fraction of a second (a
        // frame while moving), and the full frame follows at rest.
        if (!(frameRunning && frameCoarse))
            startFrame(frameStateValid || hasReducedCopy(volume));
    } else if (stale && frameRunning) {
        stopFrame();
    }
    return request || liveView == 0 || !frameRunning || !frameCoarse || imagePending || showPreviewOverlay;
}

void drawBackgroundFrame()
{
    if (showMoving && movingSide > 0)
        drawScaledRayImage(movingImage.data(), movingSide);
    else
        drawRayImage(frameBuffer);
    if (imagePending) {
        imagePending = false;
        frameLog.shownGeneration = pendingImage.startedGeneration;
        frameLog.shownAt = frameClockSeconds();
        frameLog.shownFinal = pendingImage.shownFinal;
        frameLog.shownCoarse = pendingImage.startedCoarse;
        frameLog.shownStartedAt = pendingImage.startedAt;
        frameLog.shownSide = pendingImage.startedSide;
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
    // The moving picture shows the data set that goes: the new one's first
    // frame shows its own refinement levels. Its frames cost what they
    // cost: the sides are learnt again.
    showMoving = false;
    nextSide = 0;
    lastFullSeconds = 0.0;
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

bool frameInProgress()
{
    return frameRunning;
}

void cancelRunningFrame()
{
    if (!frameRunning)
        return;
    backgroundFrame().cancel();
    frameRunning = false;
    frameCoarse = false;
    std::cout << "\nRender cancelled\n" << std::flush;
    postRedisplayIfOpen(renderWindowId);
}

void setDragInProgress(bool held)
{
    holdControlWindowRedisplays(held);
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
