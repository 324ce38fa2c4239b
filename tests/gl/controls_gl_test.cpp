// Tests of the control layer and the colour dialog under Xvfb. A render
// window with a counting display function stands in for the viewer, and the
// control window shows the viewer's panel tree (built here the same way the
// viewer builds it), so the tests also see the real layout. Run with
// LUMORA_CONTROLS_SHOW=<seconds> to keep the windows up after the tests (and
// then the colour dialog as long); LUMORA_CONTROLS_OPEN_ALL=1 opens every rollout.

#include <gtest/gtest.h>

#include <GL/freeglut.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "controls/Arcball.h"
#include "controls/ColorDialog.h"
#include "controls/ControlDrawing.h"
#include "controls/ControlRedisplay.h"
#include "controls/ControlWindow.h"
#include "controls/Controls.h"
#include "WindowClose.h"

namespace {

int mainWindow = 0;
int mainDisplays = 0;
int windowAfterCreation = 0;
Control* root = nullptr;

struct CallbackRecord {
    int count = 0;
    int id = 0;
    int window = 0;
};
CallbackRecord calls;

void recordCall(int id)
{
    ++calls.count;
    calls.id = id;
    calls.window = glutGetWindow();
}

void countingDisplay()
{
    ++mainDisplays;
    glClearColor(0.1f, 0.1f, 0.15f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glutSwapBuffers();
}

void doNothing() {}

// Live variables of the panel.
int volumeIndex = 3;
int renderMode = 0;
int previewEnabled = 1;
float histogramScale = 1.0f;
float camRot[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
float lightRot[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
float camZoom = 1.0f;
float clips[6] = {0, 1, 0, 1, 0, 1};
int options[5] = {1, 1, 1, 1, 1};
float stepSize = 1.0f;
int loadSave[5] = {1, 1, 1, 1, 1};
int selectedEntry = 0;
std::string settingsName;

Control* sliceBar = nullptr;
Control* previewBox = nullptr;
Control* renderButton = nullptr;
std::vector<Control*> rollouts;  // in the order they are shown

void buildPanel()
{
    bool openAll = std::getenv("LUMORA_CONTROLS_OPEN_ALL") != nullptr;
    Control* files = addPanel(root, "Volume File");
    Control* fileGroup = addRadioGroup(files, &volumeIndex, -1, recordCall);
    for (const char* name : {"cthead", "hurricane", "lobster", "skewed head", "stagbeetle", "xmax present", "xmas tree"})
        addRadioButton(fileGroup, name);
    Control* render = addPanel(root, "Render");
    Control* modes = addRadioGroup(render, &renderMode, -1, recordCall);
    for (const char* name : {"Slice X", "Slice Y", "Slice Z", "Volume (accumulate)", "Volume (MIP)", "Volume (average)"})
        addRadioButton(modes, name);
    Control* slicing = addPanel(root, "Slicing");
    for (const char* name : {"X Slice", "Y Slice", "Z Slice"}) {
        Control* bar = addIntScrollBar(slicing, name, nullptr, -1, recordCall);
        bar->set_int_limits(1, 8);
        bar->set_int_val(4);
        if (!sliceBar)
            sliceBar = bar;
    }
    Control* rendering = addPanel(root, "Volume Rendering");
    Control* transfer = addRollout(rendering, "Transfer Function", true);
    previewBox = addCheckBox(transfer, "Preview", &previewEnabled, -1, nullptr);
    addStaticText(transfer, "Histogram scale:");
    Control* scale = addFloatScrollBar(transfer, "Scale Histogram", &histogramScale, -1, nullptr);
    scale->set_int_limits(1, 12);
    scale->set_int_val(1);
    Control* camera = addRollout(rendering, "Camera", true);
    addRotation(camera, "Rotation", camRot, 0, recordCall)->set_spin(1.0f);
    addColumn(camera, false);
    addTranslation(camera, "Translation", TranslationAxes::XY, nullptr, -1, recordCall)->set_speed(0.01f);
    addColumn(camera, false);
    addTranslation(camera, "Zoom", TranslationAxes::Z, &camZoom, 0, recordCall)->set_speed(0.01f);
    Control* light = addRollout(rendering, "Light", openAll);
    addRotation(light, "Rotation", lightRot, 0, recordCall);
    Control* clipping = addRollout(rendering, "Clipping", openAll);
    for (int axis = 0; axis < 3; ++axis) {
        std::string letter(1, char('X' + axis));
        addStaticText(clipping, letter + " Clipping");
        for (int bound = 0; bound < 2; ++bound) {
            Control* bar = addFloatScrollBar(clipping, letter + " Clip", &clips[axis * 2 + bound], -1, recordCall);
            bar->set_float_limits(0.0f, 1.0f);
            bar->set_float_val(float(bound));
            bar->set_speed(0.01f);
        }
    }
    Control* optionRollout = addRollout(rendering, "Options", openAll);
    const char* optionNames[5] = {"Enable lights", "Enable adaptive step size", "Enable trilinear interpolation",
                                  "Enable preshading", "Enable progressive refinement"};
    for (int i = 0; i < 5; ++i)
        addCheckBox(optionRollout, optionNames[i], &options[i], -1, nullptr);
    addFloatSpinner(optionRollout, "Step size", &stepSize, -1, nullptr)->set_float_limits(0.01f, 10.0f);
    Control* saveLoad = addRollout(rendering, "Save/Load", openAll);
    const char* groups[5] = {"Load/Save Transferfunction", "Load/Save Camera", "Load/Save Light",
                             "Load/Save Clipping", "Load/Save Options"};
    for (int i = 0; i < 5; ++i)
        addCheckBox(saveLoad, groups[i], &loadSave[i], -1, nullptr);
    Control* list = addListBox(saveLoad, "File", &selectedEntry, -1, recordCall);
    for (int i = 0; i < 10; ++i)
        list->add_item(i, std::to_string(i) + ": <empty>");
    addButton(saveLoad, "Load from file", -1, recordCall);
    addTextField(saveLoad, "Name", &settingsName, -1, nullptr);
    addButton(saveLoad, "Save to file", -1, recordCall);
    renderButton = addButton(rendering, "Render Volume", -1, recordCall);
    rollouts = {transfer, camera, light, clipping, optionRollout, saveLoad};
}

// Runs the event loop the way the viewer does, without its sleeping.
void pumpEvents(int rounds = 20)
{
    for (int i = 0; i < rounds; ++i) {
        glutMainLoopEvent();
        usleep(2000);
    }
}

// Runs events until the layer has no idle work left; false if it never settles.
bool pumpUntilSettled()
{
    for (int i = 0; i < 500; ++i) {
        glutMainLoopEvent();
        if (!controlIdleRegistered())
            return true;
        usleep(2000);
    }
    return false;
}

void runCommand(const std::string& command)
{
    if (std::system(command.c_str()) != 0)
        ADD_FAILURE() << "command failed: " << command;
}

// Clicks the middle of a control in the control window through X.
void clickControl(const Control* control)
{
    float rect[4];
    ASSERT_TRUE(controlItemRect(control, rect)) << control->label;
    int previous = glutGetWindow();
    glutSetWindow(getControlWindowId());
    int x = glutGet(GLUT_WINDOW_X) + int(rect[0]) + 6;
    int y = glutGet(GLUT_WINDOW_Y) + int((rect[1] + rect[3]) * 0.5f);
    glutSetWindow(previous);
    runCommand("xdotool mousemove " + std::to_string(x) + " " + std::to_string(y) + " click 1");
}

// A parent outside the window's tree, for controls the tests make on the fly.
Control scratch;

}  // namespace

// ---- setters ---------------------------------------------------------------

TEST(ControlSetters, ClampToLimitsWriteTheLiveVariableAndNeverCallBack)
{
    struct Case {
        ControlKind kind;
        float low, high;
        float set;
        float expected;
    };
    const Case cases[] = {
        {ControlKind::IntScrollBar, 1, 8, 20, 8},
        {ControlKind::IntScrollBar, 1, 8, -3, 1},
        {ControlKind::FloatScrollBar, 0, 1, 1.5f, 1},
        {ControlKind::FloatScrollBar, 0, 1, -0.5f, 0},
        {ControlKind::FloatScrollBar, 0, 1, 0.25f, 0.25f},
        {ControlKind::FloatSpinner, 0.01f, 10, 0, 0.01f},
        {ControlKind::FloatSpinner, 0.01f, 10, 11, 10},
    };
    for (const Case& c : cases) {
        int liveInt = 0;
        float liveFloat = 0.0f;
        Control* control = c.kind == ControlKind::IntScrollBar ? addIntScrollBar(&scratch, "bar", &liveInt, 7, recordCall)
                           : c.kind == ControlKind::FloatScrollBar
                               ? addFloatScrollBar(&scratch, "bar", &liveFloat, 7, recordCall)
                               : addFloatSpinner(&scratch, "spin", &liveFloat, 7, recordCall);
        control->set_float_limits(c.low, c.high);
        calls = CallbackRecord();
        control->set_float_val(c.set);
        float live = c.kind == ControlKind::IntScrollBar ? float(liveInt) : liveFloat;
        EXPECT_FLOAT_EQ(live, c.expected) << int(c.kind) << " set " << c.set;
        EXPECT_FLOAT_EQ(control->get_float_val(), c.expected);
        control->set_int_val(int(c.set));
        EXPECT_GE(control->get_float_val(), c.low);
        EXPECT_LE(control->get_float_val(), c.high);
        EXPECT_EQ(calls.count, 0);
    }
}

TEST(ControlSetters, NewLimitsMoveABarWithoutLiveVariableIntoRange)
{
    Control* bar = addIntScrollBar(&scratch, "Z Slice", nullptr, -1, recordCall);
    bar->set_int_val(40);
    EXPECT_EQ(bar->get_int_val(), 40);
    bar->set_int_limits(1, 8);
    EXPECT_EQ(bar->intValue, 8);
    // A one-voxel axis: the bar's value becomes 1 even when set to 0.
    bar->set_int_limits(1, 1);
    bar->set_int_val(0);
    EXPECT_EQ(bar->get_int_val(), 1);

    // A float bar with integer limits, as the histogram scale uses.
    float scale = 9.0f;
    Control* scaleBar = addFloatScrollBar(&scratch, "Scale Histogram", &scale, -1, recordCall);
    calls = CallbackRecord();
    scaleBar->set_int_limits(1, 5);
    EXPECT_FLOAT_EQ(scale, 5.0f);
    EXPECT_EQ(calls.count, 0);
}

// ---- user edits ------------------------------------------------------------

TEST(ControlUserEdits, WriteTheVariableRedrawTheRenderWindowAndCallBackOnceThere)
{
    int live = 0;
    float liveFloat = 0.5f;
    std::string text;
    float array[16] = {};
    float zoom = 1.0f;
    Control* group = addRadioGroup(&scratch, &live, 11, recordCall);
    addRadioButton(group, "a");
    addRadioButton(group, "b");
    Control* bar = addFloatScrollBar(&scratch, "Clip", &liveFloat, 12, recordCall);
    bar->set_float_limits(0.0f, 1.0f);
    Control* field = addTextField(&scratch, "Name", &text, 13, recordCall);
    Control* rotation = addRotation(&scratch, "Rotation", array, 14, recordCall);
    Control* zoomPad = addTranslation(&scratch, "Zoom", TranslationAxes::Z, &zoom, 15, recordCall);
    Control* button = addButton(&scratch, "Render Volume", 16, recordCall);
    const float turned[16] = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

    struct Case {
        Control* control;
        std::function<void()> edit;
        std::function<bool()> written;
    };
    const std::vector<Case> cases = {
        {group, [&] { userSetInt(group, 1); }, [&] { return live == 1; }},
        {bar, [&] { userSetFloat(bar, 3.0f); }, [&] { return liveFloat == 1.0f; }},
        {field, [&] { userSetText(field, "entry"); }, [&] { return text == "entry"; }},
        {rotation, [&] { userSetArray(rotation, turned); }, [&] { return array[1] == 1.0f && array[4] == -1.0f; }},
        {zoomPad, [&] { userSetTranslation(zoomPad, 0, 0, 2.5f); }, [&] { return zoom == 2.5f; }},
        {button, [&] { userPress(button); }, [] { return true; }},
    };
    for (const Case& c : cases) {
        pumpUntilSettled();
        glutSetWindow(getControlWindowId());
        calls = CallbackRecord();
        int displaysBefore = mainDisplays;
        c.edit();
        EXPECT_TRUE(c.written()) << c.control->label;
        EXPECT_EQ(calls.count, 1) << c.control->label;
        EXPECT_EQ(calls.id, c.control->id);
        EXPECT_EQ(calls.window, mainWindow) << "callback must run with the render window current";
        EXPECT_EQ(glutGetWindow(), getControlWindowId()) << "the current window comes back";
        pumpEvents();
        EXPECT_GT(mainDisplays, displaysBefore) << c.control->label << " did not redraw the render window";
    }
}

TEST(ControlUserEdits, AControlWithoutCallbackStillRedrawsTheRenderWindow)
{
    int live = 0;
    Control* box = addCheckBox(&scratch, "Enable lights", &live, -1, nullptr);
    pumpUntilSettled();
    int displaysBefore = mainDisplays;
    userSetInt(box, 1);
    EXPECT_EQ(live, 1);
    pumpEvents();
    EXPECT_GT(mainDisplays, displaysBefore);
}

// ---- list box, text, rotation, translation ---------------------------------

TEST(ControlListBox, KeepsItemsInIdOrderThroughAddAndDelete)
{
    int selected = 0;
    Control* list = addListBox(&scratch, "File", &selected, -1, nullptr);
    list->add_item(3, "three");
    list->add_item(1, "one");
    list->add_item(2, "two");
    std::vector<int> ids;
    for (const auto& item : list->items)
        ids.push_back(item.first);
    EXPECT_EQ(ids, (std::vector<int>{1, 2, 3}));

    list->delete_item(2);
    list->delete_item(99);  // unknown id: nothing happens
    list->add_item(1, "one again");
    ASSERT_EQ(list->items.size(), 2u);
    EXPECT_EQ(list->items[0], (std::pair<int, std::string>(1, "one again")));
    EXPECT_EQ(list->items[1].first, 3);

    list->set_int_val(3);
    EXPECT_EQ(selected, 3);
}

TEST(ControlTextField, SetterWritesTheStringSilently)
{
    std::string live;
    Control* field = addTextField(&scratch, "Name", &live, -1, recordCall);
    calls = CallbackRecord();
    field->set_text("head, soft tissue");
    EXPECT_EQ(live, "head, soft tissue");
    EXPECT_EQ(field->get_text(), live);
    EXPECT_EQ(calls.count, 0);

    Control* unbound = addTextField(&scratch, "Other", nullptr, -1, nullptr);
    unbound->set_text("kept");
    EXPECT_EQ(unbound->get_text(), "kept");
}

TEST(ControlRotation, ArrayRoundTripsThroughTheLiveVariable)
{
    float live[16] = {};
    Control* rotation = addRotation(&scratch, "Rotation", live, 0, recordCall);
    float values[16];
    for (int i = 0; i < 16; ++i)
        values[i] = float(i) * 0.5f - 3.0f;
    rotation->set_float_array_val(values);
    float back[16];
    rotation->get_float_array_val(back);
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(live[i], values[i]);
        EXPECT_EQ(back[i], values[i]);
    }
    live[5] = 42.0f;  // code writing the live array directly is seen too
    rotation->get_float_array_val(back);
    EXPECT_EQ(back[5], 42.0f);
}

TEST(ControlRotation, DraggingRightTurnsAboutTheUpAxis)
{
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    float turned[16];
    arcballDrag(identity, 0, 0, 10, 0, 30, turned);
    float angle = std::asin(10.0f / 30.0f);
    // Column 0 is the x axis: it turns towards -z; y stays put.
    EXPECT_NEAR(turned[0], std::cos(angle), 1e-5);
    EXPECT_NEAR(turned[2], -std::sin(angle), 1e-5);
    EXPECT_NEAR(turned[5], 1.0f, 1e-6);
    EXPECT_NEAR(turned[15], 1.0f, 1e-6);
    // Dragging the front of the ball up tips the y axis away from the viewer (-z).
    arcballDrag(identity, 0, 0, 0, -10, 30, turned);
    EXPECT_NEAR(turned[6], -std::sin(angle), 1e-5);
    // No movement, no change; and a drag outside the disc still gives a rotation.
    arcballDrag(identity, 5, 5, 5, 5, 30, turned);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(turned[i], identity[i]);
    arcballDrag(identity, 40, 0, 0, 40, 30, turned);
    EXPECT_NEAR(turned[0] * turned[0] + turned[1] * turned[1] + turned[2] * turned[2], 1.0f, 1e-5);
    // From the right rim to the bottom: a quarter turn about the view axis
    // that carries the x axis down the screen.
    EXPECT_NEAR(turned[1], -1.0f, 1e-5);
}

TEST(ControlTranslation, XYHoldsItsValuesAndZWritesItsLiveVariable)
{
    Control* pad = addTranslation(&scratch, "Translation", TranslationAxes::XY, nullptr, -1, recordCall);
    pad->set_x(0.5f);
    pad->set_y(-0.25f);
    EXPECT_EQ(pad->get_x(), 0.5f);
    EXPECT_EQ(pad->get_y(), -0.25f);
    EXPECT_EQ(pad->get_z(), 0.0f);

    float zoom = 1.0f;
    Control* zoomPad = addTranslation(&scratch, "Zoom", TranslationAxes::Z, &zoom, 0, recordCall);
    calls = CallbackRecord();
    zoomPad->set_z(2.0f);
    EXPECT_EQ(zoom, 2.0f);
    zoomPad->set_float_val(3.0f);
    EXPECT_EQ(zoom, 3.0f);
    EXPECT_EQ(zoomPad->get_z(), 3.0f);
    EXPECT_EQ(calls.count, 0);

    userSetTranslation(pad, 1.0f, 2.0f, 0.0f);
    EXPECT_EQ(pad->get_x(), 1.0f);
    EXPECT_EQ(pad->get_y(), 2.0f);
    EXPECT_EQ(calls.count, 1);
}

// ---- the window, real input and idling -------------------------------------

TEST(ControlWindow, ExistsUnderItsTitleBesideTheRenderWindow)
{
    ASSERT_NE(getControlWindowId(), 0);
    EXPECT_NE(getControlWindowId(), mainWindow);
    EXPECT_EQ(windowAfterCreation, mainWindow) << "creating the control window must not steal the current window";
    EXPECT_EQ(std::system("xdotool search --name '^Lumora Controls$' > /dev/null"), 0);
    pumpUntilSettled();
    glutSetWindow(getControlWindowId());
    int right = glutGet(GLUT_WINDOW_X) + glutGet(GLUT_WINDOW_WIDTH);
    int height = glutGet(GLUT_WINDOW_HEIGHT);
    glutSetWindow(mainWindow);
    EXPECT_LE(right, 320);
    EXPECT_GT(height, 400) << "the window fits the tree with two rollouts open";
}

// A window that is gone (closed, or destroyed from outside while a render
// still runs) takes no more redisplay requests: GLUT would end the program
// on a request for a window it no longer has. A request for an open window
// still draws it.
TEST(ControlWindow, RedisplaysOfAClosedWindowAreDropped)
{
    const int previous = glutGetWindow();
    const int doomed = glutCreateWindow("Lumora closing");
    glutDisplayFunc([] {});
    glutDestroyWindow(doomed);
    noteWindowClosed(doomed);
    postRedisplayIfOpen(doomed);
    glutSetWindow(previous);
    pumpUntilSettled();
    const int displaysBefore = mainDisplays;
    postRedisplayIfOpen(mainWindow);
    pumpEvents();
    EXPECT_GT(mainDisplays, displaysBefore);
}

TEST(ControlWindow, ClicksThroughXReachTheControls)
{
    pumpUntilSettled();
    calls = CallbackRecord();
    int before = previewEnabled;
    clickControl(previewBox);
    pumpUntilSettled();
    EXPECT_EQ(previewEnabled, 1 - before);
    EXPECT_EQ(calls.count, 0);  // "Preview" has no callback

    clickControl(renderButton);
    pumpUntilSettled();
    EXPECT_EQ(calls.count, 1);
    EXPECT_EQ(calls.window, mainWindow);
}

TEST(ControlWindow, ADragArrivingInOneBatchMovesTheBar)
{
    pumpUntilSettled();
    sliceBar->set_int_val(4);
    pumpUntilSettled();
    float rect[4];
    ASSERT_TRUE(controlItemRect(sliceBar, rect));
    glutSetWindow(getControlWindowId());
    int left = glutGet(GLUT_WINDOW_X) + int(rect[0]);
    int y = glutGet(GLUT_WINDOW_Y) + int((rect[1] + rect[3]) * 0.5f);
    glutSetWindow(mainWindow);
    int thumb = left + int((rect[2] - rect[0]) * 0.5f);
    calls = CallbackRecord();
    // Press, move and release reach the program before it draws a frame.
    runCommand("xdotool mousemove " + std::to_string(thumb) + " " + std::to_string(y) + " mousedown 1 mousemove " +
               std::to_string(left - 30) + " " + std::to_string(y) + " mouseup 1");
    pumpUntilSettled();
    EXPECT_EQ(sliceBar->get_int_val(), 1);
    EXPECT_GE(calls.count, 1);
    EXPECT_EQ(calls.window, mainWindow);
}

TEST(ControlWindow, DraggingThePadsMovesByPixelsTimesSpeed)
{
    Control* translation = findControl(root, "Translation");
    Control* zoom = findControl(root, "Zoom");
    Control* rotation = findControl(root, "Rotation");
    ASSERT_TRUE(translation && zoom && rotation);
    struct Case {
        Control* pad;
        int dx, dy;
        std::function<float()> value;
        float expectedChange;
    };
    const std::vector<Case> cases = {
        {translation, 20, 0, [&] { return translation->get_x(); }, 0.2f},
        {translation, 0, -10, [&] { return translation->get_y(); }, 0.1f},
        {zoom, 0, -30, [&] { return camZoom; }, 0.3f},
        // Dragging the ball to the right turns the x axis away from the viewer.
        {rotation, 12, 0, [&] { return camRot[2]; }, -std::sin(std::asin(12.0f / 30.0f))},
    };
    for (const Case& c : cases) {
        pumpUntilSettled();
        float rect[4];
        ASSERT_TRUE(controlItemRect(c.pad, rect));
        glutSetWindow(getControlWindowId());
        int x = glutGet(GLUT_WINDOW_X) + int((rect[0] + rect[2]) * 0.5f);
        int y = glutGet(GLUT_WINDOW_Y) + int((rect[1] + rect[3]) * 0.5f);
        glutSetWindow(mainWindow);
        float before = c.value();
        calls = CallbackRecord();
        runCommand("xdotool mousemove " + std::to_string(x) + " " + std::to_string(y) + " mousedown 1 mousemove " +
                   std::to_string(x + c.dx) + " " + std::to_string(y + c.dy) + " mouseup 1");
        pumpUntilSettled();
        EXPECT_NEAR(c.value() - before, c.expectedChange, 0.02f) << c.pad->label;
        EXPECT_GE(calls.count, 1) << c.pad->label;
        EXPECT_EQ(calls.id, c.pad->id);
    }
}

TEST(ControlWindow, IdlesWithoutIdleFunctionOnceEventsSettle)
{
    ASSERT_TRUE(pumpUntilSettled());
    EXPECT_FALSE(controlIdleRegistered());
    glutSetWindow(getControlWindowId());
    int x = glutGet(GLUT_WINDOW_X) + 100;
    int y = glutGet(GLUT_WINDOW_Y) + 100;
    glutSetWindow(mainWindow);
    runCommand("xdotool mousemove " + std::to_string(x) + " " + std::to_string(y) + " mousemove_relative 5 5");
    bool sawIdleWork = false;
    for (int i = 0; i < 50 && !sawIdleWork; ++i) {
        glutMainLoopEvent();
        sawIdleWork = controlIdleRegistered();
        usleep(2000);
    }
    EXPECT_TRUE(sawIdleWork) << "pointer movement should draw a few frames";
    EXPECT_TRUE(pumpUntilSettled());
    EXPECT_FALSE(controlIdleRegistered());
}

// ---- scrolling a tree taller than the window ------------------------------

namespace {

struct WindowBox {
    int x, y, width, height;
};

WindowBox controlWindowBox()
{
    int previous = glutGetWindow();
    glutSetWindow(getControlWindowId());
    WindowBox box{glutGet(GLUT_WINDOW_X), glutGet(GLUT_WINDOW_Y), glutGet(GLUT_WINDOW_WIDTH),
                  glutGet(GLUT_WINDOW_HEIGHT)};
    glutSetWindow(previous);
    return box;
}

// Runs events until the control window's layout and height stop changing:
// a rollout that opens is measured in one frame and sizes the window in the next.
void settleWindow()
{
    int previousHeight = -1;
    for (int round = 0; round < 20; ++round) {
        pumpEvents(3);
        pumpUntilSettled();
        int height = controlWindowBox().height;
        if (height == previousHeight)
            return;
        previousHeight = height;
    }
}

// Turns the mouse wheel over the control window through X; positive clicks
// scroll down.
void turnWheel(int clicks)
{
    WindowBox box = controlWindowBox();
    runCommand("xdotool mousemove " + std::to_string(box.x + box.width / 2) + " " +
               std::to_string(box.y + box.height / 2) + " click --repeat " + std::to_string(std::abs(clicks)) +
               " --delay 0 " + (clicks > 0 ? "5" : "4"));
    pumpEvents(2);
    pumpUntilSettled();
}

// True when the control was drawn and lies wholly inside the window.
bool inView(const Control* control)
{
    float rect[4];
    if (!controlItemRect(control, rect))
        return false;
    return rect[1] >= 0.0f && rect[3] <= float(controlWindowBox().height);
}

// Scrolls a wheel click at a time until the control is in view.
bool scrollIntoView(const Control* control)
{
    for (int step = 0; step < 40; ++step) {
        if (inView(control))
            return true;
        float rect[4];
        bool above = controlItemRect(control, rect) && rect[1] < 0.0f;
        turnWheel(above ? -1 : 1);
    }
    return false;
}

// Every control that is drawn with a place of its own, in tree order.
void collectShownControls(Control* parent, std::vector<Control*>& shown)
{
    for (Control* child : parent->children) {
        if (child->kind != ControlKind::Panel && child->kind != ControlKind::Column &&
            child->kind != ControlKind::RadioButton)
            shown.push_back(child);
        if (child->kind != ControlKind::RadioGroup)
            collectShownControls(child, shown);
    }
}

std::vector<bool> rolloutStates()
{
    std::vector<bool> states;
    for (const Control* rollout : rollouts)
        states.push_back(rollout->open);
    return states;
}

void setRolloutStates(const std::vector<bool>& states)
{
    for (size_t i = 0; i < rollouts.size(); ++i)
        rollouts[i]->open = states[i];
    postControlWindowRedisplay();
    settleWindow();
}

}  // namespace

// As a person would: open every closed section by clicking its header, then
// scroll with the wheel to each control in turn and finally press
// "Render Volume" at the end of the tree.
TEST(ControlScrolling, EveryControlIsReachableWithEverySectionOpened)
{
    std::vector<bool> before = rolloutStates();
    settleWindow();
    turnWheel(-40);
    for (Control* rollout : rollouts) {
        if (rollout->open)
            continue;
        ASSERT_TRUE(scrollIntoView(rollout)) << rollout->label;
        clickControl(rollout);
        settleWindow();
        EXPECT_TRUE(rollout->open) << rollout->label;
    }
    EXPECT_LT(controlWindowBox().height, 1000) << "the window stays within the screen";

    turnWheel(-40);
    std::vector<Control*> shown;
    collectShownControls(root, shown);
    EXPECT_GT(shown.size(), 40u);
    for (const Control* control : shown)
        EXPECT_TRUE(scrollIntoView(control)) << control->label << " cannot be scrolled to";

    calls = CallbackRecord();
    ASSERT_TRUE(scrollIntoView(renderButton));
    clickControl(renderButton);
    pumpUntilSettled();
    EXPECT_EQ(calls.count, 1) << "Render Volume could not be pressed";
    turnWheel(-40);
    setRolloutStates(before);
}

// Each of the 64 combinations of open sections, at the height the window
// takes on this 1024-pixel screen, and all of them open in a window made
// much smaller: the wheel reaches both ends of the tree.
TEST(ControlScrolling, BothEndsAreReachableWithAnySectionsOpen)
{
    std::vector<bool> before = rolloutStates();
    const Control* first = root->children.front()->children.front();  // the data-set radio group
    int overflowing = 0;
    for (int mask = 0; mask < 64; ++mask) {
        std::vector<bool> states;
        for (size_t i = 0; i < rollouts.size(); ++i)
            states.push_back((mask >> i) & 1);
        setRolloutStates(states);
        EXPECT_TRUE(inView(first)) << "sections open: " << mask;
        if (inView(renderButton))
            continue;  // the whole tree fits
        ++overflowing;
        turnWheel(30);
        EXPECT_TRUE(inView(renderButton)) << "sections open: " << mask;
        turnWheel(-30);
        EXPECT_TRUE(inView(first)) << "sections open: " << mask;
    }
    EXPECT_GT(overflowing, 10) << "the tree should outgrow the window in many combinations";

    setRolloutStates(std::vector<bool>(rollouts.size(), true));
    WindowBox fitted = controlWindowBox();
    int previous = glutGetWindow();
    glutSetWindow(getControlWindowId());
    glutReshapeWindow(fitted.width, 240);
    settleWindow();
    EXPECT_EQ(controlWindowBox().height, 240);
    turnWheel(30);
    EXPECT_TRUE(inView(renderButton)) << "in a window 240 pixels high";
    turnWheel(-30);
    EXPECT_TRUE(inView(first)) << "in a window 240 pixels high";
    // Back to the fitted height before the sections change: a panel out of
    // sight keeps the height it was last drawn with.
    glutReshapeWindow(fitted.width, fitted.height);
    glutSetWindow(previous);
    settleWindow();
    setRolloutStates(before);
}

// ---- text the user typed --------------------------------------------------

namespace {

// Dark (text) pixels of the control window as X shows it.
int controlWindowInk()
{
    WindowBox box = controlWindowBox();
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        ADD_FAILURE() << "cannot open the display";
        return 0;
    }
    XImage* image = XGetImage(display, DefaultRootWindow(display), box.x, box.y, unsigned(box.width),
                              unsigned(box.height), AllPlanes, ZPixmap);
    int ink = 0;
    for (int y = 0; image && y < box.height; ++y)
        for (int x = 0; x < box.width; ++x) {
            unsigned long pixel = XGetPixel(image, x, y);
            int grey = int(((pixel >> 16) & 0xff) + ((pixel >> 8) & 0xff) + (pixel & 0xff)) / 3;
            ink += grey < 96;
        }
    if (image)
        XDestroyImage(image);
    XCloseDisplay(display);
    return ink;
}

void nameEveryItem(Control* list, const std::string& name)
{
    for (auto& item : list->items)
        list->add_item(item.first, name);
    pumpEvents(5);
    pumpUntilSettled();
}

}  // namespace

// A settings name with "##" in it shows as typed, in the list box and in its
// open list: the window shows exactly as much text as for a name made of
// the same characters without "##" in it.
TEST(ControlListBox, NamesShowAsTypedAlsoWithDoubleHashes)
{
    Control* list = findControl(root, "File");
    ASSERT_NE(list, nullptr);
    std::vector<bool> before = rolloutStates();
    std::vector<std::pair<int, std::string>> items = list->items;
    setRolloutStates(std::vector<bool>(rollouts.size(), true));
    ASSERT_TRUE(scrollIntoView(list));
    list->set_int_val(items.front().first);

    nameEveryItem(list, "head##soft 2");
    int hashed = controlWindowInk();
    nameEveryItem(list, "head#s#oft 2");
    int plain = controlWindowInk();
    EXPECT_GT(plain, 0);
    EXPECT_EQ(hashed, plain) << "the shown name is cut at its double hash";

    clickControl(list);  // opens the list
    pumpEvents(5);
    pumpUntilSettled();
    nameEveryItem(list, "head##soft 2");
    hashed = controlWindowInk();
    nameEveryItem(list, "head#s#oft 2");
    plain = controlWindowInk();
    EXPECT_EQ(hashed, plain) << "the open list cuts the names at their double hash";
    runCommand("xdotool key Escape");
    pumpEvents(5);
    pumpUntilSettled();

    list->items = items;
    turnWheel(-30);
    setRolloutStates(before);
}

// Data-set names label the radio buttons; they may come from file names.
TEST(ControlRadioGroup, NamesShowAsTypedAndAClickOnOneSelectsIt)
{
    settleWindow();
    turnWheel(-30);
    Control* group = root->children.front()->children.front();
    Control* last = group->children.back();
    std::string name = last->label;
    last->label = "scan##1.dat";
    postControlWindowRedisplay();
    pumpUntilSettled();
    int hashed = controlWindowInk();
    last->label = "scan#1#.dat";
    postControlWindowRedisplay();
    pumpUntilSettled();
    int plain = controlWindowInk();
    EXPECT_EQ(hashed, plain) << "the button's label is cut at its double hash";
    last->label = name;
    postControlWindowRedisplay();
    pumpUntilSettled();

    // The group's place is that of its last label.
    int previous = volumeIndex;
    calls = CallbackRecord();
    clickControl(group);
    pumpUntilSettled();
    EXPECT_EQ(volumeIndex, int(group->children.size()) - 1);
    EXPECT_EQ(calls.count, 1);
    userSetInt(group, previous);
    pumpUntilSettled();
}

// ---- colour dialog ---------------------------------------------------------

namespace {
Color seenAtStart;
bool seenOpen = false;
int clickedBeforeAnswer = 0;

void pickGreenAddAndConfirm()
{
    seenAtStart = colorDialogPicked();
    seenOpen = colorDialogOpen();
    colorDialogClickCustom(0);
    colorDialogPick(Color(10, 200, 30, 255));
    colorDialogAddCustom();
    colorDialogConfirm();
}

void takeFirstCustomAndCancel()
{
    seenAtStart = colorDialogPicked();
    colorDialogClickCustom(0);
    colorDialogCancel();
}

void takeFirstCustomAndConfirm()
{
    colorDialogClickCustom(0);
    colorDialogConfirm();
}

void closeTheWindow()
{
    colorDialogPick(Color(1, 1, 1, 255));
    glutDestroyWindow(colorDialogWindowId());
}

int renderWindowMouseEvents = 0;
void countRenderWindowMouse(int, int, int, int) { ++renderWindowMouseEvents; }
void countRenderWindowMotion(int, int) {}

void clickRenderWindow()
{
    runCommand("xdotool mousemove 1000 700 click 1");
}

// Clicks "Preview" and the render window while the dialog is up; both
// windows must ignore it.
void clickBothWindowsThenCancel()
{
    int before = previewEnabled;
    clickControl(previewBox);
    clickRenderWindow();
    pumpEvents(30);
    clickedBeforeAnswer = previewEnabled - before + renderWindowMouseEvents;
    colorDialogCancel();
}
}  // namespace

TEST(ColorDialog, ConfirmReturnsThePickedColourAndCustomColoursLastBetweenCalls)
{
    for (unsigned int& custom : customColors)
        custom = 0;
    setColorDialogScript(pickGreenAddAndConfirm);
    Color color(1, 2, 3, 77);
    EXPECT_TRUE(runColorDialog(color));
    EXPECT_EQ(seenAtStart, Color(1, 2, 3, 255)) << "the dialog starts from the given colour";
    EXPECT_TRUE(seenOpen);
    EXPECT_FALSE(colorDialogOpen());
    EXPECT_EQ(color, Color(10, 200, 30, 77)) << "red, green and blue change; alpha stays";
    EXPECT_EQ(customColors[0], 0x001EC80Au);

    // The next call sees the custom colour and can take it.
    setColorDialogScript(takeFirstCustomAndConfirm);
    Color second(0, 0, 0, 255);
    EXPECT_TRUE(runColorDialog(second));
    EXPECT_EQ(second, Color(10, 200, 30, 255));
}

TEST(ColorDialog, CancelAndClosingTheWindowLeaveTheColour)
{
    customColors[0] = 0x00FF0000u;
    setColorDialogScript(takeFirstCustomAndCancel);
    Color color(50, 60, 70, 255);
    EXPECT_FALSE(runColorDialog(color));
    EXPECT_EQ(color, Color(50, 60, 70, 255));
    EXPECT_EQ(customColors[0], 0x00FF0000u);

    setColorDialogScript(closeTheWindow);
    EXPECT_FALSE(runColorDialog(color));
    EXPECT_EQ(color, Color(50, 60, 70, 255));
    EXPECT_EQ(colorDialogWindowId(), 0);
    // The render window still exists and closing it would still end the program.
    EXPECT_EQ(glutGet(GLUT_ACTION_ON_WINDOW_CLOSE), GLUT_ACTION_EXIT);
}

TEST(ColorDialog, IsWhatChooseColorOpensAndBlocksTheOtherWindows)
{
    colorDialogFunction = runColorDialog;
    setMainGraphicsWindowInput(countRenderWindowMouse, countRenderWindowMotion);
    pumpUntilSettled();
    renderWindowMouseEvents = 0;
    setColorDialogScript(clickBothWindowsThenCancel);
    Color color(5, 5, 5, 255);
    EXPECT_FALSE(color.chooseColor());
    EXPECT_EQ(clickedBeforeAnswer, 0) << "a window took input while the dialog was open";

    // Closed again, the render window hears its clicks (press and release).
    clickRenderWindow();
    pumpEvents(30);
    EXPECT_EQ(renderWindowMouseEvents, 2);
    colorDialogFunction = nullptr;
    setColorDialogScript(nullptr);
    setMainGraphicsWindowInput(nullptr, nullptr);
}

namespace {
int windowToClose = 0;

// The person closes a program window through the window manager while the
// dialog is up; if the program still runs after its events, the dialog is
// cancelled and the program goes on as the editor would, drawing.
void closeAProgramWindowMeanwhile()
{
    requestWindowClose(windowToClose);
    pumpEvents(100);
    colorDialogCancel();
}

void openDialogAndCloseWindow(int window)
{
    windowToClose = window;
    setColorDialogScript(closeAProgramWindowMeanwhile);
    Color color(5, 5, 5, 255);
    runColorDialog(color);
    glutPostWindowRedisplay(mainWindow);
    pumpEvents(20);
}
}  // namespace

namespace {
void closeTheDialogThroughTheWindowManager()
{
    colorDialogPick(Color(9, 9, 9, 255));
    requestWindowClose(colorDialogWindowId());
    pumpEvents(100);
}
}  // namespace

// Closing the dialog's own window is a cancel; the program goes on.
TEST(ColorDialog, ClosingItsWindowThroughTheWindowManagerCancels)
{
    setColorDialogScript(closeTheDialogThroughTheWindowManager);
    Color color(50, 60, 70, 255);
    EXPECT_FALSE(runColorDialog(color));
    EXPECT_EQ(color, Color(50, 60, 70, 255));
    EXPECT_EQ(colorDialogWindowId(), 0);
    EXPECT_EQ(glutGet(GLUT_ACTION_ON_WINDOW_CLOSE), GLUT_ACTION_EXIT);
    setColorDialogScript(nullptr);
    pumpEvents(10);
}

// Closing the render or the control window while the dialog is open ends the
// program as closing it at any other time does: exit status 0, no error, and
// never a program left running without one of its windows.
TEST(ColorDialogDeathTest, ClosingTheRenderOrTheControlWindowMeanwhileEndsTheProgram)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(openDialogAndCloseWindow(mainWindow), testing::ExitedWithCode(0), "") << "render window";
    EXPECT_EXIT(openDialogAndCloseWindow(getControlWindowId()), testing::ExitedWithCode(0), "") << "control window";
}

namespace {
int showSeconds = 0;

void showDialogThenCancel()
{
    for (unsigned int& custom : customColors)
        custom = 0x00336699u;
    int until = glutGet(GLUT_ELAPSED_TIME) + 1000 * showSeconds;
    while (glutGet(GLUT_ELAPSED_TIME) < until) {
        glutMainLoopEvent();
        usleep(10000);
    }
    colorDialogCancel();
}
}  // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    glutInit(&argc, argv);
    glutInitDisplayMode(GLUT_RGBA | GLUT_DOUBLE | GLUT_ALPHA | GLUT_DEPTH);
    glutInitWindowPosition(320, 50);
    glutInitWindowSize(768, 768);
    mainWindow = glutCreateWindow("Lumora");
    glutDisplayFunc(countingDisplay);
    root = createControlWindow("Lumora Controls", 20, 50);
    windowAfterCreation = glutGetWindow();
    buildPanel();
    setMainGraphicsWindow(mainWindow);
    setControlIdleCallback(doNothing);
    pumpEvents(50);

    int result = RUN_ALL_TESTS();

    if (const char* show = std::getenv("LUMORA_CONTROLS_SHOW")) {
        int until = glutGet(GLUT_ELAPSED_TIME) + 1000 * std::atoi(show);
        while (glutGet(GLUT_ELAPSED_TIME) < until) {
            glutMainLoopEvent();
            usleep(10000);
        }
        showSeconds = std::atoi(show);
        setColorDialogScript(showDialogThenCancel);
        Color color(200, 120, 40, 255);
        runColorDialog(color);
    }
    return result;
}
