// Lumora: an interactive viewer for scalar volume data sets.

#include <GL/freeglut.h>

#include <iostream>
#include <string>
#include <vector>

#include "state/AppState.h"
#include "settings/CommandLine.h"
#include "app/StartOptions.h"
#include "app/Startup.h"
#include "controls/Controls.h"
#include "views/SliceRenderer.h"
#include "base/ThreadPool.h"
#include "volume/VoxelCache.h"

// Runs the viewer from command line to exit code. Options are parsed first, and thread count and
// cache budget are set before the data and then the graphics are initialised. A run with an image
// path then renders, saves and returns, while other runs enter the GLUT loop. Bad arguments give
// 2, failed graphics setup 1.
int main(int argc, char** argv)
{
    const std::string program = argc > 0 ? argv[0] : "lumora";
    CommandLine commandLine;
    std::string error;
    if (!parseCommandLine(argc, argv, commandLine, error)) {
        std::cerr << program << ": " << error << "\n" << usageText(program);
        return 2;
    }
    if (commandLine.help) {
        std::cout << usageText(program);
        return 0;
    }

    if (commandLine.threads > 0)
        setThreadCount(commandLine.threads);
    // Widened before the shift: 4096 megabytes become 4294967296 bytes, too many for 32 bits.
    if (commandLine.cacheMegabytes > 0)
        setVoxelCacheBudget(uint64_t(commandLine.cacheMegabytes) << 20);
    applyScanWindowOption(commandLine);
    const std::string imageWritePath =
        commandLine.saveImagePath.empty() ? std::string() : separateImageFromConsole(commandLine.saveImagePath);
    initData(commandLine.files);
    // GLUT sees only its own options.
    std::vector<char*> glutArgv;
    // The pointers refer into commandLine's own strings, which must stay unchanged while GLUT uses
    // them.
    for (std::string& argument : commandLine.glutArguments)
        glutArgv.push_back(&argument[0]);
    glutArgv.push_back(nullptr);
    // The closing null is not counted: two arguments make three entries and a count of 2.
    if (initGraphics(int(glutArgv.size()) - 1, glutArgv.data()) == 1)
        return 1;
    uploadVolumeTextureWhenDrawn();
    appPhase = appPhaseRunning;

    const bool scripted = !commandLine.saveImagePath.empty();
    scriptedRun = scripted;
    liveAtStart = commandLine.live && !scripted;
    // A failure here ends only a scripted run; an interactive one still opens its window.
    if (!applyStartOptions(commandLine) && scripted)
        return 1;
    if (scripted)
        return renderAndSaveImage(commandLine.saveImagePath, imageWritePath);
    if (commandLine.live && liveViewBox != nullptr)
        liveViewBox->set_int_val(1);
    liveAtStart = false;
    // From here on a frame asked for by the window runs in the background.
    backgroundRendering = true;
    glutMainLoop();
    return 0;
}
