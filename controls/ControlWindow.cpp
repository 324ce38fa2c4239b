// The control window: a GLUT window of its own drawing the control tree with
// ImGui. It grows and shrinks to fit its contents (rollouts opening and
// closing), within the screen.

#include <GL/freeglut.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "controls/ControlWindow.h"

#include "controls/ColorDialog.h"
#include "controls/ControlDrawing.h"
#include "controls/ControlRedisplay.h"
#include "controls/Controls.h"
#include "controls/ImGuiWindowHost.h"

namespace {

// Wide enough for the camera's three columns; at x 20 it ends left of the
// render window at x 320.
const int controlWindowWidth = 290;
const int controlWindowStartHeight = 760;

int mainWindow = 0;
ImGuiWindowHost controlHost;
int windowY = 0;
int requestedHeight = 0;
float contentHeight = 0.0f;

float footerHeight = 0.0f;  // of the pinned controls, measured in the previous frame

bool hasPinnedControls()
{
    for (const Control* child : controlWindowRoot()->children)
        if (child->pinnedToBottom)
            return true;
    return false;
}

void drawControlWindowContents()
{
    const ImGuiIO& io = ImGui::GetIO();
    const ImGuiStyle& style = ImGui::GetStyle();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(io.DisplaySize);
    const ImGuiWindowFlags fixed = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                   ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoMove |
                                   ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus;
    if (!hasPinnedControls()) {
        ImGui::Begin("##controls", nullptr, fixed);  // scrolls when taller than the screen
        ImGui::PushItemWidth(-1.0f);
        drawControlTree(controlWindowRoot());
        ImGui::PopItemWidth();
        contentHeight = ImGui::GetCursorPosY() - style.ItemSpacing.y + style.WindowPadding.y;
        ImGui::End();
        return;
    }
    // The tree scrolls in a region of its own above the pinned controls,
    // which stay in sight at the bottom however far the tree is scrolled.
    ImGui::Begin("##controls", nullptr, fixed | ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
    const float top = ImGui::GetCursorPosY();
    ImGui::BeginChild("##tree", ImVec2(0.0f, footerHeight > 0.0f ? -footerHeight : 0.0f), false);
    ImGui::PushItemWidth(-1.0f);
    drawControlTree(controlWindowRoot());
    ImGui::PopItemWidth();
    const float treeHeight = ImGui::GetCursorPosY() - style.ItemSpacing.y;
    ImGui::EndChild();
    const float footerTop = ImGui::GetCursorPosY();
    ImGui::PushItemWidth(-1.0f);
    drawPinnedControls(controlWindowRoot());
    ImGui::PopItemWidth();
    const float measured = ImGui::GetCursorPosY() - footerTop;
    contentHeight = top + treeHeight + style.ItemSpacing.y + measured - style.ItemSpacing.y + style.WindowPadding.y;
    ImGui::End();
    if (std::abs(measured - footerHeight) > 0.5f) {
        footerHeight = measured;
        settleImGuiWindow(controlHost);  // lay out again with the new height
    }
}

// Fits the window height to the tree, as far as the screen allows.
void fitWindowHeight()
{
    int screenHeight = glutGet(GLUT_SCREEN_HEIGHT);
    int highest = std::max(200, screenHeight - windowY - 40);
    int wanted = std::min(highest, std::max(120, int(std::ceil(contentHeight))));
    if (wanted == requestedHeight)
        return;
    requestedHeight = wanted;
    int previous = glutGetWindow();
    if (previous != controlHost.window)
        glutSetWindow(controlHost.window);
    glutReshapeWindow(controlWindowWidth, wanted);
    if (previous && previous != controlHost.window)
        glutSetWindow(previous);
}

void afterControlWindowFrame()
{
    fitWindowHeight();
    if (applyQueuedEdits())
        settleImGuiWindow(controlHost);
}

bool controlWindowIgnoresInput()
{
    return colorDialogOpen();
}

// Close callback of the render and the control window.
void onProgramWindowClosing()
{
    noteWindowClosed(glutGetWindow());
    colorDialogProgramWindowClosing();
}

void registerCloseCallback(int window)
{
    int previous = glutGetWindow();
    if (previous != window)
        glutSetWindow(window);
    glutCloseFunc(onProgramWindowClosing);
    if (previous && previous != window)
        glutSetWindow(previous);
}

void (*mainMouse)(int, int, int, int) = nullptr;
void (*mainMotion)(int, int) = nullptr;

void onMainMouse(int button, int state, int x, int y)
{
    if (mainMouse && !colorDialogOpen())
        mainMouse(button, state, x, y);
}

void onMainMotion(int x, int y)
{
    if (mainMotion && !colorDialogOpen())
        mainMotion(x, y);
}

}  // namespace

Control* createControlWindow(const char* title, int x, int y)
{
    if (!controlHost.window) {
        windowY = y;
        requestedHeight = controlWindowStartHeight;
        controlHost.drawContents = drawControlWindowContents;
        controlHost.afterFrame = afterControlWindowFrame;
        controlHost.ignoresInput = controlWindowIgnoresInput;
        openImGuiWindow(controlHost, title, x, y, controlWindowWidth, controlWindowStartHeight);
        registerCloseCallback(controlHost.window);
        setControlWindowGlutId(controlHost.window);
    }
    return controlWindowRoot();
}

void setMainGraphicsWindow(int glutWindowId)
{
    mainWindow = glutWindowId;
    setMainGraphicsWindowGlutId(glutWindowId);
    if (mainWindow)
        registerCloseCallback(mainWindow);
}

void setMainGraphicsWindowInput(void (*mouse)(int button, int state, int x, int y), void (*motion)(int x, int y))
{
    mainMouse = mouse;
    mainMotion = motion;
    if (!mainWindow)
        return;
    int previous = glutGetWindow();
    glutSetWindow(mainWindow);
    glutMouseFunc(mouse ? onMainMouse : nullptr);
    glutMotionFunc(motion ? onMainMotion : nullptr);
    if (previous && previous != mainWindow)
        glutSetWindow(previous);
}

void setControlIdleCallback(void (*idle)())
{
    setHostIdleCallback(idle);
}

int getControlWindowId()
{
    return controlHost.window;
}

bool controlIdleRegistered()
{
    return hostIdleRegistered();
}
