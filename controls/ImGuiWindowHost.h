#pragma once
// A GLUT window drawn by a Dear ImGui context of its own. Each GLUT window has
// its own GL context, so each host keeps its own ImGui context with its own
// OpenGL2 backend state and font texture; every entry point makes the host's
// window and context current together and restores both afterwards.
//
// The host draws only on demand: an input event draws a few frames for ImGui
// to settle hover and active states, then nothing runs until the next event.
// While frames are pending the layer's GLUT idle function is registered (it
// also runs the program's idle function); once all hosts have settled it is
// removed again, so an idle program uses no processor time.

struct ImGuiContext;

struct ImGuiWindowHost {
    int window = 0;
    ImGuiContext* context = nullptr;
    void (*drawContents)() = nullptr;  // builds one ImGui frame, context current
    void (*afterFrame)() = nullptr;    // runs after the frame is shown
    bool (*ignoresInput)() = nullptr;  // true while input must be dropped
    int lastFrameTime = 0;             // milliseconds, for ImGui's time step
    int framesToSettle = 0;
    int framesDrawn = 0;
    bool buttonUnseen = false;         // a button or key changed since the last frame
    bool motionUnseen = false;         // the pointer moved since the last frame
};

// Creates the window at (x, y) with size (width, height) and its ImGui
// context; the previously current GLUT window stays current.
void openImGuiWindow(ImGuiWindowHost& host, const char* title, int x, int y, int width, int height);
// Releases the ImGui context and destroys the window. windowGoing: GLUT is
// already destroying the window (its close callback is running).
void closeImGuiWindow(ImGuiWindowHost& host, bool windowGoing);
// Draws one frame now.
void drawImGuiWindow(ImGuiWindowHost& host);
// Asks for a few frames so ImGui settles after an event or a change.
void settleImGuiWindow(ImGuiWindowHost& host);

void setHostIdleCallback(void (*idle)());
bool hostIdleRegistered();
