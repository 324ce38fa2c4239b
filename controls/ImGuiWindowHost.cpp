// GLUT windows drawn by ImGui contexts of their own; see ImGuiWindowHost.h.
// The GLUT backend of ImGui works on whatever context is current and keeps
// only its clock as global state, so its input functions are wrapped here to
// select the right context, and the time step is kept per host instead.

#include "controls/ControlRedisplay.h"
#include "controls/ImGuiWindowHost.h"

#include <GL/freeglut.h>
#include <imgui.h>
#include <imgui_impl_glut.h>
#include <imgui_impl_opengl2.h>

#include <algorithm>
#include <vector>

namespace {

// ImGui needs a frame to see a button change and one more to settle hover
// and active states; the third covers a value that changed in the second.
const int settleFrameCount = 3;

std::vector<ImGuiWindowHost*> hosts;
void (*programIdle)() = nullptr;
bool idleRegistered = false;

ImGuiWindowHost* currentHost()
{
    int window = glutGetWindow();
    for (ImGuiWindowHost* host : hosts)
        if (host->window == window)
            return host;
    return nullptr;
}

// Makes a host's ImGui context current for the lifetime of the object.
class ContextScope {
public:
    explicit ContextScope(ImGuiContext* context) : previous(ImGui::GetCurrentContext())
    {
        ImGui::SetCurrentContext(context);
    }
    ~ContextScope() { ImGui::SetCurrentContext(previous); }

private:
    ImGuiContext* previous;
};

void layerIdle()
{
    if (programIdle)
        programIdle();
    bool pending = false;
    for (ImGuiWindowHost* host : hosts)
        if (host->framesToSettle > 0) {
            postRedisplayIfOpen(host->window);
            pending = true;
        }
    if (!pending) {
        glutIdleFunc(nullptr);
        idleRegistered = false;
    }
}

void registerIdle()
{
    if (!idleRegistered) {
        glutIdleFunc(layerIdle);
        idleRegistered = true;
    }
}

// Returns the host of the current window if it accepts input now.
// ImGui 1.86 reads the pointer and the buttons once per frame, so events that
// arrive together are shown to it in frames of their own where it matters:
// before any event that follows a button or key change (a press and release
// together would be lost), and before a button change that follows pointer
// movement (the end of a drag would be lost). Plain movements are merged.
ImGuiWindowHost* inputHost(bool buttonOrKey)
{
    ImGuiWindowHost* host = currentHost();
    if (!host || !host->context || (host->ignoresInput && host->ignoresInput()))
        return nullptr;
    if (host->buttonUnseen || (buttonOrKey && host->motionUnseen))
        drawImGuiWindow(*host);
    if (buttonOrKey)
        host->buttonUnseen = true;
    else
        host->motionUnseen = true;
    return host;
}

void onDisplay()
{
    if (ImGuiWindowHost* host = currentHost())
        drawImGuiWindow(*host);
}

void onReshape(int width, int height)
{
    ImGuiWindowHost* host = currentHost();
    if (!host || !host->context)
        return;
    ContextScope scope(host->context);
    ImGui_ImplGLUT_ReshapeFunc(width, height);
    settleImGuiWindow(*host);
}

void onMouse(int button, int state, int x, int y)
{
    if (ImGuiWindowHost* host = inputHost(true)) {
        ContextScope scope(host->context);
        ImGui_ImplGLUT_MouseFunc(button, state, x, y);
        settleImGuiWindow(*host);
    }
}

void onMotion(int x, int y)
{
    if (ImGuiWindowHost* host = inputHost(false)) {
        ContextScope scope(host->context);
        ImGui_ImplGLUT_MotionFunc(x, y);
        settleImGuiWindow(*host);
    }
}

void onWheel(int wheel, int direction, int x, int y)
{
    if (ImGuiWindowHost* host = inputHost(false)) {
        ContextScope scope(host->context);
        ImGui_ImplGLUT_MouseWheelFunc(wheel, direction, x, y);
        settleImGuiWindow(*host);
    }
}

void onKeyboard(unsigned char key, int x, int y)
{
    if (ImGuiWindowHost* host = inputHost(true)) {
        ContextScope scope(host->context);
        ImGui_ImplGLUT_KeyboardFunc(key, x, y);
        settleImGuiWindow(*host);
    }
}

void onKeyboardUp(unsigned char key, int x, int y)
{
    if (ImGuiWindowHost* host = inputHost(true)) {
        ContextScope scope(host->context);
        ImGui_ImplGLUT_KeyboardUpFunc(key, x, y);
        settleImGuiWindow(*host);
    }
}

void onSpecial(int key, int x, int y)
{
    if (ImGuiWindowHost* host = inputHost(true)) {
        ContextScope scope(host->context);
        ImGui_ImplGLUT_SpecialFunc(key, x, y);
        settleImGuiWindow(*host);
    }
}

void onSpecialUp(int key, int x, int y)
{
    if (ImGuiWindowHost* host = inputHost(true)) {
        ContextScope scope(host->context);
        ImGui_ImplGLUT_SpecialUpFunc(key, x, y);
        settleImGuiWindow(*host);
    }
}

void applyStyle()
{
    ImGui::StyleColorsLight();
    ImGuiStyle& style = ImGui::GetStyle();
    style.WindowPadding = ImVec2(6, 6);
    style.FramePadding = ImVec2(4, 2);
    style.ItemSpacing = ImVec2(6, 3);
    style.ItemInnerSpacing = ImVec2(4, 3);
    style.IndentSpacing = 10;
    style.WindowRounding = 0;
    style.ChildBorderSize = 1;
    style.FrameBorderSize = 1;
    style.Colors[ImGuiCol_WindowBg] = ImVec4(0.86f, 0.86f, 0.86f, 1.0f);
    style.Colors[ImGuiCol_ChildBg] = ImVec4(0.0f, 0.0f, 0.0f, 0.0f);
    style.Colors[ImGuiCol_PopupBg].w = 1.0f;
    style.Colors[ImGuiCol_Border] = ImVec4(0.45f, 0.45f, 0.45f, 1.0f);
}

}  // namespace

void openImGuiWindow(ImGuiWindowHost& host, const char* title, int x, int y, int width, int height)
{
    int previousWindow = glutGetWindow();
    int previousMode = glutGet(GLUT_INIT_DISPLAY_MODE);
    int previousX = glutGet(GLUT_INIT_WINDOW_X);
    int previousY = glutGet(GLUT_INIT_WINDOW_Y);
    int previousWidth = glutGet(GLUT_INIT_WINDOW_WIDTH);
    int previousHeight = glutGet(GLUT_INIT_WINDOW_HEIGHT);
    glutInitDisplayMode(GLUT_RGBA | GLUT_DOUBLE);
    glutInitWindowPosition(x, y);
    glutInitWindowSize(width, height);
    host.window = glutCreateWindow(title);
    glutInitDisplayMode(unsigned(previousMode));
    glutInitWindowPosition(previousX, previousY);
    glutInitWindowSize(previousWidth, previousHeight);

    glutDisplayFunc(onDisplay);
    glutReshapeFunc(onReshape);
    glutMouseFunc(onMouse);
    glutMotionFunc(onMotion);
    glutPassiveMotionFunc(onMotion);
    glutMouseWheelFunc(onWheel);
    glutKeyboardFunc(onKeyboard);
    glutKeyboardUpFunc(onKeyboardUp);
    glutSpecialFunc(onSpecial);
    glutSpecialUpFunc(onSpecialUp);

    host.context = ImGui::CreateContext();
    {
        ContextScope scope(host.context);
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;  // no layout file in the working folder
        io.LogFilename = nullptr;
        io.DisplaySize = ImVec2(float(width), float(height));
        applyStyle();
        ImGui_ImplGLUT_Init();
        ImGui_ImplOpenGL2_Init();
    }
    host.lastFrameTime = glutGet(GLUT_ELAPSED_TIME);
    host.framesDrawn = 0;
    host.buttonUnseen = false;
    host.motionUnseen = false;
    hosts.push_back(&host);
    settleImGuiWindow(host);
    if (previousWindow)
        glutSetWindow(previousWindow);
}

void closeImGuiWindow(ImGuiWindowHost& host, bool windowGoing)
{
    hosts.erase(std::remove(hosts.begin(), hosts.end(), &host), hosts.end());
    int previousWindow = glutGetWindow();
    if (host.context) {
        // The font texture belongs to this window's GL context.
        if (previousWindow != host.window)
            glutSetWindow(host.window);
        ImGuiContext* previousContext = ImGui::GetCurrentContext();
        ImGui::SetCurrentContext(host.context);
        ImGui_ImplOpenGL2_Shutdown();
        ImGui_ImplGLUT_Shutdown();
        ImGui::DestroyContext(host.context);
        ImGui::SetCurrentContext(previousContext == host.context ? nullptr : previousContext);
        host.context = nullptr;
    }
    if (!windowGoing)
        glutDestroyWindow(host.window);
    if (previousWindow && previousWindow != host.window)
        glutSetWindow(previousWindow);
    host.window = 0;
    host.framesToSettle = 0;
}

void drawImGuiWindow(ImGuiWindowHost& host)
{
    if (!host.context)
        return;
    int previousWindow = glutGetWindow();
    if (previousWindow != host.window)
        glutSetWindow(host.window);
    {
        ContextScope scope(host.context);
        ImGuiIO& io = ImGui::GetIO();
        int width = glutGet(GLUT_WINDOW_WIDTH);
        int height = glutGet(GLUT_WINDOW_HEIGHT);
        io.DisplaySize = ImVec2(float(width), float(height));
        int now = glutGet(GLUT_ELAPSED_TIME);
        io.DeltaTime = float(std::max(1, now - host.lastFrameTime)) / 1000.0f;
        host.lastFrameTime = now;
        host.buttonUnseen = false;
        host.motionUnseen = false;

        ImGui_ImplOpenGL2_NewFrame();
        ImGui::NewFrame();
        if (host.drawContents)
            host.drawContents();
        ImGui::Render();

        glViewport(0, 0, width, height);
        ImVec4 background = ImGui::GetStyle().Colors[ImGuiCol_WindowBg];
        glClearColor(background.x, background.y, background.z, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        ImGui_ImplOpenGL2_RenderDrawData(ImGui::GetDrawData());
        glutSwapBuffers();
    }
    ++host.framesDrawn;
    if (host.framesToSettle > 0)
        --host.framesToSettle;
    // Chaining the redisplays lets the frames run under glutMainLoopEvent too,
    // where no idle function is called.
    if (host.framesToSettle > 0)
        postRedisplayIfOpen(host.window);
    if (host.afterFrame)
        host.afterFrame();
    if (previousWindow && previousWindow != host.window)
        glutSetWindow(previousWindow);
    bool pending = false;
    for (ImGuiWindowHost* each : hosts)
        pending = pending || each->framesToSettle > 0;
    if (!pending && idleRegistered) {
        glutIdleFunc(nullptr);
        idleRegistered = false;
    }
}

void settleImGuiWindow(ImGuiWindowHost& host)
{
    if (!host.window)
        return;
    host.framesToSettle = settleFrameCount;
    postRedisplayIfOpen(host.window);
    registerIdle();
}

void setHostIdleCallback(void (*idle)())
{
    programIdle = idle;
}

bool hostIdleRegistered()
{
    return idleRegistered;
}
