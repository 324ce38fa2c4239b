// The colour dialog: a third GLUT window with ImGui's colour picker, the
// sixteen custom colours as swatches and OK / Cancel, run in a nested event
// loop until it closes.

#include "controls/ColorDialog.h"

#include <GL/freeglut.h>
#include <imgui.h>
#include <unistd.h>

#include <cmath>

#include "controls/ImGuiWindowHost.h"

unsigned int customColors[16] = {};

namespace {

const int dialogWidth = 330;
const int dialogHeight = 410;
// While nothing is pending the nested loop sleeps this long between looks at
// the event queue, so an open dialog costs next to no processor time.
const useconds_t idleSleepMicroseconds = 10000;

ImGuiWindowHost dialogHost;
bool dialogIsOpen = false;
// GLUT's close action from before the dialog, which sets "continue" while it
// runs so that closing its own window only cancels it.
int closeActionBefore = GLUT_ACTION_EXIT;
bool dialogFinished = false;
bool dialogConfirmed = false;
float picked[3] = {0.0f, 0.0f, 0.0f};
float original[4] = {0.0f, 0.0f, 0.0f, 1.0f};  // shown beside the picked colour
int selectedSlot = 0;  // kept between calls, like the colours
ColorDialogScript script = nullptr;

unsigned char toByte(float value)
{
    return (unsigned char)std::lround(std::fmax(0.0f, std::fmin(1.0f, value)) * 255.0f);
}

ImVec4 customColorVector(int slot)
{
    unsigned int value = customColors[slot];
    return ImVec4(float(value & 0xff) / 255.0f, float((value >> 8) & 0xff) / 255.0f,
                  float((value >> 16) & 0xff) / 255.0f, 1.0f);
}

void drawColorDialogContents()
{
    const ImGuiIO& io = ImGui::GetIO();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(io.DisplaySize);
    ImGui::Begin("##colour", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                          ImGuiWindowFlags_NoSavedSettings);
    ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x * 0.78f);
    ImGui::ColorPicker4("##picker", picked,
                        ImGuiColorEditFlags_PickerHueBar | ImGuiColorEditFlags_DisplayRGB |
                            ImGuiColorEditFlags_InputRGB | ImGuiColorEditFlags_Uint8 | ImGuiColorEditFlags_NoAlpha,
                        original);
    ImGui::Spacing();
    ImGui::TextUnformatted("Custom colours:");
    for (int slot = 0; slot < 16; ++slot) {
        ImGui::PushID(slot);
        ImVec2 corner = ImGui::GetCursorScreenPos();
        if (ImGui::ColorButton("##custom", customColorVector(slot), ImGuiColorEditFlags_NoTooltip, ImVec2(28, 22)))
            colorDialogClickCustom(slot);
        if (slot == selectedSlot)
            ImGui::GetWindowDrawList()->AddRect(ImVec2(corner.x - 2, corner.y - 2),
                                                ImVec2(corner.x + 30, corner.y + 24), IM_COL32(0, 0, 0, 255), 0.0f,
                                                0, 2.0f);
        if (slot % 8 != 7)
            ImGui::SameLine();
        ImGui::PopID();
    }
    if (ImGui::Button("Add to custom colours"))
        colorDialogAddCustom();
    ImGui::Separator();
    if (ImGui::Button("OK", ImVec2(90, 0)))
        colorDialogConfirm();
    ImGui::SameLine();
    if (ImGui::Button("Cancel", ImVec2(90, 0)))
        colorDialogCancel();
    if (!ImGui::IsAnyItemActive()) {
        if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape)))
            colorDialogCancel();
        if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter)))
            colorDialogConfirm();
    }
    ImGui::End();
}

// The window manager closed the window: GLUT destroys it after this returns.
void onDialogClosed()
{
    if (dialogHost.context)
        closeImGuiWindow(dialogHost, true);
    dialogFinished = true;
    dialogConfirmed = false;
}

}  // namespace

bool runColorDialog(Color& color)
{
    if (dialogIsOpen)
        return false;  // one dialog at a time
    picked[0] = float(color.getRed()) / 255.0f;
    picked[1] = float(color.getGreen()) / 255.0f;
    picked[2] = float(color.getBlue()) / 255.0f;
    for (int i = 0; i < 3; ++i)
        original[i] = picked[i];
    dialogIsOpen = true;
    dialogFinished = false;
    dialogConfirmed = false;

    int previousWindow = glutGetWindow();
    closeActionBefore = glutGet(GLUT_ACTION_ON_WINDOW_CLOSE);
    glutSetOption(GLUT_ACTION_ON_WINDOW_CLOSE, GLUT_ACTION_CONTINUE_EXECUTION);
    dialogHost.drawContents = drawColorDialogContents;
    int x = glutGet(GLUT_SCREEN_WIDTH) / 2 - dialogWidth / 2;
    int y = glutGet(GLUT_SCREEN_HEIGHT) / 2 - dialogHeight / 2;
    openImGuiWindow(dialogHost, "Colour", x > 0 ? x : 0, y > 0 ? y : 0, dialogWidth, dialogHeight);
    glutSetWindow(dialogHost.window);
    glutCloseFunc(onDialogClosed);

    bool scripted = false;
    while (!dialogFinished) {
        glutMainLoopEvent();
        if (dialogFinished)
            break;
        if (script && !scripted && dialogHost.framesDrawn > 0) {
            scripted = true;
            script();
            continue;
        }
        if (dialogHost.framesToSettle == 0)
            usleep(idleSleepMicroseconds);
    }
    if (dialogHost.context) {
        glutSetWindow(dialogHost.window);
        glutCloseFunc(nullptr);
        closeImGuiWindow(dialogHost, false);
    }
    glutSetOption(GLUT_ACTION_ON_WINDOW_CLOSE, closeActionBefore);
    dialogIsOpen = false;
    if (previousWindow)
        glutSetWindow(previousWindow);
    if (!dialogConfirmed)
        return false;
    color.setRed(toByte(picked[0]));
    color.setGreen(toByte(picked[1]));
    color.setBlue(toByte(picked[2]));
    return true;
}

bool colorDialogOpen()
{
    return dialogIsOpen;
}

void colorDialogProgramWindowClosing()
{
    if (!dialogIsOpen)
        return;
    // GLUT reads the action once the window is gone: with the action from
    // before the dialog it ends the program as at any other time.
    glutSetOption(GLUT_ACTION_ON_WINDOW_CLOSE, closeActionBefore);
    colorDialogCancel();
}

void setColorDialogScript(ColorDialogScript newScript)
{
    script = newScript;
}

Color colorDialogPicked()
{
    return Color(toByte(picked[0]), toByte(picked[1]), toByte(picked[2]), (unsigned char)255);
}

void colorDialogPick(const Color& color)
{
    picked[0] = float(color.getRed()) / 255.0f;
    picked[1] = float(color.getGreen()) / 255.0f;
    picked[2] = float(color.getBlue()) / 255.0f;
    settleImGuiWindow(dialogHost);
}

void colorDialogClickCustom(int slot)
{
    if (slot < 0 || slot > 15)
        return;
    selectedSlot = slot;
    ImVec4 color = customColorVector(slot);
    picked[0] = color.x;
    picked[1] = color.y;
    picked[2] = color.z;
    settleImGuiWindow(dialogHost);
}

void colorDialogAddCustom()
{
    customColors[selectedSlot] = unsigned(toByte(picked[0])) | unsigned(toByte(picked[1])) << 8 |
                                 unsigned(toByte(picked[2])) << 16;
    selectedSlot = (selectedSlot + 1) % 16;
    settleImGuiWindow(dialogHost);
}

void colorDialogConfirm()
{
    dialogConfirmed = true;
    dialogFinished = true;
}

void colorDialogCancel()
{
    dialogConfirmed = false;
    dialogFinished = true;
}

int colorDialogWindowId()
{
    return dialogHost.window;
}
