// Start options applied after start-up, and the scripted render to a file.

#include "app/StartOptions.h"

#include <GL/freeglut.h>

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>

#include "app/AppState.h"
#include "app/Display.h"
#include "app/ImageSaving.h"
#include "app/PresetChoice.h"
#include "app/StatusLine.h"
#include "app/ViewChoice.h"
#include "app/Startup.h"
#include "controls/Controls.h"
#include "settings/gl/SettingsCommands.h"
#include "settings/SettingsFormat.h"

namespace {

// The entry's files, beside the data set or in the user's configuration folder.
bool entryHasFiles(int entryNumber)
{
    for (const char* group : {"tf", "camera", "clipping", "options", "light"})
        if (std::ifstream(settingsGroupFileName(settingsEntryBase(entryNumber), entryNumber, group)))
            return true;
    return false;
}

bool renderWindowVisible = false;

void onRenderWindowStatus(int state)
{
    renderWindowVisible = state != GLUT_HIDDEN;
}

// Lets the X server map the render window: drawing into a window that is not
// on screen yet may not reach its pixels.
void waitForRenderWindow()
{
    glutSetWindow(renderWindowId);
    glutWindowStatusFunc(onRenderWindowStatus);
    for (int i = 0; i < 500 && !renderWindowVisible; ++i) {
        glutMainLoopEvent();
        usleep(10000);
    }
    glutSetWindow(renderWindowId);
    glutWindowStatusFunc(nullptr);
}

} // namespace

bool applyStartOptions(const CommandLine& commandLine)
{
    if (startupVolumeLoaded)
        showDataSetStatus();
    applyScanStartView();
    if (commandLine.settingsEntry > 0) {
        const std::string& dataPath = volumeFiles[volumeIndex];
        if (!entryHasFiles(commandLine.settingsEntry)) {
            std::cerr << dataPath << ": settings entry " << commandLine.settingsEntry << " has no saved files ("
                      << settingsGroupFileName(settingsEntryBase(commandLine.settingsEntry), commandLine.settingsEntry,
                                               "tf")
                      << " and the others)"
                      << std::endl;
            return false;
        }
        if (settingsListBox != nullptr)
            settingsListBox->set_int_val(commandLine.settingsEntry - 1);
        selectedSettingsEntry = commandLine.settingsEntry - 1;
        onSettingsEntrySelected(0);
        onLoadSettings(0);
    }
    // The preset after the entry, so the one named on the command line
    // shows; an explicit mode after the preset, so it wins over the preset's.
    if (commandLine.preset >= 0)
        choosePreset(commandLine.preset);
    if (isVolumeMode(commandLine.renderMode) && renderModeGroup != nullptr) {
        renderModeGroup->set_int_val(commandLine.renderMode);
        onRenderModeChanged(0);
    }
    if (commandLine.view >= 0)
        chooseView(commandLine.view);
    return true;
}

int renderAndSaveImage(const std::string& path)
{
    if (!startupVolumeLoaded) {
        std::cerr << path << ": no image written: the data set '" << startupDataSet << "' could not be loaded"
                  << std::endl;
        return 1;
    }
    if (!isVolumeMode(renderMode)) {
        std::cerr << path << ": no image written: no volume mode chosen" << std::endl;
        return 1;
    }
    // A folder that is missing or not writable is found before the render,
    // not after it.
    const std::string probe = path + ".part";
    FILE* file = std::fopen(probe.c_str(), "wb");
    if (file == nullptr) {
        std::cerr << path << ": cannot save the image: " << std::strerror(errno) << std::endl;
        return 1;
    }
    std::fclose(file);
    std::remove(probe.c_str());

    // Nobody watches the picture grow: progressive refinement would only
    // redraw the window after every row. The finished image is the same.
    enableProgressRefine = 0;
    waitForRenderWindow();
    renderRequested = true;
    displayCallback();
    if (!rayImageReady || !saveRayImage(path))
        return 1;
    std::cout << "- Image saved to " << absolutePath(path) << std::endl;
    return 0;
}
