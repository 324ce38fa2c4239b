// Start-up for the GL test programs: a private working folder with a small
// asymmetric data set as the default entry, then the viewer's own start-up
// in-process. Tests then drive callbacks and glutMainLoopEvent().

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <vector>

#include "GlTestMain.h"
#include "TestFiles.h"
#include "app/AppState.h"
#include "app/Startup.h"
#include "render/SliceRenderer.h"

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
    appPhase = 1;

    int result = RUN_ALL_TESTS();
    delete workDir;
    return result;
}
