// The "Save/Load" commands on real files in the test's dat/ folder: exact file
// contents of a save, the list box labels, flags that limit a save or load,
// and how loaded values reach the controls (clamping, truncation, ignored zoom).

#include <gtest/gtest.h>

#include <GL/glew.h>
#include <GL/freeglut.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "GlTestMain.h"
#include "TestFiles.h"
#include "state/AppState.h"
#include "app/Display.h"
#include "controls/Controls.h"
#include "views/SettingsCommands.h"

namespace {

// Builds a path by plain joining, so callers pass the whole file name. Group files carry the
// entry's index plus one in two digits: selectedSettingsEntry 2 goes with "skewed_head.dat.03.tf",
// index 9 with "skewed_head.dat.10.options".
std::string datFile(const std::string& name)
{
    return glTestWorkDir() + "/dat/" + name;
}

// Each flag admits one group file to a save or load. The list of names has no flag: with all five
// at 0 a save still writes it.
void setAllFlags(int value)
{
    loadSaveTransferFunction = value;
    loadSaveCamera = value;
    loadSaveLight = value;
    loadSaveClipping = value;
    loadSaveOptions = value;
}

// The ones stand at 0, 5, 10 and 15. The matrix equals its own transpose, so it cannot reveal
// swapped rows and columns; tests that care about element order use a quarter turn instead.
const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// Start-up values of everything a settings entry holds.
void restoreStartupSettings()
{
    // The data set must be chosen before the list is read, because readSettingsList looks for the
    // list file of the current volumeIndex. Index 3 stands for skewed_head.dat.
    volumeIndex = 3;
    // Takes the names from disk again, so a test that leaves a list file behind also leaves its
    // names to the next test. Tests that need empty names afterwards delete the file before
    // calling this function.
    readSettingsList();
    setAllFlags(1);
    // Values are set through the controls rather than the variables, so that what a control shows
    // and what the program uses start out equal. Setters do not run the controls' callbacks.
    camZoomControl->set_z(1.0f);
    camTransControl->set_x(0.0f);
    camTransControl->set_y(0.0f);
    camRotControl->set_float_array_val(identity);
    lightRotControl->set_float_array_val(identity);
    clipXMinBar->set_float_val(0.0f);
    clipYMinBar->set_float_val(0.0f);
    clipZMinBar->set_float_val(0.0f);
    clipXMaxBar->set_float_val(1.0f);
    clipYMaxBar->set_float_val(1.0f);
    clipZMaxBar->set_float_val(1.0f);
    Control* boxes[] = {enableLightBox, enableAdaptStepSizeBox, enableTrilinInterpolBox, enablePreshadingBox,
                        enableProgressRefineBox};
    for (Control* box : boxes)
        box->set_int_val(1);
    enablePreciseRaysBox->set_int_val(0);
    enableSmoothSurfacesBox->set_int_val(0);
    lightFollowsCameraBox->set_int_val(0);
    liveViewBox->set_int_val(0);
    stepSizeSpinner->set_float_val(1.0f);
    // This control is looked up in the control window's tree by its label, so the text here has to
    // match the label given when the panel is built.
    findControl(controlWindowRoot(), "Ambient")->set_float_val(0.2f);
    // Assigned directly, without onRenderModeChanged, so the projection is not refreshed here. A
    // test that depends on the projection calls that function itself after changing the mode.
    renderMode = renderModeSliceX;
    previewEnabled = 0;
}

// Writes a 4x4 identity as a group file stores it, one record per element: i % 5 is 0 at 0, 5, 10
// and 15, which get "1", while the other lines get "0".
std::string repeatLines(const std::string& key, int count = 16)
{
    std::string text;
    for (int i = 0; i < count; ++i)
        text += key + ";" + (i % 5 == 0 ? "1" : "0") + "\n";
    return text;
}

// Compares whole files, so record order and number format count as well as the values. It needs
// the other nine names to be empty, and therefore has to run before SaveAndLoadRoundTrip, which
// leaves "turned" in the list file.
TEST(AppSettings, SaveWritesTheWorkedExample)
{
    restoreStartupSettings();
    selectedSettingsEntry = 2;
    settingsNameText->set_text("bones");
    onSaveSettings(0);

    // Ten lines, one per entry, with unnamed entries as empty lines: two newlines, then "bones",
    // then its own newline and seven more.
    EXPECT_EQ(readTextFile(datFile("skewed_head.dat.settings")), "\n\nbones\n\n\n\n\n\n\n\n");
    // restoreStartupSettings does not reset the transfer function, so these four records hold only
    // while no earlier test has changed it.
    EXPECT_EQ(readTextFile(datFile("skewed_head.dat.03.tf")), "I2CO;0;0;0;0;0;255\nI2CO;1;1;255;255;255;255\nG2O;0;0\nG2O;1;1\n");
    EXPECT_EQ(readTextFile(datFile("skewed_head.dat.03.camera")),
              "CamZoom;1\nCamTransX;0\nCamTransY;0\n" + repeatLines("CamRot"));
    EXPECT_EQ(readTextFile(datFile("skewed_head.dat.03.clipping")),
              "ClipXMax;1\nClipXMin;0\nClipYMax;1\nClipYMin;0\nClipZMax;1\nClipZMin;0\n");
    EXPECT_EQ(readTextFile(datFile("skewed_head.dat.03.options")),
              "EnableLight;1\nEnableAdaptStepSize;1\nEnablePreshading;1\nEnableTrilinInterpol;1\n"
              "EnableProgressRefine;1\nStepSize;1\nEnablePreciseRays;0\nLiveView;0\nEnableSmoothSurfaces;0\n");
    // The ambient term is stored as a float but must appear as "0.2", without the digits a longer
    // conversion would show, such as 0.200000003.
    EXPECT_EQ(readTextFile(datFile("skewed_head.dat.03.light")),
              repeatLines("LightRot") + "LightFollowsCamera;0\nAmbientTerm;0.2\nFillLight;0\n");
    EXPECT_EQ(settingsListBox->items.at(2).second, "#03 bones");
}

TEST(AppSettings, SaveAndLoadRoundTrip)
{
    restoreStartupSettings();
    selectedSettingsEntry = 1;
    // A quarter turn whose elements 1 and 4 are 1 and -1. Unlike the identity it differs from its
    // transpose, so a matrix saved or loaded in the wrong element order fails the comparison.
    const float rotation[16] = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    camRotControl->set_float_array_val(rotation);
    lightRotControl->set_float_array_val(rotation);
    camZoomControl->set_z(2.5f);
    camTransControl->set_x(0.25f);
    camTransControl->set_y(-0.5f);
    clipXMinBar->set_float_val(0.125f);
    clipZMaxBar->set_float_val(0.75f);
    enablePreshadingBox->set_int_val(0);
    enablePreciseRaysBox->set_int_val(1);
    enableSmoothSurfacesBox->set_int_val(1);
    lightFollowsCameraBox->set_int_val(1);
    liveViewBox->set_int_val(1);
    stepSizeSpinner->set_float_val(0.5f);
    findControl(controlWindowRoot(), "Ambient")->set_float_val(0.35f);
    settingsNameText->set_text("turned");
    onSaveSettings(0);

    // Puts every control back between save and load. Without this the variables would still hold
    // the saved values, and a load that did nothing would pass.
    restoreStartupSettings();
    selectedSettingsEntry = 1;
    // Cleared first, so that the check after the load proves the load itself set it.
    showPreviewOverlay = false;
    onLoadSettings(0);
    EXPECT_TRUE(showPreviewOverlay);
    EXPECT_FLOAT_EQ(camZoom, 2.5f);
    // The variable and its control are checked separately, since a load that wrote only one of
    // them would leave the panel and the picture in disagreement.
    EXPECT_FLOAT_EQ(camZoomControl->get_z(), 2.5f);
    EXPECT_FLOAT_EQ(camTransControl->get_x(), 0.25f);
    EXPECT_FLOAT_EQ(camTransControl->get_y(), -0.5f);
    float shown[16];
    camRotControl->get_float_array_val(shown);
    for (int i = 0; i < 16; ++i) {
        EXPECT_FLOAT_EQ(camRot[i], rotation[i]) << i;
        EXPECT_FLOAT_EQ(shown[i], rotation[i]) << i;
        EXPECT_FLOAT_EQ(lightRot[i], rotation[i]) << i;
    }
    EXPECT_FLOAT_EQ(clipXMin, 0.125f);
    EXPECT_FLOAT_EQ(clipZMax, 0.75f);
    EXPECT_EQ(enablePreshading, 0);
    EXPECT_EQ(enableLight, 1);
    EXPECT_EQ(enablePreciseRays, 1);
    EXPECT_EQ(enableSmoothSurfaces, 1);
    EXPECT_EQ(lightFollowsCamera, 1);
    EXPECT_EQ(liveView, 1);
    EXPECT_FLOAT_EQ(stepSize, 0.5f);
    EXPECT_FLOAT_EQ(ambientTerm, 0.35f);
    // The list has been read again since the save, so this name comes from the file and not from
    // what onSaveSettings left in memory.
    EXPECT_EQ(settingsEntryNames.at(1), "turned");
    restoreStartupSettings();
}

// Index 9 gives the two-digit number 10 with no leading zero. The name holds a semicolon, the
// separator of the group files, which the list must keep as ordinary text.
TEST(AppSettings, EntryTenWithEveryFlagOffWritesOnlyTheList)
{
    restoreStartupSettings();
    setAllFlags(0);
    selectedSettingsEntry = 9;
    settingsNameText->set_text("last; one");
    onSaveSettings(0);
    // Relies on no earlier test having written group files for entry ten.
    // SwitchesAreSavedAsIntegers leaves a "skewed_head.dat.10.options", so it has to stay after
    // this test.
    for (const char* group : {"tf", "camera", "clipping", "options", "light"})
        EXPECT_FALSE(std::filesystem::exists(datFile(std::string("skewed_head.dat.10.") + group))) << group;
    std::string list = readTextFile(datFile("skewed_head.dat.settings"));
    // The newlines on both sides make this match a complete line, so a shortened or extended name
    // is not accepted.
    EXPECT_NE(list.find("\nlast; one\n"), std::string::npos);
    EXPECT_EQ(settingsListBox->items.at(9).second, "#10 last; one");

    // Picking the entry shows its name; loading with every flag off changes
    // nothing but still marks the view out of date.
    settingsNameText->set_text("");
    // The text field was emptied just before, so the name found in settingsName must have been
    // fetched by the selection.
    onSettingsEntrySelected(0);
    EXPECT_EQ(settingsName, "last; one");
    camZoom = 3.0f;
    showPreviewOverlay = false;
    onLoadSettings(0);
    EXPECT_FLOAT_EQ(camZoom, 3.0f);
    EXPECT_TRUE(showPreviewOverlay);
    restoreStartupSettings();
}

// zoomLines is put in front of the records all cases share and may be empty; expectedZoom must
// then be found in both camZoom and its control.
struct CameraCase {
    const char* zoomLines;
    float expectedZoom;
};

TEST(AppSettings, LoadedZoomIsIgnoredUnlessPositiveAndFiniteAndHeldToTheControlRange)
{
    // The control's range is 0.25 to 4. In "CamZoom;;8;" the empty field between the separators is
    // skipped, so 8 is read and then held to 4. Zero, negative and non-finite values are dropped
    // instead of clamped, which is why -1 gives 2 and not 0.25.
    const CameraCase cases[] = {
        {"", 2.0f},                 // no CamZoom: unchanged, still shown
        {"CamZoom;-1\n", 2.0f},
        {"CamZoom;0\n", 2.0f},
        {"CamZoom;nan\n", 2.0f},
        {"CamZoom;inf\n", 2.0f},
        {"CamZoom;;8;\n", 4.0f},    // above the control's range: held to it
        {"CamZoom;0.1\n", 0.25f},   // below it (the field of view would pass 179 degrees)
        {"CamZoom;0.3\n", 0.3f},
    };
    for (const CameraCase& c : cases) {
        restoreStartupSettings();
        setAllFlags(0);
        loadSaveCamera = 1;
        selectedSettingsEntry = 4;
        // A starting zoom of 2 differs from the start-up value 1 and from both limits, so an
        // ignored record can be told from a reset or a clamped one.
        camZoomControl->set_z(2.0f);
        writeBytes(datFile("skewed_head.dat.05.camera"), {});
        // CamTransX follows the zoom record to show that a rejected zoom does not stop the rest of
        // the file from being read.
        std::string text = std::string(c.zoomLines) + "CamTransX;0.5\nCamRot;7\nCamRot;8\n";
        std::FILE* file = std::fopen(datFile("skewed_head.dat.05.camera").c_str(), "w");
        std::fputs(text.c_str(), file);
        // Closing flushes the buffered text to disk; a load before this point could find the file
        // still empty.
        std::fclose(file);
        onLoadSettings(0);
        EXPECT_FLOAT_EQ(camZoom, c.expectedZoom) << c.zoomLines;
        EXPECT_FLOAT_EQ(camZoomControl->get_z(), c.expectedZoom) << c.zoomLines;
        EXPECT_FLOAT_EQ(camTransControl->get_x(), 0.5f);
        // Two records are not a whole matrix: the rotation stays.
        EXPECT_FLOAT_EQ(camRot[0], 1.0f);
        EXPECT_FLOAT_EQ(camRot[1], 0.0f);
        EXPECT_FLOAT_EQ(camRot[5], 1.0f);
    }
    restoreStartupSettings();
}

// A rotation with one unreadable element is not taken at all (it used to
// shift the later elements one place forward); a whole one is.
TEST(AppSettings, RotationIsLoadedWholeOrNotAtAll)
{
    const float turned[16] = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // Writes sixteen records and replaces the value at index badAt with "x". A badAt of -1 matches
    // no index and gives a complete matrix.
    auto rotationLines = [&](const std::string& key, int badAt) {
        std::string text;
        for (int i = 0; i < 16; ++i)
            text += key + ";" + (i == badAt ? std::string("x") : std::to_string(int(turned[i]))) + "\n";
        return text;
    };
    // With element 3 unreadable, a loader that merely skipped it would move the -1 of element 4
    // into place 3. The second round loads the same matrix whole, proving that the first was
    // refused for that one record.
    for (int badAt : {3, -1}) {
        restoreStartupSettings();
        setAllFlags(0);
        loadSaveCamera = 1;
        loadSaveLight = 1;
        selectedSettingsEntry = 8;
        std::FILE* file = std::fopen(datFile("skewed_head.dat.09.camera").c_str(), "w");
        // The zoom shares the file with the damaged rotation and must arrive in both rounds: only
        // the matrix is refused, not the file.
        std::fputs(("CamZoom;1.5\n" + rotationLines("CamRot", badAt)).c_str(), file);
        std::fclose(file);
        file = std::fopen(datFile("skewed_head.dat.09.light").c_str(), "w");
        std::fputs(rotationLines("LightRot", badAt).c_str(), file);
        std::fclose(file);
        onLoadSettings(0);
        const float* expected = badAt >= 0 ? identity : turned;
        for (int i = 0; i < 16; ++i) {
            EXPECT_EQ(camRot[i], expected[i]) << "bad element " << badAt << ", entry " << i;
            EXPECT_EQ(lightRot[i], expected[i]) << "bad element " << badAt << ", entry " << i;
        }
        EXPECT_FLOAT_EQ(camZoom, 1.5f);
    }
    restoreStartupSettings();
}

// Switches are saved as the ints they are, every digit kept.
TEST(AppSettings, SwitchesAreSavedAsIntegers)
{
    restoreStartupSettings();
    setAllFlags(0);
    loadSaveOptions = 1;
    selectedSettingsEntry = 9;
    // Seven digits are one more than a stream's default precision for floats, which would print
    // 1.23457e+06. The value also shows that a check box keeps any int and is not held to 0 and 1.
    enableAdaptStepSizeBox->set_int_val(1234567);
    enableTrilinInterpolBox->set_int_val(std::numeric_limits<int>::min());
    onSaveSettings(0);
    EXPECT_EQ(readTextFile(datFile("skewed_head.dat.10.options")),
              "EnableLight;1\nEnableAdaptStepSize;1234567\nEnablePreshading;1\nEnableTrilinInterpol;-2147483648\n"
              "EnableProgressRefine;1\nStepSize;1\nEnablePreciseRays;0\nLiveView;0\nEnableSmoothSurfaces;0\n");
    // Overwrites the saved number so that 1234567 can only come back from the file.
    enableAdaptStepSizeBox->set_int_val(0);
    onLoadSettings(0);
    EXPECT_EQ(enableAdaptStepSize, 1234567);
    EXPECT_EQ(enableTrilinInterpol, std::numeric_limits<int>::min());
    restoreStartupSettings();
}

// A loaded zoom shapes the volume modes' projection at once, also with the
// editor (which refreshes the projection too) hidden; the slice modes keep
// their 2D one.
TEST(AppSettings, LoadedZoomReachesTheVolumeProjection)
{
    restoreStartupSettings();
    setAllFlags(0);
    loadSaveCamera = 1;
    selectedSettingsEntry = 7;
    std::FILE* file = std::fopen(datFile("skewed_head.dat.08.camera").c_str(), "w");
    std::fputs("CamZoom;2\n", file);
    std::fclose(file);

    renderMode = renderModeAccumulate;
    onRenderModeChanged(0);
    previewEnabled = 0;
    onLoadSettings(0);
    float matrix[16];
    // glGetFloatv reads the current context, so the render window has to be current before its
    // projection can be inspected.
    glutSetWindow(renderWindowId);
    glGetFloatv(GL_PROJECTION_MATRIX, matrix);
    // Element 5 of a perspective matrix is the cotangent of half the vertical field of view. Zoom
    // 2 gives a field of 22.5 degrees, half of it 11.25, and so about 5.027.
    EXPECT_NEAR(matrix[5], 1.0 / std::tan(22.5 / 2 * M_PI / 180.0), 1e-3);

    renderMode = renderModeSliceX;
    onRenderModeChanged(0);
    float ortho[16];
    // Taken after the switch to the slice mode and before the load, as the reference the load must
    // leave unchanged bit for bit.
    glGetFloatv(GL_PROJECTION_MATRIX, ortho);
    onLoadSettings(0);
    glGetFloatv(GL_PROJECTION_MATRIX, matrix);
    EXPECT_EQ(std::memcmp(matrix, ortho, sizeof matrix), 0);
    restoreStartupSettings();
}

TEST(AppSettings, LoadedValuesGoThroughTheControls)
{
    restoreStartupSettings();
    selectedSettingsEntry = 6;
    setAllFlags(0);
    loadSaveClipping = 1;
    loadSaveOptions = 1;
    std::FILE* file = std::fopen(datFile("skewed_head.dat.07.clipping").c_str(), "w");
    // Each line tries one oddity: 1.5 before a carriage return is read and held to 1, -2 is held
    // to 0, a lone separator and an empty line are skipped, "0.25abc" yields its leading 0.25, an
    // unknown key is ignored, and ClipZMax without a value leaves the bar at 1.
    std::fputs("ClipXMax;1.5\r\nClipYMin;-2\n;\n\nClipZMin;0.25abc\nBogus;1\nClipZMax\n", file);
    std::fclose(file);
    file = std::fopen(datFile("skewed_head.dat.07.options").c_str(), "w");
    // Switch values beyond the int range saturate rather than wrap round.
    std::fputs("EnableLight;0.9\nStepSize;50\nEnablePreshading;0\nEnableAdaptStepSize;3e9\n"
               "EnableTrilinInterpol;-5e9\nEnableProgressRefine;-0.9\n",
               file);
    std::fclose(file);
    onLoadSettings(0);
    EXPECT_FLOAT_EQ(clipXMax, 1.0f);
    EXPECT_FLOAT_EQ(clipYMin, 0.0f);
    EXPECT_FLOAT_EQ(clipZMin, 0.25f);
    EXPECT_FLOAT_EQ(clipZMax, 1.0f);
    EXPECT_EQ(enableLight, 0);
    EXPECT_EQ(enableLightBox->get_int_val(), 0);
    EXPECT_EQ(enablePreshading, 0);
    EXPECT_FLOAT_EQ(stepSize, 10.0f);
    EXPECT_EQ(enableAdaptStepSize, std::numeric_limits<int>::max());
    EXPECT_EQ(enableTrilinInterpol, std::numeric_limits<int>::min());
    EXPECT_EQ(enableProgressRefine, 0);
    restoreStartupSettings();
}

// Files written before "Precise rays", "Light follows camera" and "Live" existed
// load as before: every value they hold arrives, the light matrix fills in
// file order, and the three options keep whatever they were set to.
TEST(AppSettings, FilesWithoutTheNewOptionsLoadAsBefore)
{
    restoreStartupSettings();
    selectedSettingsEntry = 7;
    setAllFlags(0);
    loadSaveOptions = 1;
    loadSaveLight = 1;
    std::FILE* file = std::fopen(datFile("skewed_head.dat.08.options").c_str(), "w");
    std::fputs("EnableLight;0\nEnableAdaptStepSize;1\nEnablePreshading;1\nEnableTrilinInterpol;0\n"
               "EnableProgressRefine;1\nStepSize;0.25\n",
               file);
    std::fclose(file);
    const float rotation[16] = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    file = std::fopen(datFile("skewed_head.dat.08.light").c_str(), "w");
    for (float value : rotation)
        std::fprintf(file, "LightRot;%g\n", value);
    std::fclose(file);
    // Runs with the three options off and then on, because a single round could not tell an option
    // that was kept from one reset to that same value.
    for (int on = 0; on < 2; ++on) {
        enablePreciseRaysBox->set_int_val(on);
        lightFollowsCameraBox->set_int_val(on);
        liveViewBox->set_int_val(on);
        onLoadSettings(0);
        EXPECT_EQ(enableLight, 0);
        EXPECT_EQ(enableTrilinInterpol, 0);
        EXPECT_FLOAT_EQ(stepSize, 0.25f);
        for (int i = 0; i < 16; ++i)
            EXPECT_FLOAT_EQ(lightRot[i], rotation[i]) << i;
        EXPECT_EQ(enablePreciseRays, on);
        EXPECT_EQ(lightFollowsCamera, on);
        EXPECT_EQ(liveView, on);
    }
    // With the records the options follow the file, wherever the light's
    // record stands among the matrix entries.
    file = std::fopen(datFile("skewed_head.dat.08.options").c_str(), "w");
    std::fputs("EnablePreciseRays;1\nLiveView;1\n", file);
    std::fclose(file);
    file = std::fopen(datFile("skewed_head.dat.08.light").c_str(), "w");
    // The switch stands between the first and second matrix elements. The loader must still count
    // sixteen LightRot records, one here and fifteen from the loop below, which is why that loop
    // starts at 1.
    std::fputs("LightRot;1\nLightFollowsCamera;1\n", file);
    for (int i = 1; i < 16; ++i)
        std::fprintf(file, "LightRot;%g\n", identity[i]);
    std::fclose(file);
    onLoadSettings(0);
    EXPECT_EQ(enablePreciseRays, 1);
    EXPECT_EQ(liveView, 1);
    EXPECT_EQ(lightFollowsCamera, 1);
    // lightRot held the quarter turn after the loop above, so the identity can only have come from
    // the rewritten file.
    for (int i = 0; i < 16; ++i)
        EXPECT_FLOAT_EQ(lightRot[i], identity[i]) << i;
    restoreStartupSettings();
}

// A save writes all of its files or none. A group file that cannot be
// written (here a folder in its place, the fourth of six files) stops the
// whole save: the files written before stay as they were, the list and its
// box keep the old name, and the console says which file failed and why.
TEST(AppSettings, FailingSaveChangesNothingAndSaysWhy)
{
    restoreStartupSettings();
    selectedSettingsEntry = 3;
    settingsNameText->set_text("first");
    // A successful save first, so that there are existing files and a name for the failing one to
    // leave alone.
    onSaveSettings(0);
    const std::string savedClipping = readTextFile(datFile("skewed_head.dat.04.clipping"));
    const std::string savedList = readTextFile(datFile("skewed_head.dat.settings"));
    ASSERT_EQ(settingsListBox->items.at(3).second, "#04 first");

    // The regular file must go first, since a folder cannot be created under a name that a file
    // occupies.
    std::filesystem::remove(datFile("skewed_head.dat.04.options"));
    std::filesystem::create_directories(datFile("skewed_head.dat.04.options"));
    // Makes the clipping text differ from the saved copy; with equal values, a file rewritten by
    // mistake would look untouched.
    clipXMinBar->set_float_val(0.5f);
    settingsNameText->set_text("second");
    // Capture starts right before the save so that only its messages are collected, and
    // GetCapturedStderr below ends it and returns the text.
    testing::internal::CaptureStderr();
    onSaveSettings(0);
    const std::string console = testing::internal::GetCapturedStderr();

    EXPECT_NE(console.find("dat/skewed_head.dat.04.options: is a folder"), std::string::npos) << console;
    EXPECT_EQ(readTextFile(datFile("skewed_head.dat.04.clipping")), savedClipping);
    EXPECT_EQ(readTextFile(datFile("skewed_head.dat.settings")), savedList);
    EXPECT_EQ(settingsEntryNames.at(3), "first");
    EXPECT_EQ(settingsListBox->items.at(3).second, "#04 first");
    // The save prepares its files under names containing ".tmp-", and a save that gives up has to
    // remove the ones it already made.
    for (const auto& entry : std::filesystem::directory_iterator(glTestWorkDir() + "/dat"))
        EXPECT_EQ(entry.path().filename().string().find(".tmp-"), std::string::npos) << entry.path();
    // The folder has to be gone before the test ends, or every later save of this entry's options
    // would fail as well.
    std::filesystem::remove_all(datFile("skewed_head.dat.04.options"));
    for (const char* group : {"tf", "camera", "clipping", "light"})
        std::filesystem::remove(datFile(std::string("skewed_head.dat.04.") + group));
    // Deleted before restoreStartupSettings reads the list again, so that the name "first" does
    // not reach the tests that follow.
    std::filesystem::remove(datFile("skewed_head.dat.settings"));
    restoreStartupSettings();
}

// A link at a settings name (planted in a shared folder, pointing at
// another file of the user) is never written through: a save replaces the
// link itself, and the file it pointed to keeps its content.
TEST(AppSettings, SaveReplacesASymbolicLinkInsteadOfWritingThroughIt)
{
    restoreStartupSettings();
    setAllFlags(0);
    loadSaveClipping = 1;
    selectedSettingsEntry = 5;
    const std::string kept = glTestWorkDir() + "/kept.clipping";
    std::FILE* file = std::fopen(kept.c_str(), "w");
    std::fputs("ClipXMax;0.5\n", file);
    std::fclose(file);
    // create_symlink throws if the name is already taken. Entry index 5 is used by no other test
    // here, and the file is removed again at the end.
    std::filesystem::create_symlink(kept, datFile("skewed_head.dat.06.clipping"));
    // Gives the saved text a value that the linked file lacks, so the two contents cannot be
    // confused.
    clipYMaxBar->set_float_val(0.25f);
    settingsNameText->set_text("linked");
    onSaveSettings(0);
    // is_symlink examines the name itself without following it, so it tells a replaced link from
    // one that was written through.
    EXPECT_FALSE(std::filesystem::is_symlink(datFile("skewed_head.dat.06.clipping")));
    EXPECT_EQ(readTextFile(datFile("skewed_head.dat.06.clipping")),
              "ClipXMax;1\nClipXMin;0\nClipYMax;0.25\nClipYMin;0\nClipZMax;1\nClipZMin;0\n");
    EXPECT_EQ(readTextFile(kept), "ClipXMax;0.5\n");
    std::filesystem::remove(datFile("skewed_head.dat.06.clipping"));
    std::filesystem::remove(kept);
    std::filesystem::remove(datFile("skewed_head.dat.settings"));
    restoreStartupSettings();
}

// Temporary files of an interrupted save are removed at the next load or
// save of that data set; files that only look alike stay.
TEST(AppSettings, StaleTemporariesGoAtTheNextLoadOrSave)
{
    restoreStartupSettings();
    // The ending that counts is ".tmp-" plus six characters, after a known group or the list of
    // this data set.
    const std::vector<std::string> stale = {"skewed_head.dat.02.camera.tmp-Ab3dE9", "skewed_head.dat.settings.tmp-x1y2z3"};
    // Each name misses one condition: four characters instead of six, a group called "notes" that
    // does not exist, and another data set.
    const std::vector<std::string> foreign = {"skewed_head.dat.02.camera.tmp-Ab3d", "skewed_head.dat.02.notes.tmp-Ab3dE9",
                                              "other.dat.02.camera.tmp-Ab3dE9"};
    // Both commands take an int, so one loop covers them. The files are created anew each round,
    // because the load has already removed the stale ones before the save gets its turn.
    for (void (*command)(int) : {onLoadSettings, onSaveSettings}) {
        for (const std::string& name : stale)
            writeBytes(datFile(name), {'x'});
        for (const std::string& name : foreign)
            writeBytes(datFile(name), {'x'});
        // With every flag off no group file is read or written, which shows that the clean-up does
        // not depend on the flags.
        setAllFlags(0);
        selectedSettingsEntry = 1;
        command(0);
        for (const std::string& name : stale)
            EXPECT_FALSE(std::filesystem::exists(datFile(name))) << name;
        for (const std::string& name : foreign)
            EXPECT_TRUE(std::filesystem::exists(datFile(name))) << name;
    }
    for (const std::string& name : foreign)
        std::filesystem::remove(datFile(name));
    std::filesystem::remove(datFile("skewed_head.dat.settings"));
    restoreStartupSettings();
}

TEST(AppSettings, ListFileReadsTenNames)
{
    std::FILE* file = std::fopen(datFile("skewed_head.dat.settings").c_str(), "w");
    // Twelve names for ten entries: "j" is the last one taken, while "k" and "l" are left out.
    std::fputs("a\nb\nc\nd\ne\nf\ng\nh\ni\nj\nk\nl\n", file);
    std::fclose(file);
    readSettingsList();
    // An ASSERT, because the next lines index element 9 and must not run on a shorter list.
    ASSERT_EQ(settingsEntryNames.size(), 10u);
    EXPECT_EQ(settingsEntryNames[9], "j");
    EXPECT_EQ(settingsListBox->items.at(9).second, "#10 j");
    // A data set without a list file shows ten empty names.
    volumeIndex = 6;
    readSettingsList();
    ASSERT_EQ(settingsEntryNames.size(), 10u);
    EXPECT_EQ(settingsEntryNames[0], "");
    EXPECT_EQ(settingsListBox->items.at(0).second, "#01 ");
    // Back to the usual data set, then the file is deleted and the list read once more, so that
    // the letters do not remain as entry names.
    volumeIndex = 3;
    std::filesystem::remove(datFile("skewed_head.dat.settings"));
    readSettingsList();
}

}  // namespace
