/*
 * Posts redraws of the control window through GLUT, at once or, while held, spaced out by a
 * one-shot timer. A request made too soon after the last post sets a flag, and the timer or the
 * release then posts once for however many requests came in between. Requests made before the
 * window's id is recorded are dropped. Each post also passes a check against the list of closed
 * windows.
 */
#include "controls/ControlRedisplay.h"

#include <GL/freeglut.h>

#include <algorithm>
#include <chrono>
#include <vector>

static int controlWindowGlutId = 0;
static std::vector<int> closedWindows;
static int mainGraphicsWindowGlutId = 0;

namespace {

bool held = false;
// A redisplay asked for while held and not yet posted; the timer that posts it.
bool deferred = false;
bool timerArmed = false;
double lastPosted = -1.0;

double clockSeconds()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

void post()
{
    deferred = false;
    lastPosted = clockSeconds();
    if (controlWindowGlutId)
        postRedisplayIfOpen(controlWindowGlutId);
}

void postDeferred(int)
{
    // A GLUT timer cannot be cancelled, so after a release has posted it still fires and may find
    // nothing deferred.
    timerArmed = false;
    if (deferred)
        post();
}

} // namespace

void postControlWindowRedisplay()
{
    if (!controlWindowGlutId)
        return;
    const double sinceLast = clockSeconds() - lastPosted;
    if (!held || lastPosted < 0.0 || sinceLast >= heldRedisplayInterval) {
        post();
        return;
    }
    deferred = true;
    if (!timerArmed) {
        timerArmed = true;
        // The + 1 makes up for the cut fraction: 0.03 s after the last post it waits about 71 ms.
        glutTimerFunc(unsigned((heldRedisplayInterval - sinceLast) * 1000.0) + 1, postDeferred, 0);
    }
}

void holdControlWindowRedisplays(bool hold)
{
    held = hold;
    if (!hold && deferred)
        post();
}

int mainGraphicsWindow()
{
    return mainGraphicsWindowGlutId;
}

void setControlWindowGlutId(int glutWindowId)
{
    controlWindowGlutId = glutWindowId;
}

void setMainGraphicsWindowGlutId(int glutWindowId)
{
    mainGraphicsWindowGlutId = glutWindowId;
}

void postRedisplayIfOpen(int window)
{
    if (window <= 0 || glutGet(GLUT_INIT_STATE) == 0 ||
        std::find(closedWindows.begin(), closedWindows.end(), window) != closedWindows.end())
        return;
    glutPostWindowRedisplay(window);
}

void noteWindowClosed(int window)
{
    if (window > 0)
        closedWindows.push_back(window);
}
