// Presets with their options, the standard views (list, keys, command line,
// the start view and marker of an oriented scan), the status line, the value
// under the pointer and the image path field, under Xvfb through the
// viewer's real callbacks. The pointer is moved by the X server itself, so
// the readout comes through GLUT's passive-motion callback.

#include <gtest/gtest.h>

#include <GL/glew.h>
#include <GL/freeglut.h>
#include <GL/glx.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "GlTestMain.h"
#include "TestFiles.h"
#include "base/AvailableMemory.h"
#include "state/AppState.h"
#include "settings/CommandLine.h"
#include "app/Display.h"
#include "app/ImageSavePath.h"
#include "app/ImageSaving.h"
#include "app/Keys.h"
#include "app/DataSets.h"
#include "app/StartOptions.h"
#include "app/Startup.h"
#include "app/StatusLine.h"
#include "app/ViewChoice.h"
#include "app/ViewReset.h"
#include "controls/ControlDrawing.h"
#include "controls/ControlWindow.h"
#include "controls/Controls.h"
#include "render/Framing.h"
#include "render/LightDirection.h"
#include "render/StandardViews.h"
#include "settings/SettingsFormat.h"
#include "views/SettingsCommands.h"
#include "transfer/EditorLayout.h"
#include "transfer/TransferFunctionPresets.h"
#include "views/EditorInteraction.h"
#include "views/TransferTextures.h"

namespace {

// Puts the state the tests change back as start-up left it.
class ViewsGl : public ::testing::Test {
protected:
    void SetUp() override
    {
        savedFunction = transferFunction;
        enableProgressRefineBox->set_int_val(0);  // the image is the same, faster under Xvfb
    }
    void TearDown() override
    {
        transferFunction = savedFunction;
        updateTransferFunctionTables();
        presetListBox->set_int_val(-1);
        enableLightBox->set_int_val(1);
        enablePreshadingBox->set_int_val(1);
        enableProgressRefineBox->set_int_val(1);
        enableSmoothSurfacesBox->set_int_val(0);
        lightFollowsCameraBox->set_int_val(0);
        const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        lightRotControl->set_float_array_val(identity);
        volume.setScanMeta(ScanMeta());
        resetCamera();
        renderModeGroup->set_int_val(renderModeSliceX);
        onRenderModeChanged(0);
        previewEnabled = 1;
    }
    TransferFunction savedFunction;
};

void expectCamRot(const float* expected, const std::string& what)
{
    float shown[16];
    camRotControl->get_float_array_val(shown);
    for (int i = 0; i < 16; ++i) {
        EXPECT_FLOAT_EQ(camRot[i], expected[i]) << what << " element " << i;
        EXPECT_FLOAT_EQ(shown[i], expected[i]) << what << " (control) element " << i;
    }
}

ScanMeta sagittalScan()
{
    // Voxel x towards the back, y towards the feet, slices from left to right.
    ScanMeta meta;
    meta.oriented = true;
    const double axes[3][3] = {{0, 1, 0}, {0, 0, -1}, {-1, 0, 0}};
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 3; ++k)
            meta.axes[i][k] = axes[i][k];
    return meta;
}

ScanMeta ctScan()
{
    ScanMeta meta;
    meta.windowKnown = true;
    meta.hounsfield = true;
    meta.windowLow = -1024.0;
    meta.windowHigh = 3071.0;
    return meta;
}

// Moves the X pointer into the render window at (x, y) and lets GLUT deliver
// the motion.
void movePointer(int x, int y)
{
    glutSetWindow(renderWindowId);
    Window window = glXGetCurrentDrawable();
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    XWarpPointer(display, None, window, 0, 0, 0, 0, x, y);
    XCloseDisplay(display);
    pumpEvents(10);
}

std::string itemText(Control* list, int id)
{
    for (const auto& item : list->items)
        if (item.first == id)
            return item.second;
    return std::string();
}

int brightPixelsIn(const std::vector<unsigned char>& pixels, int x0, int y0, int x1, int y1)
{
    int count = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            const size_t i = (size_t(y) * windowSize + x) * 3;
            if (pixels[i] > 100 || pixels[i + 1] > 100)
                ++count;
        }
    return count;
}

} // namespace

// A preset picked in a slice mode switches to its volume mode and sets its
// options through their controls: the MIP ramp turns lights and preshading
// off, "CT bone" turns them on again in accumulate mode.
TEST_F(ViewsGl, PresetBringsItsModeAndOptions)
{
    ASSERT_NE(presetListBox, nullptr);
    EXPECT_EQ(presetListBox, findControl(controlRoot(), "Preset"));
    EXPECT_EQ(renderMode, renderModeSliceX);
    const struct {
        const char* name;
        int mode;
        int lights;
    } cases[] = {{"MIP grey ramp", renderModeMip, 0}, {"CT bone", renderModeAccumulate, 1},
                 {"MIP grey ramp", renderModeMip, 0}, {"MRI head", renderModeAccumulate, 1}};
    for (const auto& c : cases) {
        const TransferFunctionPreset* preset = findTransferFunctionPreset(c.name);
        ASSERT_NE(preset, nullptr);
        userSetInt(presetListBox, int(preset - transferFunctionPresets().data()));
        EXPECT_EQ(renderMode, c.mode) << c.name;
        EXPECT_EQ(renderModeGroup->get_int_val(), c.mode) << c.name;
        EXPECT_EQ(enableLight, c.lights) << c.name;
        EXPECT_EQ(enableLightBox->get_int_val(), c.lights) << c.name;
        EXPECT_EQ(enablePreshadingBox->get_int_val(), c.lights) << c.name;
        EXPECT_TRUE(holdsPresetPoints(transferFunction, *preset)) << c.name;
        EXPECT_EQ(itemText(presetListBox, selectedPreset), c.name);
        // Without "Live" the window keeps the wire frame: the status line
        // says how to cast the picture.
        ASSERT_EQ(liveView, 0);
        EXPECT_NE(statusMessage.find(c.name), std::string::npos) << statusMessage;
        EXPECT_NE(statusMessage.find("press \"Render Volume\""), std::string::npos) << statusMessage;
    }
    // The volume mode's projection came with the switch.
    float projection[16];
    glutSetWindow(renderWindowId);
    glGetFloatv(GL_PROJECTION_MATRIX, projection);
    EXPECT_EQ(projection[11], -1.0f);
}

// The list stops naming the preset once a point is added in the editor (the
// real mouse callbacks) or a settings entry is loaded.
TEST_F(ViewsGl, PresetListSaysCustomAfterAnEditOrALoad)
{
    userSetInt(presetListBox, 0);
    EXPECT_EQ(itemText(presetListBox, presetListCustom), "") << "no \"custom\" item while a preset is shown";
    ASSERT_EQ(selectedPreset, 0);
    // A click that changes nothing keeps the name.
    lastMouseEventTime = -1.0;
    onEditorMouse(GLUT_LEFT_BUTTON, GLUT_DOWN, 200, 560);
    onEditorMouse(GLUT_LEFT_BUTTON, GLUT_UP, 200, 560);
    EXPECT_EQ(selectedPreset, 0);
    // A double click on empty plot space adds a point.
    const unsigned before = transferFunction.getI2COControlPointCount();
    onEditorMouse(GLUT_LEFT_BUTTON, GLUT_DOWN, 200, 560);
    onEditorMouse(GLUT_LEFT_BUTTON, GLUT_UP, 200, 560);
    ASSERT_EQ(transferFunction.getI2COControlPointCount(), before + 1);
    EXPECT_EQ(selectedPreset, presetListCustom);
    EXPECT_EQ(presetListBox->get_int_val(), presetListCustom);
    EXPECT_EQ(itemText(presetListBox, presetListCustom), "custom");

    // A load of an entry holding exactly the preset's points still makes it custom.
    userSetInt(presetListBox, 1);
    settingsListBox->set_int_val(9);
    onSettingsEntrySelected(0);
    onSaveSettings(0);
    ASSERT_EQ(selectedPreset, 1);
    onLoadSettings(0);
    EXPECT_EQ(selectedPreset, presetListCustom);
    for (const char* group : {"tf", "camera", "clipping", "options", "light"})
        std::remove(settingsGroupFileName(volumeFiles[volumeIndex], 10, group).c_str());
    std::remove(settingsListFileName(volumeFiles[volumeIndex]).c_str());
    readSettingsList();
    settingsListBox->set_int_val(0);
}

// The View list and the keys set camRot through the Rotation control; a
// turn of the control or Reset Camera makes the list name no view.
TEST_F(ViewsGl, ViewListAndKeysSetTheRotation)
{
    ASSERT_NE(viewListBox, nullptr);
    EXPECT_EQ(viewListBox, findControl(controlRoot(), "View"));
    renderModeGroup->set_int_val(renderModeAccumulate);
    onRenderModeChanged(0);
    for (int view = 0; view < standardViewCount; ++view) {
        float expected[16];
        standardViewRotation(StandardView(view), volume.getScanMeta(), expected);
        showPreviewOverlay = false;
        userSetInt(viewListBox, view);
        expectCamRot(expected, standardViewName(StandardView(view)));
        EXPECT_TRUE(showPreviewOverlay);
    }
    const struct {
        unsigned char key;
        StandardView view;
    } keys[] = {{'a', StandardView::anterior}, {'p', StandardView::posterior}, {'l', StandardView::left},
                {'t', StandardView::right},    {'u', StandardView::superior},  {'I', StandardView::inferior}};
    for (const auto& k : keys) {
        resetCamera();
        onRenderWindowKey(k.key, 0, 0);
        float expected[16];
        standardViewRotation(k.view, volume.getScanMeta(), expected);
        expectCamRot(expected, std::string("key ") + char(k.key));
        EXPECT_EQ(selectedView, int(k.view));
    }
    // The render keys keep their jobs.
    onRenderWindowKey('r', 0, 0);
    EXPECT_TRUE(rayImageReady);
    EXPECT_EQ(selectedView, int(StandardView::inferior));
    const std::string keyList = renderWindowKeyList();
    EXPECT_NE(keyList.find("Anterior"), std::string::npos);

    const float turned[16] = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    userSetArray(camRotControl, turned);
    EXPECT_EQ(selectedView, -1);
    userSetInt(viewListBox, int(StandardView::left));
    onResetCamera(0);
    EXPECT_EQ(selectedView, -1);
}

// A scan with an orientation starts from the front, head up, its views
// follow the patient, and the marker is drawn in the render window's top
// right corner; a .dat shows none.
TEST_F(ViewsGl, OrientedScanStartViewAndMarker)
{
    previewEnabled = 0;
    renderModeGroup->set_int_val(renderModeAccumulate);
    onRenderModeChanged(0);
    applyScanStartView();  // a .dat: the camera stays
    float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    expectCamRot(identity, ".dat start");
    onRenderVolume(0);
    const int corner = brightPixelsIn(drawAndReadWindow(), windowSize - 100, windowSize - 100, windowSize, windowSize);
    EXPECT_EQ(corner, 0) << "no marker for a .dat";

    volume.setScanMeta(sagittalScan());
    applyScanStartView();
    // Anterior of this scan: the head (voxel -y) up, the face (voxel -x)
    // towards the viewer, the patient's left (voxel -z) on the right.
    const float anterior[16] = {0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, 0, 0, 0, 0, 1};
    expectCamRot(anterior, "oriented start");
    EXPECT_EQ(selectedView, int(StandardView::anterior));
    // The light comes from where the start view has it on the screen: the
    // camera's turn applied to the light's direction in the volume gives the
    // light vector itself.
    const Vector3 inVolume = volumeLightDirection(*lightVector, lightRot, camRot, false);
    const Vector3 expected = volumeLightDirection(*lightVector, identity, identity, false);
    const float onScreen[3] = {
        camRot[0] * inVolume.getX() + camRot[4] * inVolume.getY() + camRot[8] * inVolume.getZ(),
        camRot[1] * inVolume.getX() + camRot[5] * inVolume.getY() + camRot[9] * inVolume.getZ(),
        camRot[2] * inVolume.getX() + camRot[6] * inVolume.getY() + camRot[10] * inVolume.getZ()};
    EXPECT_NEAR(onScreen[0], expected.getX(), 1e-5f);
    EXPECT_NEAR(onScreen[1], expected.getY(), 1e-5f);
    EXPECT_NEAR(onScreen[2], expected.getZ(), 1e-5f);
    float shownLight[16];
    lightRotControl->get_float_array_val(shownLight);
    for (int i = 0; i < 16; ++i)
        EXPECT_FLOAT_EQ(shownLight[i], lightRot[i]) << "the Light Rotation control follows";
    onRenderWindowKey('l', 0, 0);
    float left[16];
    standardViewRotation(StandardView::left, sagittalScan(), left);
    expectCamRot(left, "left of the oriented scan");
    const std::vector<unsigned char> pixels = drawAndReadWindow();
    EXPECT_GT(brightPixelsIn(pixels, windowSize - 100, windowSize - 100, windowSize, windowSize), 20) << "marker";
    // The rest of the top edge stays black (the fixture is small and central).
    EXPECT_EQ(brightPixelsIn(pixels, 0, windowSize - 100, windowSize - 100, windowSize), 0);
    // The interactive program shows its frames from the background renderer:
    // the marker is drawn over those as well.
    backgroundRendering = true;
    const std::vector<unsigned char> interactive = drawAndReadWindow();
    backgroundRendering = false;
    EXPECT_GT(brightPixelsIn(interactive, windowSize - 100, windowSize - 100, windowSize, windowSize), 20)
        << "marker over a background frame";
}

// --preset and --view set up the start; an explicit --mode wins over the
// preset's own.
TEST_F(ViewsGl, StartOptionsApplyPresetAndView)
{
    CommandLine commandLine;
    commandLine.preset = 3;
    commandLine.view = int(StandardView::left);
    ASSERT_TRUE(applyStartOptions(commandLine));
    EXPECT_EQ(renderMode, renderModeMip);
    EXPECT_EQ(enableLight, 0);
    EXPECT_EQ(selectedPreset, 3);
    float left[16];
    standardViewRotation(StandardView::left, volume.getScanMeta(), left);
    expectCamRot(left, "--view left");

    commandLine.renderMode = renderModeAverage;
    commandLine.view = -1;
    ASSERT_TRUE(applyStartOptions(commandLine));
    EXPECT_EQ(renderMode, renderModeAverage);
    EXPECT_EQ(enableLight, 0);
}

// Console lines reach the status line: standard error in red, standard
// output in the normal colour, printf as well as iostreams; a progress line
// that a carriage return overwrites does not.
TEST_F(ViewsGl, StatusLineShowsTheLastConsoleLine)
{
    ASSERT_NE(statusMessageText, nullptr);
    std::cout << "- first step" << std::endl;
    EXPECT_EQ(statusMessage, "- first step");
    EXPECT_EQ(statusMessageText->textColor, 0u);
    std::cerr << "scan.nii: cannot open: No such file" << std::endl;
    EXPECT_EQ(statusMessage, "scan.nii: cannot open: No such file");
    EXPECT_NE(statusMessageText->textColor, 0u);
    std::printf("- from printf %d\n", 7);
    std::fflush(stdout);
    EXPECT_EQ(statusMessage, "- from printf 7");
    EXPECT_EQ(statusMessageText->textColor, 0u);
    std::printf("\rProgress 10%%");
    std::printf("\rProgress 90%%");
    std::fflush(stdout);
    EXPECT_EQ(statusMessage, "- from printf 7");
    std::cout << "\n\n" << std::flush;  // empty lines are no message
    EXPECT_EQ(statusMessage, "- from printf 7");

    // A real render ends with its time, a refused save with its reason in red.
    renderModeGroup->set_int_val(renderModeAccumulate);
    onRenderModeChanged(0);
    onRenderVolume(0);
    EXPECT_EQ(statusMessage.rfind("Render Time: ", 0), 0u) << statusMessage;
    userSetText(imageSavePathField, glTestWorkDir() + "/missing/picture.png");
    userPress(findControl(controlRoot(), "Save Image"));
    EXPECT_NE(statusMessage.find("missing/picture.png: cannot save the image"), std::string::npos) << statusMessage;
    EXPECT_NE(statusMessageText->textColor, 0u);
    proposeNextImagePath();

    // A switch to a missing data set is refused in red; a load names the
    // data set and its size.
    userSetInt(volumeFileGroup, 0);
    EXPECT_NE(statusMessage.find("cthead128x128x128.dat"), std::string::npos) << statusMessage;
    EXPECT_NE(statusMessageText->textColor, 0u);
    userSetInt(volumeFileGroup, defaultVolumeIndex);
    EXPECT_EQ(statusMessage, "skewed head: 8 x 6 x 4 voxels");
    EXPECT_EQ(statusMessageText->textColor, 0u);
}

// The value under the pointer: a voxel of the slice (its 12-bit value, HU
// for a CT), the intensity over the editor's plot, nothing elsewhere.
TEST_F(ViewsGl, ReadoutFollowsThePointer)
{
    ASSERT_NE(statusReadoutText, nullptr);
    // Slice X of the 8 x 6 x 4 fixture at layer 4 (x = 3): y runs across from
    // the right (729.6 pixels for 6 voxels), z down (486.4 pixels for 4).
    xSliceBar->set_int_val(4);
    movePointer(20, 150);  // top left: y 5, z 0
    EXPECT_EQ(statusReadout, "Voxel (3, 5, 0): " + std::to_string(glFixtureSample(3, 5, 0)));
    movePointer(700, 400);  // y 0, z 2
    EXPECT_EQ(statusReadout, "Voxel (3, 0, 2): " + std::to_string(glFixtureSample(3, 0, 2)));
    volume.setScanMeta(ctScan());
    movePointer(20, 151);
    const int value = glFixtureSample(3, 5, 0);
    char hu[32];
    std::snprintf(hu, sizeof hu, " (%ld HU)", std::lround(-1024.0 + value));
    EXPECT_EQ(statusReadout, "Voxel (3, 5, 0): " + std::to_string(value) + hu);

    // The intensity plot spans x 30 to 354: x 111 is a quarter of the way.
    movePointer(111, 600);
    EXPECT_EQ(statusReadout, "Intensity 0.250: 1024 (0 HU)");
    // Off the slice and the plots: nothing.
    movePointer(5, 300);
    EXPECT_EQ(statusReadout, "");
    // In a volume mode only the plot has a value.
    renderModeGroup->set_int_val(renderModeAccumulate);
    onRenderModeChanged(0);
    movePointer(384, 300);
    EXPECT_EQ(statusReadout, "");
    xSliceBar->set_int_val(glFixtureWidth / 2);
}

// The path field: it proposes the next free numbered name; a typed path is
// written as given; the proposal moves on after a save under it.
TEST_F(ViewsGl, SaveImageWritesTheFieldsPath)
{
    ASSERT_NE(imageSavePathField, nullptr);
    renderModeGroup->set_int_val(renderModeAccumulate);
    onRenderModeChanged(0);
    onRenderVolume(0);
    proposeNextImagePath();
    const std::string proposed = imageSavePath;
    EXPECT_EQ(proposed, nextImageFileName(""));
    userPress(findControl(controlRoot(), "Save Image"));
    EXPECT_TRUE(std::filesystem::exists(glTestWorkDir() + "/" + proposed));
    EXPECT_EQ(imageSavePath, nextImageFileName(""));
    EXPECT_NE(imageSavePath, proposed);

    const std::string typed = glTestWorkDir() + "/picked name.png";
    userSetText(imageSavePathField, typed);
    userPress(findControl(controlRoot(), "Save Image"));
    EXPECT_TRUE(std::filesystem::exists(typed));
    EXPECT_EQ(imageSavePath, typed);  // the user's path stays
    std::remove(typed.c_str());
    std::remove((glTestWorkDir() + "/" + proposed).c_str());
    proposeNextImagePath();
}

// With every rollout open the tree is taller than the screen and scrolls;
// the status line stays at the bottom of the control window, in sight.
TEST_F(ViewsGl, StatusLineStaysInSightWhenTheTreeScrolls)
{
    std::vector<Control*> rollouts;
    std::vector<Control*> pending = {controlRoot()};
    while (!pending.empty()) {
        Control* control = pending.back();
        pending.pop_back();
        if (control->kind == ControlKind::Rollout && !control->open) {
            control->open = true;
            rollouts.push_back(control);
        }
        pending.insert(pending.end(), control->children.begin(), control->children.end());
    }
    ASSERT_FALSE(rollouts.empty());
    std::cout << "- a message to see" << std::endl;
    for (int i = 0; i < 4; ++i) {
        glutPostWindowRedisplay(controlWindowId);
        pumpEvents(10);
    }
    glutSetWindow(controlWindowId);
    const int height = glutGet(GLUT_WINDOW_HEIGHT);
    float tree[4], status[4];
    ASSERT_TRUE(controlItemRect(findControl(controlRoot(), "Save to file"), tree));
    ASSERT_TRUE(controlItemRect(statusMessageText, status));
    EXPECT_GT(tree[3], height) << "the tree is taller than the window";
    EXPECT_GT(status[1], 0.0f);
    EXPECT_LE(status[3], height) << "the status line is in sight";
    for (Control* rollout : rollouts)
        rollout->open = false;
    glutPostWindowRedisplay(controlWindowId);
    pumpEvents(10);
}

// Each data set keeps its camera for the session: the start view of an
// oriented scan, shown on its first visit, no longer replaces the edits of
// the data set left for it, and a scan visited again comes back as it was
// left, not with its start view.
TEST_F(ViewsGl, EachDataSetKeepsItsCameraAcrossSwitches)
{
    TempDir dir;
    const std::string scan = dir.file("oriented.nrrd");
    const std::string header = "NRRD0004\ntype: short\ndimension: 3\nspace: left-posterior-superior\nsizes: 4 3 2\n"
                               "space directions: (0,0,1) (1,0,0) (0,1,0)\nendian: little\nencoding: raw\n\n";
    std::vector<unsigned char> bytes(header.begin(), header.end());
    for (int i = 0; i < 24; ++i) {
        bytes.push_back(static_cast<unsigned char>(i * 40));
        bytes.push_back(0);
    }
    writeBytes(scan, bytes);
    volumeNames.push_back("oriented.nrrd");
    volumeFiles.push_back(scan);
    addRadioButton(volumeFileGroup, "oriented.nrrd");
    const int oriented = int(volumeFiles.size()) - 1;

    const float edited[16] = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    userSetArray(camRotControl, edited);
    camTransControl->set_x(0.25f);
    userSetInt(volumeFileGroup, oriented);
    ASSERT_EQ(loadedVolumeIndex, oriented);
    ASSERT_TRUE(volume.getScanMeta().oriented);
    EXPECT_EQ(selectedView, int(StandardView::anterior));
    float start[16];
    std::copy(camRot, camRot + 16, start);
    const float turned[16] = {1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1};
    userSetArray(camRotControl, turned);

    userSetInt(volumeFileGroup, defaultVolumeIndex);
    expectCamRot(edited, "back on the first data set");
    EXPECT_FLOAT_EQ(camTransControl->get_x(), 0.25f);
    userSetInt(volumeFileGroup, oriented);
    expectCamRot(turned, "back on the oriented scan");
    EXPECT_NE(std::vector<float>(start, start + 16), std::vector<float>(turned, turned + 16));

    onResetCamera(0);
    userSetInt(volumeFileGroup, defaultVolumeIndex);
}

// A scan whose whole load (reading, windowing and the viewer's volume made
// from it) does not fit in memory, and whose volume does not fit either with
// its samples converted once into the cache folder and mapped from there, is
// refused before anything is made, naming the file and the memory it needs,
// and the viewer keeps the data set it shows. The memory here, 6 bytes a
// voxel, holds the reader's samples and floats but neither the whole load
// nor the mapped volume's floats and texture.
TEST_F(ViewsGl, AScanTooLargeForMemoryLeavesTheViewerAsItWas)
{
    TempDir dir;
    const std::string scan = dir.file("cube.nrrd");
    const std::string header = "NRRD0004\ntype: uchar\ndimension: 3\nsizes: 32 32 32\nencoding: raw\n\n";
    std::vector<unsigned char> bytes(header.begin(), header.end());
    for (int i = 0; i < 32 * 32 * 32; ++i)
        bytes.push_back(static_cast<unsigned char>(i % 200));
    writeBytes(scan, bytes);
    volumeNames.push_back("cube.nrrd");
    volumeFiles.push_back(scan);
    addRadioButton(volumeFileGroup, "cube.nrrd");
    const int shown = loadedVolumeIndex;
    const int width = volume.getWidth(), height = volume.getHeight(), depth = volume.getDepth();
    setAvailableMemoryOverride(uint64_t(32 * 32 * 32) * 6);
    userSetInt(volumeFileGroup, int(volumeFiles.size()) - 1);
    setAvailableMemoryOverride(0);
    EXPECT_EQ(loadedVolumeIndex, shown);
    EXPECT_EQ(volumeIndex, shown);
    EXPECT_EQ(volume.getWidth(), width);
    EXPECT_EQ(volume.getHeight(), height);
    EXPECT_EQ(volume.getDepth(), depth);
    EXPECT_NE(statusMessage.find(scan + ": loading 32 x 32 x 32 voxels needs about"), std::string::npos)
        << statusMessage;
}

// A view, a preset and the key f frame the scan: the drawn part of the
// finished picture (its alpha) fills about 85 % of the window's side, from a
// camera that was zoomed out and moved aside before each of them.
TEST_F(ViewsGl, ViewsPresetsAndTheKeyFrameTheScan)
{
    previewEnabled = 0;
    renderModeGroup->set_int_val(renderModeAccumulate);
    onRenderModeChanged(0);
    const auto drawnShare = [] {
        onRenderVolume(0);
        displayCallback();
        int low[2] = {windowSize, windowSize}, high[2] = {-1, -1};
        for (int y = 0; y < windowSize; ++y)
            for (int x = 0; x < windowSize; ++x)
                if (frameAlpha[y * windowSize + x] > 0) {
                    low[0] = std::min(low[0], x);
                    high[0] = std::max(high[0], x);
                    low[1] = std::min(low[1], y);
                    high[1] = std::max(high[1], y);
                }
        const int side = std::max(high[0] - low[0], high[1] - low[1]) + 1;
        const float middle[2] = {(low[0] + high[0]) / 2.0f / windowSize, (low[1] + high[1]) / 2.0f / windowSize};
        return std::vector<float>{float(side) / windowSize, middle[0], middle[1]};
    };
    const auto aside = [] {
        camZoomControl->set_z(0.6f);
        camTransControl->set_x(0.4f);
        camTransControl->set_y(-0.2f);
    };
    const struct {
        const char* what;
        void (*act)();
    } cases[] = {
        {"preset", [] { userSetInt(presetListBox, 2); }},
        {"view", [] { onRenderWindowKey('l', 0, 0); }},
        {"key f", [] { onRenderWindowKey('f', 0, 0); }},
        {"button", [] { userPress(findControl(controlRoot(), "Frame Scan")); }},
    };
    for (const auto& c : cases) {
        aside();
        const float before = drawnShare()[0];
        c.act();
        const std::vector<float> after = drawnShare();
        EXPECT_LT(before, 0.6f) << c.what;
        EXPECT_NEAR(after[0], framedShare, 0.03f) << c.what;
        EXPECT_NEAR(after[1], 0.5f, 0.03f) << c.what;
        EXPECT_NEAR(after[2], 0.5f, 0.03f) << c.what;
    }
}

// Start-up errors reach the window: a first file that cannot be read is
// named with its reason on the status line, with what the window shows
// instead, even after the windows' own start-up lines; and the built-in
// data sets are found from any working directory (beside the program), so
// the fallback itself does not fail there.
TEST_F(ViewsGl, StartUpErrorsReachTheStatusLine)
{
    TempDir dir;
    const std::string missing = dir.file("missing.nii");
    // The built-in data sets beside the program: a clean checkout has none
    // (they are generated), so the test puts one there and takes it away.
    const std::filesystem::path besideProgram =
        std::filesystem::read_symlink("/proc/self/exe").parent_path() / "dat";
    const std::filesystem::path planted = besideProgram / "skewed_head.dat";
    const bool plant = !std::filesystem::exists(planted);
    const bool plantFolder = !std::filesystem::exists(besideProgram);
    if (plant) {
        std::filesystem::create_directories(besideProgram);
        writeDatFile(planted.string(), 4, 4, 4, std::vector<uint16_t>(64, 1000));
    }
    struct Unplant {
        std::filesystem::path file, folder;
        bool file_, folder_;
        ~Unplant()
        {
            std::error_code ignored;
            if (file_)
                std::filesystem::remove(file, ignored);
            if (folder_)
                std::filesystem::remove(folder, ignored);
        }
    } unplant{planted, besideProgram, plant, plantFolder};
    const std::string startFolder = std::filesystem::current_path().string();
    std::filesystem::current_path(dir.path());
    const std::string found = builtInDataSetPath("dat/skewed_head.dat");
    EXPECT_TRUE(std::filesystem::exists(found)) << found;
    EXPECT_NE(found, "dat/skewed_head.dat");

    initData({missing});
    std::cout << "- DevIL initialized." << std::endl;  // what the windows' start-up prints last
    applyStartOptions(CommandLine());
    std::filesystem::current_path(startFolder);
    EXPECT_FALSE(startupVolumeLoaded);
    EXPECT_EQ(volumeIndex, defaultVolumeIndex);
    EXPECT_NE(statusMessage.find("missing.nii"), std::string::npos) << statusMessage;
    EXPECT_NE(statusMessage.find("showing 'skewed head' instead"), std::string::npos) << statusMessage;

    // Back to the plain start.
    initData({});
    applyStartOptions(CommandLine());
    EXPECT_TRUE(startupVolumeLoaded);
    EXPECT_EQ(statusMessage.find("missing.nii"), std::string::npos) << statusMessage;
}

// Ticking or unticking "Light follows camera" keeps the light where it is:
// the light's direction in the volume is the same just after the click,
// for a turned camera and a turned light; from then on it follows the
// camera (or stays with the volume).
TEST_F(ViewsGl, LightFollowsCameraKeepsTheLightWhereItIsWhenSwitched)
{
    const float camera[16] = {0.866025f, 0.171010f, -0.469846f, 0, 0, 0.939693f, 0.342020f, 0,
                              0.5f, -0.296198f, 0.813798f, 0, 0, 0, 0, 1};
    const float light[16] = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    userSetArray(camRotControl, camera);
    lightRotControl->set_float_array_val(light);
    const auto direction = [] { return volumeLightDirection(*lightVector, lightRot, camRot, lightFollowsCamera != 0); };
    for (int follows : {1, 0, 1}) {
        const Vector3 before = direction();
        userSetInt(lightFollowsCameraBox, follows);
        const Vector3 after = direction();
        EXPECT_NEAR(after.getX(), before.getX(), 1e-5f) << follows;
        EXPECT_NEAR(after.getY(), before.getY(), 1e-5f) << follows;
        EXPECT_NEAR(after.getZ(), before.getZ(), 1e-5f) << follows;
        float shown[16];
        lightRotControl->get_float_array_val(shown);
        for (int i = 0; i < 16; ++i)
            EXPECT_FLOAT_EQ(shown[i], lightRot[i]) << i;
    }
    // Following, a turn of the camera turns the light with it on the screen.
    const Vector3 held = direction();
    userSetArray(camRotControl, light);
    EXPECT_GT(std::fabs(direction().getX() - held.getX()) + std::fabs(direction().getY() - held.getY()), 0.1f);
}
