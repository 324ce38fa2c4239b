// The viewer shell in a real window under Xvfb: start-up state, the control
// tree, slice pictures read back from the window, the zoom clamp, the render
// request flags, the data-set switch and the window size.

#include <gtest/gtest.h>

#include <GL/glew.h>
#include <GL/freeglut.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "GlTestMain.h"
#include "TestFiles.h"
#include "state/AppState.h"
#include "app/ControlPanel.h"
#include "app/Display.h"
#include "app/ImageSavePath.h"
#include "app/ImageSaving.h"
#include "app/LiveView.h"
#include "app/PresetChoice.h"
#include "app/StatusLine.h"
#include "app/ViewChoice.h"
#include "app/ViewReset.h"
#include "controls/Controls.h"
#include "render/SliceGeometry.h"
#include "views/SliceRenderer.h"
#include "views/SettingsCommands.h"
#include "volume/VoxelCache.h"

namespace {

// The radio group itself has no label, so it is found through one of its buttons and that button's
// parent. An unknown label gives null, which the callers assert against before using the group.
Control* radioGroupOf(const std::string& buttonLabel)
{
    Control* button = findControl(controlRoot(), buttonLabel);
    return button != nullptr ? button->parent : nullptr;
}

// Grey value of pixel (column, row counted from the top).
int greyAt(const std::vector<unsigned char>& pixels, int column, int rowFromTop)
{
    // The pixels come bottom row first, so a row counted from the top is mirrored: row 0 from the
    // top is row 767 of a 768-pixel window.
    int row = windowSize - 1 - rowFromTop;
    // Only the red byte is read. That is enough for slice pictures, whose three channels are
    // equal, but it would miss a difference that shows in green or blue alone.
    return pixels[(row * windowSize + column) * 3];
}

// A ramp along x and z, written as the "hurricane" data set's file.
template <typename Sample>
void writeRampDataSet(int width, int height, int depth, Sample sample)
{
    // Samples are appended with x fastest, then y, then z, the same order as the start-up fixture.
    // The sample function gets no y, so every y layer is the same. Its values must stay within 0
    // to 4095, because the check scales by 4095.
    std::vector<uint16_t> samples;
    for (int z = 0; z < depth; ++z)
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                samples.push_back(uint16_t(std::lround(sample(x, z))));
    // The file replaces whatever an earlier test wrote under this name, so a test must write its
    // own ramp before it selects "hurricane".
    writeDatFile(glTestWorkDir() + "/dat/hurricane_volume.dat", width, height, depth, samples);
}

// Draws "Slice Y" (slice 1) of the shown ramp and checks pixels against the
// ramp where each samples: the columns [columnFirst, columnEnd) every
// columnStep (-1: from or to 8 pixels inside the quad) and the rows inside
// the quad every rowStep. Returns how many it checked.
template <typename Sample>
int checkSliceYShowsTheRamp(int width, int height, int depth, Sample sample, int columnFirst, int columnEnd,
                            int columnStep, int rowStep)
{
    // The slice is set before the mode callback runs, and renderMode is written directly, so the
    // callback has to be called by hand as the radio group would do it.
    ySliceBar->set_int_val(1);
    renderMode = renderModeSliceY;
    onRenderModeChanged(0);
    std::vector<unsigned char> pixels = drawAndReadWindow();
    // The quad is computed from the full volume size, not from the size of a reduced texture: a
    // reduction must leave the shape and place of the picture unchanged.
    const SliceQuad quad = computeSliceQuad(1, width, height, depth, 1, 1, 1, width, height, depth);
    const float left = sliceQuadCentre - quad.halfWidth;
    const float top = sliceQuadCentre - quad.halfHeight;
    const float scale = 767.0f / 768.0f;
    // A negative bound stands for the quad's own edge, moved 8 pixels inwards so that border
    // pixels with a blend of picture and background are not compared.
    if (columnFirst < 0)
        columnFirst = int(left) + 8;
    if (columnEnd < 0)
        columnEnd = int(sliceQuadCentre + quad.halfWidth) - 8;
    int checked = 0;
    for (int column = columnFirst; column < columnEnd; column += columnStep) {
        for (int row = int(top) + 8; row < int(sliceQuadCentre + quad.halfHeight) - 8; row += rowStep) {
            // x runs right to left, z downwards.
            double u = ((column + 0.5) * scale - left) / (2 * quad.halfWidth);
            // Both u and v are the fraction of the quad passed at the pixel's centre, 0 at the
            // left or top edge and 1 at the right or bottom edge.
            double v = ((row + 0.5) * scale - top) / (2 * quad.halfHeight);
            // Voxel centres lie half a step inside the edges, hence the 0.5. With width 256 and u
            // = 0.5, x is 127.5, halfway between voxels 127 and 128. The ramp takes fractions, so
            // it gives the value that linear filtering should show there.
            double x = (1.0 - u) * width - 0.5, z = v * depth - 0.5;
            // Brings a 12-bit sample to a grey level: 4095 becomes 255, and 2000 becomes 125.
            int expected = int(std::lround(sample(x, z) / 4095.0 * 255.0));
            EXPECT_NEAR(greyAt(pixels, column, row), expected, 3) << column << ", " << row;
            ++checked;
        }
    }
    // The caller compares this count with a minimum. Without it, a quad too small for the row and
    // column limits would leave the loops empty and the check would pass without having looked at
    // a pixel.
    return checked;
}


// Scales the fixture's 12-bit sample to 0 to 1, the range in which the filtered texture value is
// compared.
float fixtureValue(int x, int y, int z)
{
    return glFixtureSample(x, y, z) / 4095.0f;
}

// For n = 8, index -1 becomes 0 and index 8 becomes 7; indices in between are unchanged.
int clampToEdge(int i, int n)
{
    return i < 0 ? 0 : i >= n ? n - 1 : i;
}

// What linear filtering with the edge-clamping wrap gives at (s, t, r): the
// edge voxels of one face never take in those of the opposite face.
float sampleFixture(float s, float t, float r)
{
    const int sizes[3] = {glFixtureWidth, glFixtureHeight, glFixtureDepth};
    const float coords[3] = {s, t, r};
    int lower[3];
    float weight[3];
    for (int a = 0; a < 3; ++a) {
        // Moves from a texture coordinate to voxel units with voxel centres at whole numbers. For
        // 8 voxels, 0.5 gives 3.5, an even blend of voxels 3 and 4.
        float u = coords[a] * sizes[a] - 0.5f;
        // This must be floor and not a plain cast, which rounds towards zero. At coordinate 0, u
        // is -0.5: floor gives voxel -1 with weight 0.5, and both neighbours then clamp to voxel
        // 0. A cast would give voxel 0 with weight -0.5.
        lower[a] = int(std::floor(u));
        weight[a] = u - lower[a];
    }
    float sum = 0.0f;
    // Each bit of the corner number picks the lower or upper neighbour on one axis. Corner 5
    // (binary 101) is upper in x, lower in y and upper in z. The eight weights add up to 1, so a
    // uniform area keeps its value.
    for (int corner = 0; corner < 8; ++corner) {
        float w = 1.0f;
        int index[3];
        for (int a = 0; a < 3; ++a) {
            bool upper = (corner >> a) & 1;
            w *= upper ? weight[a] : 1.0f - weight[a];
            // Clamping comes after the weights are fixed, so a neighbour beyond the edge counts as
            // the edge voxel with its full weight.
            index[a] = clampToEdge(lower[a] + (upper ? 1 : 0), sizes[a]);
        }
        sum += w * fixtureValue(index[0], index[1], index[2]);
    }
    return sum;
}

// The tests share one running viewer, and start-up leaves the preview on. Clearing the preview,
// its overlay and a pending render keeps leftovers of an earlier test out of the pictures that are
// read back.
void resetView()
{
    previewEnabled = 0;
    renderRequested = false;
    showPreviewOverlay = false;
}

// Every pixel outside the quad is black and every pixel inside shows the
// filtered voxel value at its texture coordinate; a pixel at the quad's edge
// is left out.
void expectSlicePicture(int mode, int sx, int sy, int sz)
{
    // All three bars are set although a mode shows only one of them, because the expected quad
    // below is computed from the same three slice numbers.
    xSliceBar->set_int_val(sx);
    ySliceBar->set_int_val(sy);
    zSliceBar->set_int_val(sz);
    renderMode = mode;
    onRenderModeChanged(0);
    std::vector<unsigned char> pixels = drawAndReadWindow();
    // For looking at a failure by eye: when the variable is set, its value is the prefix of the
    // image's path and the mode number follows. A later call with the same mode replaces the file.
    if (const char* dump = std::getenv("LUMORA_TEST_DUMP")) {
        std::FILE* f = std::fopen((std::string(dump) + std::to_string(mode) + ".ppm").c_str(), "wb");
        std::fprintf(f, "P6 768 768 255\n");
        // The file format wants the top row first while the pixels are stored bottom row first, so
        // the rows are written from 767 down to 0.
        for (int row = 767; row >= 0; --row)
            std::fwrite(&pixels[row * 768 * 3], 1, 768 * 3, f);
        std::fclose(f);
    }

    // The quad's size and corner coordinates come from the viewer's own geometry function. This
    // check therefore covers the drawing and filtering of that quad, while the fixed pixel
    // positions in the slice Z test check the orientation independently.
    const SliceQuad quad = computeSliceQuad(mode, glFixtureWidth, glFixtureHeight, glFixtureDepth, sx, sy, sz,
                                            glFixtureWidth, glFixtureHeight, glFixtureDepth);
    const float left = sliceQuadCentre - quad.halfWidth;
    const float top = sliceQuadCentre - quad.halfHeight;
    const float scale = 767.0f / 768.0f;  // window pixels to projection units
    // Counts every wrong pixel, but only the first five print a message. The increment sits behind
    // the comparison in each condition, so matching pixels do not use up the five.
    int mismatches = 0;
    int inside = 0;
    for (int row = 0; row < windowSize; ++row) {
        for (int column = 0; column < windowSize; ++column) {
            float u = ((column + 0.5f) * scale - left) / (2 * quad.halfWidth);
            float v = ((row + 0.5f) * scale - top) / (2 * quad.halfHeight);
            // The expression comes down to 1 / halfWidth. As u covers 2 * halfWidth, that is a
            // band of two projection units on each side of the edge, whatever the quad's size.
            // Pixels in the band are neither clearly inside nor clearly outside and are skipped.
            const float margin = 2.0f / 729.6f * 364.8f / quad.halfWidth;
            const float marginV = 2.0f / 729.6f * 364.8f / quad.halfHeight;
            bool clearlyOutside = u < -margin || u > 1 + margin || v < -marginV || v > 1 + marginV;
            bool clearlyInside = u > margin && u < 1 - margin && v > marginV && v < 1 - marginV;
            int grey = greyAt(pixels, column, row);
            if (clearlyOutside) {
                if (grey != 0 && mismatches++ < 5)
                    ADD_FAILURE() << "mode " << mode << ": pixel outside the quad at (" << column << ", " << row
                                  << ") is " << grey;
            } else if (clearlyInside) {
                // Counted so that the last check of this function can tell a matching picture from
                // one with nothing to compare.
                ++inside;
                // Bilinear blend of the corner coordinates (the quad is a parallelogram).
                const SliceTexCoord* c = quad.corners;  // TL, BL, BR, TR
                // Corners 0 and 3 are the top pair and 1 and 2 the bottom pair. Each side is
                // blended along v first, then the two sides along u. At u = 0 and v = 1 this gives
                // corner 1, the bottom left.
                float s = (1 - u) * ((1 - v) * c[0].s + v * c[1].s) + u * ((1 - v) * c[3].s + v * c[2].s);
                float t = (1 - u) * ((1 - v) * c[0].t + v * c[1].t) + u * ((1 - v) * c[3].t + v * c[2].t);
                float r = (1 - u) * ((1 - v) * c[0].r + v * c[1].r) + u * ((1 - v) * c[3].r + v * c[2].r);
                int expected = int(std::lround(sampleFixture(s, t, r) * 255.0f));
                // Four grey levels are allowed for rounding and for the limited precision of the
                // driver's texture filter.
                if (std::abs(grey - expected) > 4 && mismatches++ < 5)
                    ADD_FAILURE() << "mode " << mode << ": pixel (" << column << ", " << row << ") is " << grey
                                  << ", expected " << expected << " at (" << s << ", " << t << ", " << r << ")";
            }
        }
    }
    EXPECT_EQ(mismatches, 0) << "mode " << mode;
    // A quad that is missing from the comparison or far too small would give no mismatches either,
    // so a large number of compared pixels is demanded as well.
    EXPECT_GT(inside, 100000) << "mode " << mode;
}

// Reads the state just as start-up left it, so it has to run before the tests that move bars or
// switch data sets. The test framework's default order, in which suites run as they are defined,
// puts it first in this file.
TEST(AppStartup, StateAfterStartup)
{
    pumpEvents();
    EXPECT_EQ(appPhase, appPhaseRunning);
    EXPECT_EQ(renderMode, renderModeSliceX);
    EXPECT_EQ(volumeIndex, 3);
    // An ASSERT and not an EXPECT, because the next lines index the list and must not run when it
    // is too short.
    ASSERT_EQ(volumeFiles.size(), 7u);
    EXPECT_EQ(volumeFiles[3], "dat/skewed_head.dat");
    EXPECT_EQ(volumeNames[3], "skewed head");
    EXPECT_EQ(volume.getWidth(), glFixtureWidth);
    EXPECT_EQ(volume.getHeight(), glFixtureHeight);
    EXPECT_EQ(volume.getDepth(), glFixtureDepth);
    EXPECT_FALSE(renderRequested);
    EXPECT_TRUE(showPreviewOverlay);
    EXPECT_EQ(previewEnabled, 1);
    EXPECT_NE(volumeTexture, 0u);
    EXPECT_FLOAT_EQ(ambientTerm, 0.2f);
    ASSERT_NE(lightVector, nullptr);
    EXPECT_FLOAT_EQ(lightVector->getY(), 3.0f);
    EXPECT_EQ(settingsEntryNames.size(), 10u);
    // The cached image must start out black. ASSERT stops at the first wrong byte; an EXPECT could
    // report up to 1,769,472 of them.
    for (int i = 0; i < windowSize * windowSize * 3; ++i)
        ASSERT_EQ(frameBuffer[i], 0) << "byte " << i;

    ASSERT_NE(xSliceBar, nullptr);
    // The slice bars start in the middle of the fixture of 8 x 6 x 4 voxels: at 4, 3 and 2.
    EXPECT_EQ(xSliceBar->get_int_val(), glFixtureWidth / 2);
    EXPECT_EQ(ySliceBar->get_int_val(), glFixtureHeight / 2);
    EXPECT_EQ(zSliceBar->get_int_val(), glFixtureDepth / 2);
    EXPECT_FLOAT_EQ(clipXMinBar->get_float_val(), 0.0f);
    EXPECT_FLOAT_EQ(clipZMaxBar->get_float_val(), 1.0f);
    EXPECT_FLOAT_EQ(histogramScaleBar->get_float_val(), 1.0f);
    EXPECT_FLOAT_EQ(stepSizeSpinner->get_float_val(), 1.0f);
    EXPECT_FLOAT_EQ(camZoomControl->get_z(), 1.0f);
    EXPECT_EQ(enableLightBox->get_int_val(), 1);
    EXPECT_EQ(enableProgressRefineBox->get_int_val(), 1);
    glutSetWindow(renderWindowId);
    EXPECT_EQ(glutGet(GLUT_WINDOW_WIDTH), 768);
    EXPECT_EQ(glutGet(GLUT_WINDOW_HEIGHT), 768);
}

// Checks the panel's coarse structure by position. Other tests look controls up by label, but the
// children indexed here shift as soon as a control is added or moved, and the numbers have to
// follow.
TEST(AppControlPanel, GroupsRolloutsAndOrder)
{
    Control* root = controlRoot();
    ASSERT_NE(root, nullptr);
    std::vector<std::string> groups;
    for (Control* child : root->children)
        groups.push_back(child->label);
    // The last panel, without a label, is the status line.
    EXPECT_EQ(groups, (std::vector<std::string>{"Volume File", "Render", "Slicing", "Volume Rendering", ""}));

    Control* rendering = findControl(root, "Volume Rendering");
    ASSERT_NE(rendering, nullptr);
    std::vector<std::string> rollouts;
    std::vector<bool> open;
    for (Control* child : rendering->children) {
        rollouts.push_back(child->label);
        // Only a rollout can count as open. The two buttons and the text field at the end of the
        // list therefore give false, whatever their own open member holds.
        open.push_back(child->kind == ControlKind::Rollout && child->open);
    }
    EXPECT_EQ(rollouts, (std::vector<std::string>{"Transfer Function", "Camera", "Light", "Clipping", "Options",
                                                  "Save/Load", "Render Volume", "Save Image", ""}));
    EXPECT_EQ(open, (std::vector<bool>{true, true, false, false, false, false, false, false, false}));

    Control* files = radioGroupOf("cthead");
    ASSERT_NE(files, nullptr);
    ASSERT_EQ(files->children.size(), 7u);
    EXPECT_EQ(files->children[6]->label, "xmas tree");
    // The group must write straight into the application's variable; a copy would leave the
    // data-set callback reading an old index.
    EXPECT_EQ(files->liveInt, &volumeIndex);
    Control* modes = radioGroupOf("Slice X");
    ASSERT_NE(modes, nullptr);
    ASSERT_EQ(modes->children.size(), 6u);
    EXPECT_EQ(modes->children[3]->label, "Volume (accumulate)");

    // Camera: rotation, column, translation, column, zoom, reset and frame
    // (on one line), the end of the columns and the View list under them.
    Control* camera = findControl(root, "Camera");
    ASSERT_EQ(camera->children.size(), 9u);
    EXPECT_EQ(camera->children[6]->label, "Frame Scan");
    EXPECT_TRUE(camera->children[6]->sameLine);
    EXPECT_TRUE(camera->children[7]->closesColumns);
    EXPECT_EQ(camera->children[8], viewListBox);
    EXPECT_EQ(camera->children[1]->kind, ControlKind::Column);
    EXPECT_EQ(camera->children[2], camTransControl);
    EXPECT_EQ(camera->children[4], camZoomControl);
    EXPECT_EQ(camZoomControl->liveFloat, &camZoom);

    // Limits: the step size and the clip bars clamp.
    stepSizeSpinner->set_float_val(20.0f);
    // Both limits are tried from outside: 20 is held at 10 and 0.001 at 0.01. The variable is
    // compared and not the control, which shows that the clamped value is the one passed on. The
    // step size is then put back to 1 for the tests that follow.
    EXPECT_FLOAT_EQ(stepSize, 10.0f);
    stepSizeSpinner->set_float_val(0.001f);
    EXPECT_FLOAT_EQ(stepSize, 0.01f);
    stepSizeSpinner->set_float_val(1.0f);
    clipYMaxBar->set_float_val(1.5f);
    EXPECT_FLOAT_EQ(clipYMax, 1.0f);

    Control* saveLoad = findControl(root, "Save/Load");
    ASSERT_EQ(saveLoad->children.size(), 9u);
    EXPECT_EQ(saveLoad->children[5], settingsListBox);
    EXPECT_EQ(saveLoad->children[7], settingsNameText);
    // Each item is a pair of number and text. The numbers count from 0 while the texts count from
    // 1, so the first text starts with "#01" and the tenth item has number 9.
    ASSERT_EQ(settingsListBox->items.size(), 10u);
    EXPECT_EQ(settingsListBox->items[0].second, "#01 ");
    EXPECT_EQ(settingsListBox->items[9].first, 9);
}

// The %g form drops trailing zeros, so 1.0 prints as "1" and 0.01 as "0.01". The expected lines of
// the control tree are written in that form.
std::string formatNumber(float value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

// One line per control: kind, label, id, callback, live variable and the
// set-up values that apply to its kind, indented by depth.
void describeControls(const Control* control, int depth, std::vector<std::string>& lines)
{
    // A control stores bare addresses. These pairs turn an address back into a name, so that a
    // wrong binding shows up readably in the failed line.
    struct Named {
        const void* pointer;
        const char* name;
    };
    // Function pointers of different types are brought to one pointer type so that they fit a
    // single table. A callback newly used in the panel needs a row here, or its line shows "?" in
    // place of a name.
    const Named callbacks[] = {
        {reinterpret_cast<const void*>(onVolumeFileChanged), "onVolumeFileChanged"},
        {reinterpret_cast<const void*>(onRenderModeChanged), "onRenderModeChanged"},
        {reinterpret_cast<const void*>(onSliceChanged), "onSliceChanged"},
        {reinterpret_cast<const void*>(onViewChanged), "onViewChanged"},
        {reinterpret_cast<const void*>(onZoomChanged), "onZoomChanged"},
        {reinterpret_cast<const void*>(onRenderVolume), "onRenderVolume"},
        {reinterpret_cast<const void*>(onSettingsEntrySelected), "onSettingsEntrySelected"},
        {reinterpret_cast<const void*>(onLoadSettings), "onLoadSettings"},
        {reinterpret_cast<const void*>(onHistogramModeChanged), "onHistogramModeChanged"},
        {reinterpret_cast<const void*>(onPresetSelected), "onPresetSelected"},
        {reinterpret_cast<const void*>(onResetCamera), "onResetCamera"},
        {reinterpret_cast<const void*>(onFrameScan), "onFrameScan"},
        {reinterpret_cast<const void*>(onLightFollowsCameraChanged), "onLightFollowsCameraChanged"},
        {reinterpret_cast<const void*>(onImageSaveSizeChosen), "onImageSaveSizeChosen"},
        {reinterpret_cast<const void*>(onResetLight), "onResetLight"},
        {reinterpret_cast<const void*>(onSaveImage), "onSaveImage"},
        {reinterpret_cast<const void*>(onSaveSettings), "onSaveSettings"},
        {reinterpret_cast<const void*>(onLiveViewChanged), "onLiveViewChanged"},
        {reinterpret_cast<const void*>(onCameraRotationChanged), "onCameraRotationChanged"},
        {reinterpret_cast<const void*>(onViewSelected), "onViewSelected"},
        {reinterpret_cast<const void*>(onSaveImageButton), "onSaveImageButton"},
    };
    // The two rotations are arrays and stand here without an ampersand: their address is that of
    // the first element, the same pointer that the control keeps.
    const Named lives[] = {
        {&volumeIndex, "volumeIndex"},
        {&renderMode, "renderMode"},
        {&previewEnabled, "previewEnabled"},
        {&histogramScale, "histogramScale"},
        {&logHistogram, "logHistogram"},
        {&selectedPreset, "selectedPreset"},
        {camRot, "camRot"},
        {&camZoom, "camZoom"},
        {lightRot, "lightRot"},
        {&clipXMin, "clipXMin"},
        {&clipXMax, "clipXMax"},
        {&clipYMin, "clipYMin"},
        {&clipYMax, "clipYMax"},
        {&clipZMin, "clipZMin"},
        {&clipZMax, "clipZMax"},
        {&enableLight, "enableLight"},
        {&enableAdaptStepSize, "enableAdaptStepSize"},
        {&enableTrilinInterpol, "enableTrilinInterpol"},
        {&enablePreshading, "enablePreshading"},
        {&enableProgressRefine, "enableProgressRefine"},
        {&enablePreciseRays, "enablePreciseRays"},
        {&enableSmoothSurfaces, "enableSmoothSurfaces"},
        {&lightFollowsCamera, "lightFollowsCamera"},
        {&enableFillLight, "enableFillLight"},
        {&liveView, "liveView"},
        {&imageSaveSizeChoice, "imageSaveSizeChoice"},
        {&stepSize, "stepSize"},
        {&ambientTerm, "ambientTerm"},
        {&loadSaveTransferFunction, "loadSaveTransferFunction"},
        {&loadSaveCamera, "loadSaveCamera"},
        {&loadSaveLight, "loadSaveLight"},
        {&loadSaveClipping, "loadSaveClipping"},
        {&loadSaveOptions, "loadSaveOptions"},
        {&selectedSettingsEntry, "selectedSettingsEntry"},
        {&settingsName, "settingsName"},
        {&selectedView, "selectedView"},
        {&imageSavePath, "imageSavePath"},
        {&statusMessage, "statusMessage"},
        {&statusReadout, "statusReadout"},
    };
    // The table is taken by reference as a generic parameter, which keeps its array type and
    // length, so one lambda searches both tables. An address in neither gives "?", which no
    // expected line contains, so the comparison fails.
    auto nameOf = [](const void* pointer, const auto& table) -> std::string {
        for (const Named& entry : table)
            if (entry.pointer == pointer)
                return entry.name;
        return "?";
    };

    // Indexed by the numeric value of the control's kind, so the names must stand in the order of
    // the ControlKind enumeration. A kind inserted in the middle there would shift all names after
    // it here.
    const char* kinds[] = {"Root",     "Panel",  "Rollout",    "RadioGroup", "RadioButton", "CheckBox",
                           "IntBar",   "FloatBar", "Spinner",  "Button",     "StaticText",  "Column",
                           "ListBox",  "TextField", "Rotation", "Translation"};
    const ControlKind kind = control->kind;
    std::string line = std::string(2 * depth, ' ') + kinds[int(kind)];
    if (!control->label.empty())
        line += " '" + control->label + "'";
    // Leaves out the id for the kinds that are only structure or text. For the others it is always
    // printed, also when it is -1.
    const bool takesId = kind != ControlKind::Root && kind != ControlKind::Panel && kind != ControlKind::Rollout &&
                         kind != ControlKind::RadioButton && kind != ControlKind::StaticText &&
                         kind != ControlKind::Column;
    if (takesId)
        line += " id=" + std::to_string(control->id);
    if (control->callback != nullptr)
        line += " cb=" + nameOf(reinterpret_cast<const void*>(control->callback), callbacks);
    // Takes the first live pointer that is set, in the order int, float, array, text. The casts
    // bring the four types together for the name search. Controls with none, such as the slice
    // bars, get no "live=" part.
    const void* live = control->liveInt != nullptr     ? static_cast<const void*>(control->liveInt)
                       : control->liveFloat != nullptr ? static_cast<const void*>(control->liveFloat)
                       : control->liveArray != nullptr ? static_cast<const void*>(control->liveArray)
                       : control->liveText != nullptr  ? static_cast<const void*>(control->liveText)
                                                       : nullptr;
    if (live != nullptr)
        line += " live=" + nameOf(live, lives);
    if (control->hasLimits)
        line += " limits=" + formatNumber(control->lowLimit) + ".." + formatNumber(control->highLimit);
    // Speed is printed just for the two scroll bars and the translation controls. A spinner's line
    // carries its limits but no speed.
    if (kind == ControlKind::IntScrollBar || kind == ControlKind::FloatScrollBar || kind == ControlKind::Translation)
        line += " speed=" + formatNumber(control->speed);
    if (kind == ControlKind::Rotation)
        line += " spin=" + formatNumber(control->spin);
    if (kind == ControlKind::Translation)
        line += control->axes == TranslationAxes::XY ? " XY" : control->axes == TranslationAxes::Z ? " Z" : " X/Y";
    if (kind == ControlKind::Rollout)
        line += control->open ? " open" : " closed";
    if (kind == ControlKind::Panel)
        line += control->embossed ? " embossed" : " plain";
    // The end of a column group is tested first, so a closing column reads " end" whether or not
    // its separator flag is set.
    if (kind == ControlKind::Column)
        line += control->closesColumns ? " end" : control->separator ? " bar" : " no-bar";
    // The line is added before the children are visited, so a parent stands directly above its
    // subtree and siblings keep their creation order.
    lines.push_back(line);
    for (const Control* child : control->children)
        describeControls(child, depth + 1, lines);
}

// The whole tree in creation order, with every binding, id, callback, limit,
// speed and spin.
TEST(AppControlPanel, EveryControlAndItsBinding)
{
    std::vector<std::string> lines;
    describeControls(controlRoot(), 0, lines);
    // The upper limits of the slice bars and the histogram scale depend on the loaded data set, so
    // they are put into the expected lines at run time. For the start-up fixture the slice limits
    // are 8, 6 and 4.
    const std::string w = std::to_string(volume.getWidth());
    const std::string h = std::to_string(volume.getHeight());
    const std::string d = std::to_string(volume.getDepth());
    const std::string l = std::to_string(histogramScaleLimit());
    const std::vector<std::string> expected = {
        "Root",
        "  Panel 'Volume File' embossed",
        "    RadioGroup id=-1 cb=onVolumeFileChanged live=volumeIndex",
        "      RadioButton 'cthead'",
        "      RadioButton 'hurricane'",
        "      RadioButton 'lobster'",
        "      RadioButton 'skewed head'",
        "      RadioButton 'stagbeetle'",
        "      RadioButton 'xmax present'",
        "      RadioButton 'xmas tree'",
        "  Panel 'Render' embossed",
        "    RadioGroup id=-1 cb=onRenderModeChanged live=renderMode",
        "      RadioButton 'Slice X'",
        "      RadioButton 'Slice Y'",
        "      RadioButton 'Slice Z'",
        "      RadioButton 'Volume (accumulate)'",
        "      RadioButton 'Volume (MIP)'",
        "      RadioButton 'Volume (average)'",
        "  Panel 'Slicing' embossed",
        "    IntBar 'X Slice' id=-1 cb=onSliceChanged limits=1.." + w + " speed=1",
        "    IntBar 'Y Slice' id=-1 cb=onSliceChanged limits=1.." + h + " speed=1",
        "    IntBar 'Z Slice' id=-1 cb=onSliceChanged limits=1.." + d + " speed=1",
        "  Panel 'Volume Rendering' embossed",
        "    Rollout 'Transfer Function' open",
        "      CheckBox 'Preview' id=-1 live=previewEnabled",
        "      StaticText 'Histogram scale:'",
        "      FloatBar 'Scale Histogram' id=-1 live=histogramScale limits=1.." + l + " speed=1",
        "      CheckBox 'Log Histogram' id=-1 cb=onHistogramModeChanged live=logHistogram",
        "      ListBox 'Preset' id=-1 cb=onPresetSelected live=selectedPreset",
        "    Rollout 'Camera' open",
        "      Rotation 'Rotation' id=0 cb=onCameraRotationChanged live=camRot spin=1",
        "      Column no-bar",
        "      Translation 'Translation' id=-1 cb=onViewChanged speed=0.01 XY",
        "      Column no-bar",
        "      Translation 'Zoom' id=0 cb=onZoomChanged live=camZoom speed=0.01 Z",
        "      Button 'Reset Camera' id=-1 cb=onResetCamera",
        "      Button 'Frame Scan' id=-1 cb=onFrameScan",
        "      Column end",
        "      ListBox 'View' id=-1 cb=onViewSelected live=selectedView",
        "    Rollout 'Light' closed",
        "      Rotation 'Rotation' id=0 cb=onViewChanged live=lightRot spin=1",
        "      Button 'Reset Light' id=-1 cb=onResetLight",
        "      CheckBox 'Light follows camera' id=-1 cb=onLightFollowsCameraChanged live=lightFollowsCamera",
        "      Spinner 'Ambient' id=-1 cb=onViewChanged live=ambientTerm limits=0..1",
        "      CheckBox 'Fill light' id=-1 cb=onViewChanged live=enableFillLight",
        "    Rollout 'Clipping' closed",
        "      StaticText 'X Clipping'",
        "      FloatBar 'X Clip' id=-1 cb=onViewChanged live=clipXMin limits=0..1 speed=0.01",
        "      FloatBar 'X Clip' id=-1 cb=onViewChanged live=clipXMax limits=0..1 speed=0.01",
        "      StaticText 'Y Clipping'",
        "      FloatBar 'Y Clip' id=-1 cb=onViewChanged live=clipYMin limits=0..1 speed=0.01",
        "      FloatBar 'Y Clip' id=-1 cb=onViewChanged live=clipYMax limits=0..1 speed=0.01",
        "      StaticText 'Z Clipping'",
        "      FloatBar 'Z Clip' id=-1 cb=onViewChanged live=clipZMin limits=0..1 speed=0.01",
        "      FloatBar 'Z Clip' id=-1 cb=onViewChanged live=clipZMax limits=0..1 speed=0.01",
        "    Rollout 'Options' closed",
        "      CheckBox 'Enable lights' id=-1 live=enableLight",
        "      CheckBox 'Enable adaptive step size' id=-1 live=enableAdaptStepSize",
        "      CheckBox 'Enable trilinear interpolation' id=-1 live=enableTrilinInterpol",
        "      CheckBox 'Enable preshading' id=-1 live=enablePreshading",
        "      CheckBox 'Enable progressive refinement' id=-1 live=enableProgressRefine",
        "      CheckBox 'Precise rays' id=-1 live=enablePreciseRays",
        "      CheckBox 'Smooth surfaces' id=-1 live=enableSmoothSurfaces",
        "      Spinner 'Step size' id=-1 live=stepSize limits=0.01..10",
        "      CheckBox 'Live' id=-1 cb=onLiveViewChanged live=liveView",
        "      ListBox 'Saved picture' id=-1 cb=onImageSaveSizeChosen live=imageSaveSizeChoice",
        "    Rollout 'Save/Load' closed",
        "      CheckBox 'Load/Save Transferfunction' id=-1 live=loadSaveTransferFunction",
        "      CheckBox 'Load/Save Camera' id=-1 live=loadSaveCamera",
        "      CheckBox 'Load/Save Light' id=-1 live=loadSaveLight",
        "      CheckBox 'Load/Save Clipping' id=-1 live=loadSaveClipping",
        "      CheckBox 'Load/Save Options' id=-1 live=loadSaveOptions",
        "      ListBox 'File' id=-1 cb=onSettingsEntrySelected live=selectedSettingsEntry",
        "      Button 'Load from file' id=-1 cb=onLoadSettings",
        "      TextField 'Name' id=-1 live=settingsName",
        "      Button 'Save to file' id=-1 cb=onSaveSettings",
        "    Button 'Render Volume' id=-1 cb=onRenderVolume",
        "    Button 'Save Image' id=-1 cb=onSaveImageButton",
        "    TextField id=-1 live=imageSavePath",
        "  Panel embossed",
        "    StaticText live=statusMessage",
        "    StaticText live=statusReadout",
    };
    // The lengths must agree before the loop, which indexes both lists with the same number.
    ASSERT_EQ(lines.size(), expected.size());
    for (size_t i = 0; i < lines.size(); ++i)
        EXPECT_EQ(lines[i], expected[i]) << "control " << i;

    // The handles point at the controls they name.
    const std::pair<Control*, std::string> handles[] = {
        {xSliceBar, "X Slice"},       {ySliceBar, "Y Slice"},         {zSliceBar, "Z Slice"},
        {histogramScaleBar, "Scale Histogram"}, {stepSizeSpinner, "Step size"},
        {enableLightBox, "Enable lights"},      {enableAdaptStepSizeBox, "Enable adaptive step size"},
        {enableTrilinInterpolBox, "Enable trilinear interpolation"},
        {enablePreshadingBox, "Enable preshading"}, {enableProgressRefineBox, "Enable progressive refinement"},
        {settingsListBox, "File"},    {settingsNameText, "Name"},     {camTransControl, "Translation"},
        {camZoomControl, "Zoom"},     {enablePreciseRaysBox, "Precise rays"},
        {enableSmoothSurfacesBox, "Smooth surfaces"},
        {lightFollowsCameraBox, "Light follows camera"}, {enableFillLightBox, "Fill light"}, {liveViewBox, "Live"},
    };
    // A tree that is right line by line does not prove that the global handles point to the right
    // controls in it. Each is checked by the label of the control it reaches.
    for (const auto& handle : handles) {
        ASSERT_NE(handle.first, nullptr) << handle.second;
        EXPECT_EQ(handle.first->label, handle.second);
    }
    // The two clip bars of an axis share one label, and so do the two rotation controls. For these
    // the bound variable is compared, as the label could not tell a swapped pair apart.
    EXPECT_EQ(clipXMinBar->liveFloat, &clipXMin);
    EXPECT_EQ(clipXMaxBar->liveFloat, &clipXMax);
    EXPECT_EQ(clipYMinBar->liveFloat, &clipYMin);
    EXPECT_EQ(clipYMaxBar->liveFloat, &clipYMax);
    EXPECT_EQ(clipZMinBar->liveFloat, &clipZMin);
    EXPECT_EQ(clipZMaxBar->liveFloat, &clipZMax);
    EXPECT_EQ(camRotControl->liveArray, camRot);
    EXPECT_EQ(lightRotControl->liveArray, lightRot);
}

// The limit is the larger of the two ratios of histogram peak to average, cut to a whole number
// and at least 1. It is checked first for the loaded volume and then for chosen numbers.
TEST(AppHistogramScale, LimitFollowsTheLargerRatio)
{
    float intensity = volume.getIntensityHistogramMax() / volume.getIntensityHistogramAverage();
    float gradient = volume.getGradientHistogramMax() / volume.getGradientHistogramAverage();
    int expected = int(std::max(std::trunc(intensity), std::trunc(gradient)));
    EXPECT_EQ(histogramScaleLimit(), std::max(expected, 1));
    struct LimitCase {
        float intensityMax, intensityAverage, gradientMax, gradientAverage;
        int limit;
    };
    // A ratio that is not finite must not count. 100 / 8 is 12.5 and gives 12; 9.9 / 10 and 5 / 10
    // both cut to 0 and give 1; 50 / 0 is dropped, leaving 20 / 10 = 2. In the last case 1e30 /
    // 1e-30 overflows a float and is dropped too.
    const LimitCase cases[] = {
        {100, 10, 30, 10, 10},  {30, 10, 100, 8, 12},  {9.9f, 10, 5, 10, 1},  {0, 0, 0, 0, 1},
        {50, 0, 20, 10, 2},     {NAN, 1, 3, 1, 3},     {INFINITY, 1, 4, 1, 4}, {1e30f, 1e-30f, 2, 1, 2},
    };
    for (const LimitCase& c : cases)
        EXPECT_EQ(histogramScaleLimitFor(c.intensityMax, c.intensityAverage, c.gradientMax, c.gradientAverage), c.limit)
            << c.intensityMax << " / " << c.intensityAverage << ", " << c.gradientMax << " / " << c.gradientAverage;
    // Far above any limit expected here, so the bar has to hold the value at the volume's own
    // limit. The scale then goes back to 1 for later tests.
    histogramScaleBar->set_float_val(1e6f);
    EXPECT_FLOAT_EQ(histogramScale, float(histogramScaleLimit()));
    histogramScaleBar->set_float_val(1.0f);
}

// Compares whole slice pictures in all three directions with the filter computed on the CPU, at
// the middle slices and then at the first x layer and the last z layer, where the filter meets the
// volume's edge.
TEST(AppSlices, PicturesShowOrientationAndExtents)
{
    resetView();
    expectSlicePicture(0, 4, 3, 2);
    expectSlicePicture(1, 4, 3, 2);
    expectSlicePicture(2, 4, 3, 2);
    // First and last layers.
    expectSlicePicture(0, 1, 3, 2);
    expectSlicePicture(2, 4, 3, 4);
    // Puts back the mode and the middle slices that start-up had set, because the tests after this
    // one use the same viewer.
    renderMode = renderModeSliceX;
    onRenderModeChanged(0);
    xSliceBar->set_int_val(4);
    ySliceBar->set_int_val(3);
    zSliceBar->set_int_val(2);
}

// In mode 2 x runs down the screen and y from right to left: the fixture
// grows by 500 per x step and 120 per y step, so down is much brighter and
// left is brighter.
TEST(AppSlices, SliceZRunsXDownAndYRightToLeft)
{
    resetView();
    zSliceBar->set_int_val(1);
    renderMode = renderModeSliceZ;
    onRenderModeChanged(0);
    std::vector<unsigned char> pixels = drawAndReadWindow();
    // Quad 547.2 x 729.6 around (384, 384): x layer k at rows 19.2 + (k + 0.5) * 91.2.
    int topLeft = greyAt(pixels, 384 - 273 + 45, 19 + 45);      // x 0, y 5
    // The 45 pixels from the corner are about half of a voxel's 91.2 pixels, so each probe falls
    // near a voxel centre, where filtering changes the value least.
    int topRight = greyAt(pixels, 384 + 273 - 45, 19 + 45);     // x 0, y 0
    int lowerRight = greyAt(pixels, 384 + 273 - 45, 19 + 593);  // x 6, y 0
    // Layer 1 sits at r = 0, where the filter takes in that layer alone.
    auto expected = [](int x, int y) {
        // Texture coordinates of voxel centres in x and y. The fixture gives 600 at (0, 5), 0 at
        // (0, 0) and 3000 at (6, 0), so the grey levels are 37, 0 and 187.
        return std::lround(sampleFixture((x + 0.5f) / glFixtureWidth, (y + 0.5f) / glFixtureHeight, 0.0f) * 255);
    };
    EXPECT_NEAR(topLeft, expected(0, 5), 4);
    EXPECT_NEAR(topRight, expected(0, 0), 4);
    EXPECT_NEAR(lowerRight, expected(6, 0), 4);
    // These two comparisons need no filter model: a mirrored or transposed picture would fail them
    // even if the expected values above had the same mistake. The margins are met with room to
    // spare, 187 against 137 and 37 against 20.
    EXPECT_GT(lowerRight, topLeft + 100);
    EXPECT_GT(topLeft, topRight + 20);
    // Border pixels are black.
    EXPECT_EQ(greyAt(pixels, 384 - 280, 384), 0);
    // The quad begins at column 110.4 and row 19.2, so column 104 and row 10 lie just outside it.
    EXPECT_EQ(greyAt(pixels, 384, 10), 0);
    renderMode = renderModeSliceX;
    onRenderModeChanged(0);
    zSliceBar->set_int_val(2);
}

TEST(AppSlices, PreviewCheckboxShowsTheEditor)
{
    renderMode = renderModeSliceX;
    onRenderModeChanged(0);
    previewEnabled = 0;
    // Both pictures show the same slice and differ only in the preview flag, so any differing
    // pixel comes from the editor.
    std::vector<unsigned char> without = drawAndReadWindow();
    previewEnabled = 1;
    std::vector<unsigned char> with = drawAndReadWindow();
    // The editor's plot frames lie in the lower part of the window.
    int differing = 0;
    for (int row = 490; row < 768; ++row)
        for (int column = 0; column < 768; ++column)
            differing += greyAt(without, column, row) != greyAt(with, column, row);
    // Asks for a fair number of changed pixels among the 278 x 768 compared, so a few stray ones
    // do not pass for the editor.
    EXPECT_GT(differing, 1000);
    previewEnabled = 0;
}

// A zoom as the user enters it, and the value that must remain after clamping.
struct ZoomCase {
    float entered;
    float expected;
};

TEST(AppZoom, ClampedToQuarterAndFour)
{
    const ZoomCase cases[] = {{0.1f, 0.25f}, {6.0f, 4.0f}, {0.25f, 0.25f}, {4.0f, 4.0f}, {2.0f, 2.0f}};
    renderMode = renderModeSliceX;
    onRenderModeChanged(0);
    // The projection of the slice mode is kept as the reference; each zoom step below must leave
    // it equal byte for byte.
    float orthoMatrix[16];
    glutSetWindow(renderWindowId);
    glGetFloatv(GL_PROJECTION_MATRIX, orthoMatrix);
    for (const ZoomCase& c : cases) {
        // Goes the way of a user's drag, so the callback runs and does the clamping. The variable
        // and the control are both checked, as the control would otherwise go on showing the value
        // that was entered.
        userSetTranslation(camZoomControl, 0.0f, 0.0f, c.entered);
        EXPECT_FLOAT_EQ(camZoom, c.expected) << c.entered;
        EXPECT_FLOAT_EQ(camZoomControl->get_z(), c.expected) << c.entered;
        EXPECT_TRUE(showPreviewOverlay);
        // A slice mode keeps its projection.
        float matrix[16];
        // Matrix state belongs to a window's own context, so the render window is made current
        // again before the matrix is read.
        glutSetWindow(renderWindowId);
        glGetFloatv(GL_PROJECTION_MATRIX, matrix);
        EXPECT_EQ(std::memcmp(matrix, orthoMatrix, sizeof matrix), 0);
    }
    // In a volume mode the zoom narrows the field of view at once.
    renderMode = renderModeAccumulate;
    onRenderModeChanged(0);
    userSetTranslation(camZoomControl, 0.0f, 0.0f, 2.0f);
    float matrix[16];
    glutSetWindow(renderWindowId);
    glGetFloatv(GL_PROJECTION_MATRIX, matrix);
    // Element 5 of a perspective matrix is the cotangent of half the vertical field of view. Zoom
    // 2 halves the 45 degrees to 22.5, so about 5.03 is expected; zoom 1 below gives about 2.41.
    EXPECT_NEAR(matrix[5], 1.0 / std::tan(22.5 / 2 * M_PI / 180.0), 1e-3);
    userSetTranslation(camZoomControl, 0.0f, 0.0f, 1.0f);
    glGetFloatv(GL_PROJECTION_MATRIX, matrix);
    EXPECT_NEAR(matrix[5], 1.0 / std::tan(45.0 / 2 * M_PI / 180.0), 1e-3);
    renderMode = renderModeSliceX;
    onRenderModeChanged(0);
}

TEST(AppRender, RequestFlagsAndCachedImage)
{
    resetView();
    // A slice mode keeps the request for the first volume-mode redraw.
    renderMode = renderModeSliceX;
    // The callback is called by hand because the mode was assigned directly and no control
    // reported a change.
    onRenderModeChanged(0);
    onRenderVolume(0);
    EXPECT_TRUE(renderRequested);

    renderMode = renderModeAccumulate;
    onRenderModeChanged(0);
    showPreviewOverlay = true;
    // The first redraw in a volume mode uses up the waiting request. It also hides the preview
    // overlay, since the image is now up to date.
    displayCallback();
    EXPECT_FALSE(renderRequested);
    EXPECT_FALSE(showPreviewOverlay);

    // Redraws show the cached image; row 0 of frameBuffer is the bottom row.
    std::memset(frameBuffer, 0, windowSize * windowSize * 3);
    for (int c = 0; c < windowSize; ++c) {
        // The marks differ in row, column and channel, so a flipped image or swapped colours
        // cannot match. They also prove that the redraw does not render again, which would
        // overwrite them.
        frameBuffer[(0 * windowSize + c) * 3 + 0] = 200;            // bottom row red
        frameBuffer[(767 * windowSize + c) * 3 + 1] = 100;          // top row green
    }
    frameBuffer[(300 * windowSize + 20) * 3 + 2] = 77;
    std::vector<unsigned char> pixels = drawAndReadWindow();
    EXPECT_EQ(pixels[(0 * windowSize + 5) * 3 + 0], 200);
    EXPECT_EQ(pixels[(767 * windowSize + 5) * 3 + 1], 100);
    EXPECT_EQ(pixels[(300 * windowSize + 20) * 3 + 2], 77);
    EXPECT_FALSE(renderRequested);

    // A view change marks the image out of date and draws the preview over it.
    onViewChanged(0);
    // A view change only marks the image as old; the request flag stays clear, so no render is
    // started by it.
    EXPECT_TRUE(showPreviewOverlay);
    EXPECT_FALSE(renderRequested);
    // The next render clears the preview flag again.
    onRenderVolume(0);
    // In a volume mode the request is already served when the call returns, unlike in the slice
    // mode at the start of this test.
    EXPECT_FALSE(showPreviewOverlay);
    EXPECT_FALSE(renderRequested);

    // Back to a slice mode and again to the volume mode: the cached image returns.
    std::memset(frameBuffer, 0, windowSize * windowSize * 3);
    // A mark that only survives if neither mode change renders. The image comes back although the
    // volume mode is now another one, so it is not tied to the mode it was made in.
    frameBuffer[(400 * windowSize + 400) * 3] = 123;
    renderMode = renderModeSliceY;
    onRenderModeChanged(0);
    drawAndReadWindow();
    renderMode = renderModeMip;
    onRenderModeChanged(0);
    pixels = drawAndReadWindow();
    EXPECT_EQ(pixels[(400 * windowSize + 400) * 3], 123);

    // A mode outside 0..5 draws no image but still swaps.
    renderMode = 7;
    pixels = drawAndReadWindow();
    // The mark at this place was 123 a moment ago, so 0 shows that the window was cleared and the
    // cached image not drawn.
    EXPECT_EQ(pixels[(400 * windowSize + 400) * 3], 0);

    renderMode = renderModeSliceX;
    onRenderModeChanged(0);
    // Blackens the cached image again so that the marks do not show up in later tests.
    std::memset(frameBuffer, 0, windowSize * windowSize * 3);
}

// Counts the console lines that report a render time, one for each run of the ray caster. The
// search goes on one character after each hit and stops when nothing more is found.
int countRenders(const std::string& output)
{
    int count = 0;
    for (size_t at = output.find("Render Time:"); at != std::string::npos; at = output.find("Render Time:", at + 1))
        ++count;
    return count;
}

// The ray caster runs once per "Render Volume" press; exposures and posted
// redisplays repeat the cached image. A press in a slice mode waits for the
// first redraw in a volume mode.
TEST(AppRender, RayCasterRunsOncePerRequest)
{
    resetView();
    Control* modes = radioGroupOf("Slice X");
    Control* button = findControl(controlRoot(), "Render Volume");
    ASSERT_NE(modes, nullptr);
    ASSERT_NE(button, nullptr);

    // Choosing through the control also runs the mode callback, as a click would. Output is
    // captured only after this, so the count covers the press and the redraws that follow it.
    userSetInt(modes, 4);
    testing::internal::CaptureStdout();
    userPress(button);
    // Lets the window system's events and the posted redisplay through. Together with the direct
    // call of the display callback this gives several redraws for one press.
    pumpEvents();
    displayCallback();
    glutPostWindowRedisplay(renderWindowId);
    pumpEvents();
    EXPECT_EQ(countRenders(testing::internal::GetCapturedStdout()), 1);

    userSetInt(modes, 1);
    testing::internal::CaptureStdout();
    userPress(button);
    pumpEvents();
    EXPECT_TRUE(renderRequested);
    // Reading the captured text also ends the capture, so each count needs its own start.
    EXPECT_EQ(countRenders(testing::internal::GetCapturedStdout()), 0);
    // Here the capture must begin before the mode change, because the change itself brings the
    // redraw that serves the waiting request.
    testing::internal::CaptureStdout();
    userSetInt(modes, 3);
    pumpEvents();
    displayCallback();
    EXPECT_EQ(countRenders(testing::internal::GetCapturedStdout()), 1);
    EXPECT_FALSE(renderRequested);

    // Returns to a slice mode first and lets its events run, then clears the image that the ray
    // caster left behind.
    userSetInt(modes, 0);
    pumpEvents();
    std::memset(frameBuffer, 0, windowSize * windowSize * 3);
}

TEST(AppDisplay, NothingIsDrawnBeforeStartupEnds)
{
    resetView();
    renderMode = renderModeSliceX;
    onRenderModeChanged(0);
    std::vector<unsigned char> before = drawAndReadWindow();
    // Sets the phase back by hand to stand for a viewer that is still starting. The display
    // callback is expected to return without drawing.
    appPhase = appPhaseStarting;
    renderMode = renderModeAccumulate;  // would draw the (black) cached image over the slice
    std::vector<unsigned char> during = drawAndReadWindow();
    appPhase = appPhaseRunning;
    renderMode = renderModeSliceX;
    // With nothing drawn, the second reading finds the slice of the first one still in the buffer.
    // The mode was changed without its callback, so restoring the variable is enough.
    EXPECT_TRUE(before == during);
}

TEST(AppDataSet, SwitchReloadsAndRecentresSliceBars)
{
    writeDatFile(glTestWorkDir() + "/dat/lobster.dat", 5, 3, 2, std::vector<uint16_t>(30, 1000));
    Control* files = radioGroupOf("cthead");
    ASSERT_NE(files, nullptr);
    // Moves the bar off the middle, so that the 2 expected after the switch can only come from
    // recentring.
    xSliceBar->set_int_val(1);

    userSetInt(files, 2);  // "lobster"
    EXPECT_EQ(appPhase, appPhaseRunning);
    EXPECT_EQ(volume.getWidth(), 5);
    // The middle is a whole-number half: 5, 3 and 2 voxels give slices 2, 1 and 1.
    EXPECT_EQ(xSliceBar->get_int_val(), 2);
    EXPECT_EQ(ySliceBar->get_int_val(), 1);
    EXPECT_EQ(zSliceBar->get_int_val(), 1);
    xSliceBar->set_int_val(100);
    // The bar's limit has to follow the new volume: 100 is held at 5, the new width.
    EXPECT_EQ(xSliceBar->get_int_val(), 5);
    EXPECT_EQ(settingsEntryNames.size(), 10u);

    // A missing file keeps the loaded volume, its slice positions and its
    // selection.
    xSliceBar->set_int_val(1);
    userSetInt(files, 0);  // "cthead" is not there
    // The click had moved the selection to 0, so a failed load must put both the variable and the
    // group back to 2, the data set still shown.
    EXPECT_EQ(volumeIndex, 2);
    EXPECT_EQ(files->get_int_val(), 2);
    EXPECT_EQ(volume.getWidth(), 5);
    EXPECT_EQ(xSliceBar->get_int_val(), 1);
    EXPECT_EQ(appPhase, appPhaseRunning);

    // A switch while another one loads is ignored.
    volumeIndex = 3;
    // Stands for a load in progress. Width 5 afterwards shows that the callback left the loaded
    // volume alone.
    appPhase = appPhaseLoading;
    onVolumeFileChanged(0);
    EXPECT_EQ(volume.getWidth(), 5);
    appPhase = appPhaseRunning;

    // Brings back the start-up data set with a real load. Later tests rely on it and on its middle
    // slices.
    userSetInt(files, 3);
    EXPECT_EQ(volume.getWidth(), glFixtureWidth);
    EXPECT_EQ(xSliceBar->get_int_val(), glFixtureWidth / 2);
    EXPECT_EQ(ySliceBar->get_int_val(), glFixtureHeight / 2);
    EXPECT_EQ(zSliceBar->get_int_val(), glFixtureDepth / 2);
    EXPECT_NE(volumeTexture, 0u);
}

// A single-voxel data set (also what a failed start-up load leaves) shows one
// uniform square: its only layer is sampled whatever the coordinate.
TEST(AppDataSet, SingleVoxelVolumeShowsOneGreySquare)
{
    resetView();
    writeDatFile(glTestWorkDir() + "/dat/hurricane_volume.dat", 1, 1, 1, std::vector<uint16_t>(1, 2000));
    Control* files = radioGroupOf("cthead");
    ASSERT_NE(files, nullptr);
    userSetInt(files, 1);
    ASSERT_EQ(volume.getWidth(), 1);
    // Half of one voxel is 0 in whole numbers, below the lowest slice, so the bars must rest at 1.
    EXPECT_EQ(xSliceBar->get_int_val(), 1);
    EXPECT_EQ(zSliceBar->get_int_val(), 1);
    const int grey = int(std::lround(2000 / 4095.0 * 255));
    // The square covers 19.2 to 748.8 in both directions. The probes at 22 and 745 lie just inside
    // and those at 17 and 751 just outside, so both the size and the even grey are checked in
    // every slice mode.
    for (int mode = 0; mode < 3; ++mode) {
        renderMode = mode;
        onRenderModeChanged(0);
        std::vector<unsigned char> pixels = drawAndReadWindow();
        EXPECT_NEAR(greyAt(pixels, 384, 384), grey, 3) << mode;
        EXPECT_NEAR(greyAt(pixels, 22, 22), grey, 3) << mode;
        EXPECT_NEAR(greyAt(pixels, 745, 745), grey, 3) << mode;
        EXPECT_EQ(greyAt(pixels, 17, 384), 0) << mode;
        EXPECT_EQ(greyAt(pixels, 384, 751), 0) << mode;
    }
    renderMode = renderModeSliceX;
    onRenderModeChanged(0);
    userSetInt(files, 3);
    EXPECT_EQ(volume.getWidth(), glFixtureWidth);
}

// A volume wider than the driver's largest 3D texture used to fail to upload
// and leave the slice views black. Its slices now come from a texture
// reduced to fit, said on the console, while the volume (and so the ray
// caster) keeps every voxel. The fixture is a ramp along x and z, so each
// pixel of "Slice Y" shows where it samples.
TEST(AppSlices, VolumeWiderThanTheTextureLimitIsDrawnReduced)
{
    resetView();
    // Under a driver with a larger limit, lower it so the fixture stays small.
    GLint driverLimit = 0;
    // Asks the driver itself, so the test follows whatever limit the machine has and only lowers a
    // large one.
    glGetIntegerv(GL_MAX_3D_TEXTURE_SIZE, &driverLimit);
    if (driverLimit > 2048)
        volumeTextureLimitCap = 2048;
    const int limit = volumeTextureLimit();
    // Just over the limit in x alone. With a limit of 2048 the width is 2100, and only that
    // dimension should shrink; the message below names the other two unchanged.
    const int width = limit + 52, height = 2, depth = 300;
    // The ramp ends below 3700, inside the 12-bit range, so no sample is cut off and the averages
    // in the reduced texture still lie on the ramp.
    auto sample = [&](double x, double z) { return 500.0 + 2000.0 * x / width + 4.0 * z; };
    writeRampDataSet(width, height, depth, sample);
    Control* files = radioGroupOf("cthead");
    ASSERT_NE(files, nullptr);
    testing::internal::CaptureStdout();
    userSetInt(files, 1);
    const std::string console = testing::internal::GetCapturedStdout();
    // The volume must keep its full width. A loader that shrank the data itself would also draw a
    // correct picture, so the picture alone cannot show this.
    ASSERT_EQ(volume.getWidth(), width);
    EXPECT_NE(console.find("- Volume texture reduced to " + std::to_string(limit) + " x 2 x 300 to fit the graphics "
                           "limit of " + std::to_string(limit)),
              std::string::npos)
        << console;

    // The fixed columns 40 to 690 are 14 positions, so more than 50 checks need at least four
    // rows. The picture is low and wide, which is why the rows are taken every 20 pixels.
    EXPECT_GT(checkSliceYShowsTheRamp(width, height, depth, sample, 40, 740, 50, 20), 50);

    // Takes the cap off before the fixture is loaded again, so the next texture is made under the
    // driver's own limit.
    volumeTextureLimitCap = 0;
    renderMode = renderModeSliceX;
    onRenderModeChanged(0);
    userSetInt(files, 3);
    EXPECT_EQ(volume.getWidth(), glFixtureWidth);
}

// A volume whose floats are made on demand is larger than the floats' cache,
// and its slice texture is held to that cache too: it was uploaded whole
// (512 MB to 2 GiB for 512 x 512 x 2048 beside a 256 MB cache). The slices
// then come from the averaged texture, said on the console. The fixture is
// four times the 4 MiB cache and a ramp along x and z, so averages of
// neighbours are the ramp again and each pixel of "Slice Y" shows where it
// samples.
TEST(AppSlices, VolumeMadeOnDemandHasATextureWithinTheCache)
{
    if (!voxelsOnDemandAvailable())
        GTEST_SKIP() << "the system offers no on-demand faults here";
    resetView();
    // The budget applies to the whole program, so the old value is kept here and set again at the
    // end.
    const uint64_t budget = voxelCacheBudget();
    setVoxelCacheBudget(voxelCacheFloorBytes);
    // As floats this is 256 x 4 x 1280 x 4 bytes, or 5 MiB, more than a 4 MiB budget holds.
    // Halving z leaves 655,360 texels, which fit within its 1,048,576.
    const int width = 256, height = 4, depth = 1280;
    // The largest value is just under 3419, so this ramp too stays within 12 bits.
    auto sample = [&](double x, double z) { return 500.0 + 1000.0 * x / width + 1.5 * z; };
    writeRampDataSet(width, height, depth, sample);
    Control* files = radioGroupOf("cthead");
    ASSERT_NE(files, nullptr);
    testing::internal::CaptureStdout();
    userSetInt(files, 1);
    const std::string console = testing::internal::GetCapturedStdout();
    ASSERT_EQ(volume.getDepth(), depth);
    EXPECT_TRUE(volume.voxelsOnDemand());
    // The budget is given in bytes but the message speaks of texels, with one float for each.
    const uint64_t texels = voxelCacheFloorBytes / sizeof(float);
    EXPECT_NE(console.find("- Volume texture reduced to 256 x 4 x 640 to fit " + std::to_string(texels) +
                           " texels (the floats' cache budget)"),
              std::string::npos)
        << console;

    // Here z is five times as long as x, so the quad is only about 146 pixels wide and the fixed
    // columns of the test before would mostly miss it. The -1 bounds follow the quad, and a step
    // of 7 still finds enough columns.
    EXPECT_GT(checkSliceYShowsTheRamp(width, height, depth, sample, -1, -1, 7, 40), 50);

    // The budget goes back first, so the fixture loaded below is held under the normal one.
    setVoxelCacheBudget(budget);
    renderMode = renderModeSliceX;
    onRenderModeChanged(0);
    userSetInt(files, 3);
    EXPECT_EQ(volume.getWidth(), glFixtureWidth);
}

TEST(AppSlices, NoTextureShowsOnlyTheBackground)
{
    resetView();
    renderMode = renderModeSliceX;
    onRenderModeChanged(0);
    // Only the name is hidden; the texture itself stays alive and is put back right after the
    // drawing.
    unsigned int texture = volumeTexture;
    volumeTexture = 0;
    std::vector<unsigned char> pixels = drawAndReadWindow();
    volumeTexture = texture;
    int lit = 0;
    for (unsigned char value : pixels)
        lit += value != 0;
    // Every channel of every pixel must be 0, which also shows that no other part of the viewer
    // draws in a slice mode with the preview off.
    EXPECT_EQ(lit, 0);
}

// The viewer's start asks for the texture only when a slice is drawn (a
// first picture in a volume mode needs none): the first slice drawn uploads
// it and shows the data.
TEST(AppSlices, TextureAskedForLaterComesWithTheFirstSliceDrawn)
{
    resetView();
    renderMode = renderModeSliceX;
    onRenderModeChanged(0);
    glDeleteTextures(1, &volumeTexture);
    // A deleted name must not stay in the variable, and 0 is what marks the texture as missing for
    // the checks below.
    volumeTexture = 0;
    uploadVolumeTextureWhenDrawn();
    // The request alone must not upload anything; the texture appears only after the drawing in
    // the next line.
    EXPECT_EQ(volumeTexture, 0u);
    std::vector<unsigned char> pixels = drawAndReadWindow();
    EXPECT_NE(volumeTexture, 0u);
    int lit = 0;
    for (unsigned char value : pixels)
        lit += value != 0;
    // A texture name could exist without any data in it, so the picture has to hold lit pixels as
    // well.
    EXPECT_GT(lit, 1000);
}

TEST(AppWindow, ResizeKeepsTheDrawingArea)
{
    glutSetWindow(renderWindowId);
    // This only asks for a new size. The change, and the viewer's answer to it, happen while the
    // event loop runs.
    glutReshapeWindow(500, 400);
    for (int i = 0; i < 50; ++i) {
        glutMainLoopEvent();
        // The first rounds do not count, since the window may still report its old 768 x 768
        // before the request has taken effect. After that the loop ends as soon as the size is
        // back, or after 50 rounds, and the checks decide.
        if (i > 10 && glutGet(GLUT_WINDOW_WIDTH) == 768 && glutGet(GLUT_WINDOW_HEIGHT) == 768)
            break;
    }
    glutSetWindow(renderWindowId);
    EXPECT_EQ(glutGet(GLUT_WINDOW_WIDTH), 768);
    EXPECT_EQ(glutGet(GLUT_WINDOW_HEIGHT), 768);
    // The window's size alone is not enough: the viewport must also have returned to the full
    // drawing area. Its elements 2 and 3 are width and height.
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[2], 768);
    EXPECT_EQ(viewport[3], 768);
}

}  // namespace
