// The viewer's additions for working with one's own data, under Xvfb: the
// command line, the data-set list, a refused switch, the PNG of the ray-cast
// image, the render window's keys, the reset buttons, the log histogram and
// the transfer-function presets.

#include <gtest/gtest.h>

#include <GL/glew.h>
#include <GL/freeglut.h>
#include <IL/il.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "GlTestMain.h"
#include "TestFiles.h"
#include "state/AppState.h"
#include "app/ControlPanel.h"
#include "app/DataSets.h"
#include "app/Display.h"
#include "app/ImageSavePath.h"
#include "app/ImageSaving.h"
#include "app/Keys.h"
#include "app/ViewReset.h"
#include "controls/Controls.h"
#include "render/LightDirection.h"
#include "views/PreciseRays.h"
#include "views/SettingsCommands.h"
#include "transfer/EditorLayout.h"
#include "transfer/TransferFunctionPresets.h"
#include "views/TransferTextures.h"

namespace {

const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// r, g, b of window pixel (x, y) with y counted from the top.
std::vector<int> rgbAt(const std::vector<unsigned char>& pixels, int x, int yFromTop)
{
    const size_t i = (size_t(windowSize - 1 - yFromTop) * windowSize + x) * 3;
    return {pixels[i], pixels[i + 1], pixels[i + 2]};
}

// Progressive refinement redraws the window after every row, which costs
// seconds per image under Xvfb; the final image does not depend on it.
struct WithoutRefinement {
    WithoutRefinement() { enableProgressRefineBox->set_int_val(0); }
    ~WithoutRefinement() { enableProgressRefineBox->set_int_val(1); }
};

// A volume mode with a fresh ray-cast image of the fixture.
void renderFixture()
{
    Control* files = findControl(controlRoot(), "skewed head")->parent;
    if (volumeIndex != defaultVolumeIndex)
        userSetInt(files, defaultVolumeIndex);
    previewEnabled = 0;
    resetCamera();
    userSetInt(renderModeGroup, renderModeAccumulate);
    onRenderVolume(0);
    ASSERT_TRUE(rayImageReady);
}

// The PNG's pixels in file order (top row first), RGBA.
bool readPng(const std::string& path, std::vector<unsigned char>& pixels, int& width, int& height)
{
    ILuint image = 0;
    ilGenImages(1, &image);
    ilBindImage(image);
    // Rows as the file stores them: PNG keeps the top row first.
    ilOriginFunc(IL_ORIGIN_UPPER_LEFT);
    bool loaded = ilLoadImage(path.c_str()) == IL_TRUE && ilConvertImage(IL_RGBA, IL_UNSIGNED_BYTE) == IL_TRUE;
    if (loaded) {
        width = ilGetInteger(IL_IMAGE_WIDTH);
        height = ilGetInteger(IL_IMAGE_HEIGHT);
        const unsigned char* data = ilGetData();
        pixels.assign(data, data + size_t(width) * height * 4);
    }
    ilOriginFunc(IL_ORIGIN_LOWER_LEFT);
    ilDeleteImages(1, &image);
    while (ilGetError() != IL_NO_ERROR) {
    }
    return loaded;
}

std::vector<std::string> numberedImages()
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(glTestWorkDir())) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("lumora-", 0) == 0)
            names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

void removeNumberedImages()
{
    for (const std::string& name : numberedImages())
        std::remove((glTestWorkDir() + "/" + name).c_str());
}

} // namespace

TEST(ViewerDataSets, FilesFollowTheSevenNamedAfterTheirFile)
{
    const std::vector<std::string> savedNames = volumeNames;
    const std::vector<std::string> savedFiles = volumeFiles;
    fillDataSetList({"scans/head.nii.gz", "series/ct/", "plain.dat"});
    ASSERT_EQ(volumeNames.size(), 10u);
    EXPECT_EQ(volumeNames[3], "skewed head");
    EXPECT_EQ(volumeFiles[3], "dat/skewed_head.dat");
    EXPECT_EQ(volumeNames[7], "head.nii.gz");
    EXPECT_EQ(volumeFiles[7], "scans/head.nii.gz");
    // A folder keeps its settings beside it ("series/ct.settings").
    EXPECT_EQ(volumeNames[8], "ct");
    EXPECT_EQ(volumeFiles[8], "series/ct");
    EXPECT_EQ(volumeNames[9], "plain.dat");
    volumeNames = savedNames;
    volumeFiles = savedFiles;
}

// A data set that cannot be loaded leaves the selection, the settings list
// and the name on the loaded one, and a save writes the loaded one's files.
TEST(ViewerDataSets, RefusedSwitchStaysOnTheLoadedDataSet)
{
    Control* files = findControl(controlRoot(), "skewed head")->parent;
    userSetInt(files, defaultVolumeIndex);
    ASSERT_EQ(loadedVolumeIndex, defaultVolumeIndex);
    const std::string headList = glTestWorkDir() + "/dat/skewed_head.dat.settings";
    const std::string beetleList = glTestWorkDir() + "/dat/stagbeetle277x277x164.dat.settings";
    writeBytes(headList, {'h', 'e', 'a', 'd', '\n'});
    writeBytes(beetleList, {'b', 'u', 'g', '\n'});
    readSettingsList();
    settingsListBox->set_int_val(9);
    settingsNameText->set_text("mine");

    userSetInt(files, 4);  // "stagbeetle": no such file in the test folder
    EXPECT_EQ(volumeIndex, defaultVolumeIndex);
    EXPECT_EQ(files->get_int_val(), defaultVolumeIndex);
    EXPECT_EQ(settingsEntryNames[0], "head");
    EXPECT_EQ(settingsListBox->items[0].second, "#01 head");
    EXPECT_EQ(settingsName, "mine");
    EXPECT_EQ(volume.getWidth(), glFixtureWidth);

    onSaveSettings(0);
    EXPECT_TRUE(std::filesystem::exists(glTestWorkDir() + "/dat/skewed_head.dat.10.tf"));
    EXPECT_FALSE(std::filesystem::exists(glTestWorkDir() + "/dat/stagbeetle277x277x164.dat.10.tf"));
    EXPECT_EQ(readTextFile(beetleList), "bug\n");

    for (const char* group : {"tf", "camera", "clipping", "options", "light"})
        std::remove((glTestWorkDir() + "/dat/skewed_head.dat.10." + group).c_str());
    std::remove(headList.c_str());
    std::remove(beetleList.c_str());
    settingsListBox->set_int_val(0);
    settingsNameText->set_text("");
    readSettingsList();
}

// The PNG, top row first, flattened on black is frameBuffer (within one
// level); its alpha is the ray's (frameAlpha): 0 wherever no ray entered
// the box, the accumulated opacity inside it, so partly transparent where
// the rays pass thin tissue.
TEST(ViewerSaveImage, PngFlattenedIsTheFrameBufferWithRayAlpha)
{
    WithoutRefinement fast;
    renderFixture();
    const std::string path = glTestWorkDir() + "/picture.png";
    // A file the program did not create, named like a temporary, stays.
    writeBytes(path + ".part", {'m', 'i', 'n', 'e'});
    ASSERT_TRUE(saveRayImage(path));
    EXPECT_EQ(readTextFile(path + ".part"), "mine");
    std::remove((path + ".part").c_str());
    std::vector<unsigned char> png;
    int width = 0, height = 0;
    ASSERT_TRUE(readPng(path, png, width, height));
    ASSERT_EQ(width, windowSize);
    ASSERT_EQ(height, windowSize);

    int mismatches = 0, transparent = 0, partial = 0, largest = 0;
    for (int row = 0; row < windowSize; ++row)
        for (int column = 0; column < windowSize; ++column) {
            const size_t bufferPixel = size_t(windowSize - 1 - row) * windowSize + column;
            const unsigned char* p = &png[(size_t(row) * windowSize + column) * 4];
            const bool entered = entryBuffer[bufferPixel * 4 + 3] != 0;
            if (p[3] != frameAlpha[bufferPixel] || (!entered && p[3] != 0))
                ++mismatches;
            for (int k = 0; k < 3; ++k)
                largest = std::max(largest, std::abs((p[k] * p[3] + 127) / 255 - frameBuffer[bufferPixel * 3 + k]));
            transparent += !entered;
            partial += p[3] > 0 && p[3] < 255;
        }
    EXPECT_EQ(mismatches, 0);
    EXPECT_LE(largest, 1);
    // The box covers the middle, not the corners, so both kinds are there.
    EXPECT_GT(transparent, 1000);
    EXPECT_GT(partial, 1000);
    // The image is not symmetric top to bottom, so a flip would show.
    int rowDifferences = 0;
    for (int row = 0; row < windowSize / 2; ++row)
        if (std::memcmp(frameBuffer + size_t(row) * windowSize * 3,
                        frameBuffer + size_t(windowSize - 1 - row) * windowSize * 3, size_t(windowSize) * 3) != 0)
            ++rowDifferences;
    EXPECT_GT(rowDifferences, 10);

    // With precise rays the rays come from the camera: the alpha is theirs,
    // 0 outside their coverage, also after the view has changed since the
    // render.
    enablePreciseRaysBox->set_int_val(1);
    onRenderVolume(0);
    const std::vector<unsigned char> coverage = currentPreciseRays().coverage;
    const std::vector<unsigned char> renderedAlpha(frameAlpha, frameAlpha + size_t(windowSize) * windowSize);
    camZoomControl->set_z(2.0f);
    camZoom = 2.0f;
    ASSERT_TRUE(saveRayImage(path));
    ASSERT_TRUE(readPng(path, png, width, height));
    int alphaMismatches = 0, precisePartial = 0;
    for (int row = 0; row < windowSize; ++row)
        for (int column = 0; column < windowSize; ++column) {
            const size_t bufferPixel = size_t(windowSize - 1 - row) * windowSize + column;
            const unsigned char alpha = png[(size_t(row) * windowSize + column) * 4 + 3];
            if (alpha != renderedAlpha[bufferPixel] || (coverage[bufferPixel] == 0 && alpha != 0))
                ++alphaMismatches;
            precisePartial += alpha > 0 && alpha < 255;
        }
    EXPECT_EQ(alphaMismatches, 0);
    EXPECT_GT(precisePartial, 1000);
    enablePreciseRaysBox->set_int_val(0);
    enableSmoothSurfacesBox->set_int_val(0);
    resetCamera();

    // An existing file is replaced; a folder that does not exist is refused.
    ASSERT_TRUE(saveRayImage(path));
    EXPECT_FALSE(saveRayImage(glTestWorkDir() + "/no-such-folder/picture.png"));
    std::remove(path.c_str());
}

// A picture saved at another size than the window's (--size, "Saved
// picture") is the same view cast again at that size: a PNG of that side
// whose drawn part covers the same share of the picture, in the same place,
// as on screen; the window's size saves the picture on screen.
TEST(ViewerSaveImage, AnotherSizeCastsTheSameViewAtThatSize)
{
    WithoutRefinement fast;
    renderFixture();
    // The drawn part's box as shares of the side: left, right, top, bottom.
    const auto drawnBox = [](const std::vector<unsigned char>& rgba, int side) {
        int low[2] = {side, side}, high[2] = {-1, -1};
        for (int row = 0; row < side; ++row)
            for (int column = 0; column < side; ++column)
                if (rgba[(size_t(row) * side + column) * 4 + 3] > 0) {
                    low[0] = std::min(low[0], column);
                    high[0] = std::max(high[0], column);
                    low[1] = std::min(low[1], row);
                    high[1] = std::max(high[1], row);
                }
        return std::vector<float>{float(low[0]) / side, float(high[0] + 1) / side, float(low[1]) / side,
                                  float(high[1] + 1) / side};
    };
    const std::string onScreen = glTestWorkDir() + "/window.png", larger = glTestWorkDir() + "/larger.png";
    chooseImageSaveSize(windowSize);
    ASSERT_TRUE(saveRayImage(onScreen));
    chooseImageSaveSize(1100);
    EXPECT_EQ(imageSaveSize, 1100);
    EXPECT_EQ(imageSaveSizeChoice, 1100);
    ASSERT_TRUE(saveRayImage(larger));
    chooseImageSaveSize(windowSize);
    EXPECT_EQ(imageSaveSize, 0);
    std::vector<unsigned char> small, big;
    int width = 0, height = 0;
    ASSERT_TRUE(readPng(onScreen, small, width, height));
    ASSERT_EQ(width, windowSize);
    ASSERT_TRUE(readPng(larger, big, width, height));
    ASSERT_EQ(width, 1100);
    ASSERT_EQ(height, 1100);
    const std::vector<float> a = drawnBox(small, windowSize), b = drawnBox(big, 1100);
    ASSERT_GT(a[1] - a[0], 0.1f);
    for (int k = 0; k < 4; ++k)
        EXPECT_NEAR(a[k], b[k], 4.0f / windowSize) << k;  // a few pixels: edges sampled at two resolutions
    std::remove(onScreen.c_str());
    std::remove(larger.c_str());
}

TEST(ViewerSaveImage, NumberedFilesNeverOverwrite)
{
    WithoutRefinement fast;
    removeNumberedImages();
    rayImageReady = false;
    EXPECT_FALSE(saveRayImageToNextFile());
    EXPECT_TRUE(numberedImages().empty());

    renderFixture();
    writeBytes(glTestWorkDir() + "/lumora-0001.png", {'k', 'e', 'e', 'p'});
    // A link that points nowhere is a taken name too.
    std::filesystem::create_symlink("gone/away.png", glTestWorkDir() + "/lumora-0002.png");
    EXPECT_EQ(nextImageFileName(""), "lumora-0003.png");
    ASSERT_TRUE(saveRayImageToNextFile());
    userPress(findControl(controlRoot(), "Save Image"));
    EXPECT_EQ(numberedImages(), (std::vector<std::string>{"lumora-0001.png", "lumora-0002.png", "lumora-0003.png",
                                                          "lumora-0004.png"}));
    EXPECT_EQ(readTextFile(glTestWorkDir() + "/lumora-0001.png"), "keep");
    EXPECT_TRUE(std::filesystem::is_symlink(glTestWorkDir() + "/lumora-0002.png"));
    EXPECT_FALSE(std::filesystem::exists(glTestWorkDir() + "/gone"));
    std::vector<unsigned char> png;
    int width = 0, height = 0;
    EXPECT_TRUE(readPng(glTestWorkDir() + "/lumora-0004.png", png, width, height));
    EXPECT_EQ(width, windowSize);
    removeNumberedImages();
}

TEST(ViewerKeys, RenderModesResetSaveAndHelp)
{
    WithoutRefinement fast;
    renderFixture();
    // 1 to 6 pick the modes in the order of the "Render" group, through it.
    const int expectedModes[6] = {0, 1, 2, 3, 4, 5};
    for (int k = 0; k < 6; ++k) {
        onRenderWindowKey(static_cast<unsigned char>('1' + k), 0, 0);
        EXPECT_EQ(renderMode, expectedModes[k]);
        EXPECT_EQ(renderModeGroup->get_int_val(), expectedModes[k]);
    }
    float projection[16];
    glutSetWindow(renderWindowId);
    glGetFloatv(GL_PROJECTION_MATRIX, projection);
    EXPECT_EQ(projection[11], -1.0f);  // mode 6 set the perspective projection

    // r and Enter render: the request is taken and an image made.
    for (unsigned char key : {static_cast<unsigned char>('r'), static_cast<unsigned char>('\r')}) {
        rayImageReady = false;
        showPreviewOverlay = true;
        onRenderWindowKey(key, 0, 0);
        EXPECT_TRUE(rayImageReady) << int(key);
        EXPECT_FALSE(renderRequested);
        EXPECT_FALSE(showPreviewOverlay);
    }

    // c puts the camera back.
    const float turned[16] = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    camRotControl->set_float_array_val(turned);
    camTransControl->set_x(0.4f);
    camTransControl->set_y(-0.2f);
    camZoomControl->set_z(2.5f);
    showPreviewOverlay = false;
    onRenderWindowKey('c', 0, 0);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(camRot[i], identity[i]);
    EXPECT_EQ(camTransControl->get_x(), 0.0f);
    EXPECT_EQ(camTransControl->get_y(), 0.0f);
    EXPECT_EQ(camZoom, 1.0f);
    EXPECT_EQ(camZoomControl->get_z(), 1.0f);
    EXPECT_TRUE(showPreviewOverlay);

    // s saves the next numbered file.
    removeNumberedImages();
    onRenderWindowKey('s', 0, 0);
    EXPECT_EQ(numberedImages(), (std::vector<std::string>{"lumora-0001.png"}));
    removeNumberedImages();

    // h prints the key list; other keys do nothing.
    testing::internal::CaptureStdout();
    onRenderWindowKey('h', 0, 0);
    onRenderWindowKey('x', 0, 0);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(printed, renderWindowKeyList());
    EXPECT_NE(printed.find("Enter"), std::string::npos);
    EXPECT_EQ(renderMode, renderModeAverage);
}

TEST(ViewerButtons, ResetCameraAndResetLight)
{
    const float turned[16] = {0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1};
    camRotControl->set_float_array_val(turned);
    lightRotControl->set_float_array_val(turned);
    camTransControl->set_x(-1.0f);
    camZoomControl->set_z(0.5f);
    camZoom = 0.5f;

    showPreviewOverlay = false;
    userPress(findControl(controlRoot(), "Reset Light"));
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(lightRot[i], identity[i]);
    EXPECT_EQ(camRot[2], -1.0f);  // the camera stays as it was
    EXPECT_TRUE(showPreviewOverlay);

    showPreviewOverlay = false;
    userPress(findControl(controlRoot(), "Reset Camera"));
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(camRot[i], identity[i]);
    EXPECT_EQ(camTransControl->get_x(), 0.0f);
    EXPECT_EQ(camZoom, 1.0f);
    EXPECT_TRUE(showPreviewOverlay);
}

// Log bars stand at log(1 + count) / log(1 + largest) of the plot height; the
// scale still stretches them and overflowing bars still turn orange.
TEST(ViewerHistogram, LogScaleHeightsAndOverflow)
{
    userSetInt(renderModeGroup, renderModeSliceX);
    previewEnabled = 1;
    histogramScaleBar->set_float_val(1.0f);
    const PlotArea area = intensityArea();
    const float* bins = volume.getIntensityHistogram();
    const float largest = volume.getIntensityHistogramMax();
    const int n = volume.getHistogramSize();
    // A bin whose log bar is clearly taller than its linear bar, away from
    // the default curve (the diagonal) and the vertical point lines.
    int bin = -1;
    float linearTop = 0.0f, logTop = 0.0f;
    for (int i = 2; i < n - 2 && bin < 0; ++i) {
        if (bins[i] <= 0.0f || bins[i] >= largest)
            continue;
        const float bottom = float(area.y + area.height);
        const float linear = bottom - bins[i] / largest * area.height;
        const float logarithmic = bottom - std::log1p(bins[i]) / std::log1p(largest) * area.height;
        const float middle = (linear + logarithmic) / 2.0f;
        const float x = area.x + (i + 0.5f) * area.width / n;
        const float diagonal = area.y + (1.0f - (x - area.x) / area.width) * area.height;
        if (linear - logarithmic > 12.0f && std::fabs(diagonal - middle) > 6.0f) {
            bin = i;
            linearTop = linear;
            logTop = logarithmic;
        }
    }
    ASSERT_GE(bin, 0);
    const int x = int(area.x + (bin + 0.5f) * area.width / n);
    const int y = int((linearTop + logTop) / 2.0f);
    const std::vector<int> barColor = {76, 153, 255};
    const std::vector<int> overflowColor = {255, 153, 76};

    Control* logBox = findControl(controlRoot(), "Log Histogram");
    ASSERT_NE(logBox, nullptr);
    EXPECT_EQ(logHistogram, 0);  // off at start-up
    EXPECT_NE(rgbAt(drawAndReadWindow(), x, y), barColor);
    userSetInt(logBox, 1);
    EXPECT_EQ(rgbAt(drawAndReadWindow(), x, y), barColor);
    EXPECT_NE(rgbAt(drawAndReadWindow(), x, int(logTop) - 3), barColor);

    // Doubled, this bin overflows when its log ratio is above one half.
    const float ratio = std::log1p(bins[bin]) / std::log1p(largest);
    histogramScaleBar->set_float_val(2.0f);
    const std::vector<int> top = rgbAt(drawAndReadWindow(), x, area.y + 3);
    if (ratio > 0.5f)
        EXPECT_EQ(top, overflowColor) << "ratio " << ratio;
    else
        EXPECT_NE(top, overflowColor) << "ratio " << ratio;
    // The largest bin always overflows when doubled.
    int largestBin = 0;
    for (int i = 0; i < n; ++i)
        if (bins[i] == largest)
            largestBin = i;
    EXPECT_EQ(rgbAt(drawAndReadWindow(), int(area.x + (largestBin + 0.5f) * area.width / n), area.y + area.height - 3),
              overflowColor);

    histogramScaleBar->set_float_val(1.0f);
    userSetInt(logBox, 0);
    previewEnabled = 0;
}

TEST(ViewerPresets, PickingOneReplacesThePointsAndTables)
{
    Control* list = findControl(controlRoot(), "Preset");
    ASSERT_NE(list, nullptr);
    const std::vector<TransferFunctionPreset>& presets = transferFunctionPresets();
    // No preset named yet ("custom" after the settings loads of earlier tests).
    EXPECT_LT(selectedPreset, 0);
    const TransferFunction saved = transferFunction;

    const float identityRotation[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const float turned[16] = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    for (size_t k = 0; k < presets.size(); ++k) {
        showPreviewOverlay = false;
        // A light fixed to the volume and turned, as an oriented scan's
        // start view leaves it.
        lightFollowsCameraBox->set_int_val(0);
        enableFillLightBox->set_int_val(0);
        lightRotControl->set_float_array_val(turned);
        userSetInt(list, int(k));
        // "(pick one)" comes first ("custom" only while the points are the user's).
        ASSERT_EQ(list->items.size(), presets.size() + 1);
        EXPECT_EQ(list->items[k + 1].second, presets[k].name);
        const TransferFunctionPreset& preset = presets[k];
        ASSERT_EQ(transferFunction.getI2COControlPointCount(), preset.intensityPoints.size()) << preset.name;
        for (size_t i = 0; i < preset.intensityPoints.size(); ++i) {
            const TransferFunction::I2COControlPoint point = transferFunction.getI2COControlPoint(int(i));
            EXPECT_EQ(point.getIntensity(), preset.intensityPoints[i].intensity);
            EXPECT_EQ(point.getOpacity(), preset.intensityPoints[i].opacity);
            EXPECT_EQ(point.getColor().getRed(), preset.intensityPoints[i].red);
        }
        ASSERT_EQ(transferFunction.getG2OControlPointCount(), preset.gradientPoints.size()) << preset.name;
        // The tables are the ones built from the new points.
        const auto opacities = transferFunction.createOpacityTable();
        const auto gradients = transferFunction.createGradientOpacityTable();
        for (int e = 0; e < TransferFunction::tableSize; e += 31) {
            EXPECT_EQ(opacityTable[e], opacities[e]) << preset.name << " entry " << e;
            EXPECT_EQ(gradientOpacityTable[e], gradients[e]) << preset.name << " entry " << e;
        }
        EXPECT_TRUE(showPreviewOverlay) << preset.name;
        // Its options, and the light placed with the camera as the key
        // light from the upper left with the fill from the eye, so every
        // view is lit from the front and shows its relief.
        EXPECT_EQ(enableSmoothSurfaces, preset.smoothSurfaces ? 1 : 0) << preset.name;
        EXPECT_EQ(lightFollowsCamera, 1) << preset.name;
        EXPECT_EQ(enableFillLight, 1) << preset.name;
        float shownLight[16];
        lightRotControl->get_float_array_val(shownLight);
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ(shownLight[i], lightRot[i]) << preset.name << " " << i;
        const Vector3 key = volumeLightDirection(*lightVector, lightRot, identityRotation, true);
        const Vector3 expected = presetKeyLightVector().normalized();
        EXPECT_NEAR(key.getX(), expected.getX(), 1e-5) << preset.name;
        EXPECT_NEAR(key.getY(), expected.getY(), 1e-5) << preset.name;
        EXPECT_NEAR(key.getZ(), expected.getZ(), 1e-5) << preset.name;
        // Up and to the left, in front of the screen.
        EXPECT_LT(key.getX(), -0.5f) << preset.name;
        EXPECT_GT(key.getY(), 0.2f) << preset.name;
    }
    // The "(pick one)" item changes nothing.
    const unsigned count = transferFunction.getI2COControlPointCount();
    userSetInt(list, -1);
    EXPECT_EQ(transferFunction.getI2COControlPointCount(), count);

    transferFunction = saved;
    updateTransferFunctionTables();
    // The presets brought their modes and options.
    enableLightBox->set_int_val(1);
    enablePreshadingBox->set_int_val(1);
    enableSmoothSurfacesBox->set_int_val(0);
    lightFollowsCameraBox->set_int_val(0);
    enableFillLightBox->set_int_val(0);
    lightRotControl->set_float_array_val(identityRotation);
    // And framed the scan.
    resetCamera();
    renderModeGroup->set_int_val(renderModeSliceX);
    onRenderModeChanged(0);
}
