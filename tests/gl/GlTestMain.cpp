// Start-up for the GL test programs: a private working folder with a small
// asymmetric data set as the default entry, then the viewer's own start-up
// in-process. Tests then drive callbacks and glutMainLoopEvent().

#include <gtest/gtest.h>

#include <GL/glew.h>
#include <GL/freeglut.h>

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <vector>

#include "GlTestMain.h"
#include "TestFiles.h"
#include "state/AppState.h"
#include "app/Display.h"
#include "app/Startup.h"
#include "controls/Controls.h"
#include "views/SliceRenderer.h"

static TempDir* workDir = nullptr;

const std::string& glTestWorkDir()
{
    return workDir->path();
}

// Value at (x, y, z) of the default fixture; every voxel differs from its
// mirror images so orientation mistakes show.
uint16_t glFixtureSample(int x, int y, int z)
{
    return uint16_t((x * 500 + y * 120 + z * 37) % 4096);
}

void pumpEvents(int rounds)
{
    for (int i = 0; i < rounds; ++i) {
        glutMainLoopEvent();
        usleep(10000);
    }
}

Control* controlRoot()
{
    Control* control = xSliceBar;
    while (control != nullptr && control->parent != nullptr)
        control = control->parent;
    return control;
}

// The back buffer is read right after the swap: the window system copies it
// to the window and keeps it, while reading the front buffer of an Xvfb
// window gives nothing back.
std::vector<unsigned char> drawAndReadWindow()
{
    static bool mapped = false;
    if (!mapped) {
        pumpEvents();
        mapped = true;
    }
    glutSetWindow(renderWindowId);
    displayCallback();
    glFinish();
    std::vector<unsigned char> pixels(windowSize * windowSize * 3);
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, windowSize, windowSize, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
}

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    workDir = new TempDir();
    std::filesystem::create_directories(workDir->file("dat"));
    std::vector<uint16_t> samples;
    for (int z = 0; z < glFixtureDepth; ++z)
        for (int y = 0; y < glFixtureHeight; ++y)
            for (int x = 0; x < glFixtureWidth; ++x)
                samples.push_back(glFixtureSample(x, y, z));
    writeDatFile(workDir->file("dat/skewed_head.dat"), glFixtureWidth, glFixtureHeight, glFixtureDepth, samples);
    if (chdir(workDir->path().c_str()) != 0)
        return 2;

    initData();
    if (initGraphics(argc, argv) != 0)
        return 1;
    uploadVolumeTexture();
    appPhase = appPhaseRunning;

    int result = RUN_ALL_TESTS();
    delete workDir;
    return result;
}
