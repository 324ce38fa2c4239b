// Start options applied after start-up, and the scripted render to a file.

#include "app/StartOptions.h"

#include <GL/freeglut.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iostream>

#include "state/AppState.h"
#include "app/DataSets.h"
#include "app/Display.h"
#include "app/ImageSavePath.h"
#include "app/ImageSaving.h"
#include "render/RayImageFile.h"
#include "app/PresetChoice.h"
#include "app/StatusLine.h"
#include "app/ViewChoice.h"
#include "app/Startup.h"
#include "controls/Controls.h"
#include "views/SettingsCommands.h"
#include "settings/SettingsFormat.h"

namespace {

// The entry's files, beside the data set or in the user's configuration folder.
bool entryHasFiles(int entryNumber)
{
    for (const char* group : {"tf", "camera", "clipping", "options", "light"})
        if (settingsFileExists(settingsGroupFileName(settingsEntryBase(entryNumber), entryNumber, group)))
            return true;
    return false;
}

// True when path is the file standard output writes to (/dev/stdout, or a
// pipe or file given by another name).
bool isStandardOutput(const std::string& path)
{
    struct stat target, output;
    return ::stat(path.c_str(), &target) == 0 && ::fstat(STDOUT_FILENO, &output) == 0 &&
           target.st_dev == output.st_dev && target.st_ino == output.st_ino;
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

void applyScanWindowOption(const CommandLine& commandLine)
{
    dataSetImportOptions.windowGiven = commandLine.windowGiven;
    dataSetImportOptions.window.low = commandLine.windowLow;
    dataSetImportOptions.window.high = commandLine.windowHigh;
    dataSetImportOptions.windowDataRange = commandLine.windowDataRange;
}

std::string separateImageFromConsole(const std::string& path)
{
    if (!isStandardOutput(path))
        return path;
    const int image = ::dup(STDOUT_FILENO);
    if (image < 0 || ::dup2(STDERR_FILENO, STDOUT_FILENO) < 0)
        return path;
    ::fcntl(image, F_SETFD, FD_CLOEXEC);
    return "/dev/fd/" + std::to_string(image);
}

bool applyStartOptions(const CommandLine& commandLine)
{
    if (startupVolumeLoaded)
        showDataSetStatus();
    else if (!startupProblem.empty())
        showStatusMessage(startupProblem, true);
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
    if (commandLine.imageSize > 0)
        chooseImageSaveSize(commandLine.imageSize);
    return true;
}

int renderAndSaveImage(const std::string& path, const std::string& writePath)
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
    // not after it, without creating or removing anything to find out.
    const std::string problem = imageTargetProblem(writePath);
    if (!problem.empty()) {
        const std::string prefix = path + ": ";
        std::cerr << path << ": cannot save the image: "
                  << (problem.compare(0, prefix.size(), prefix) == 0 ? problem.substr(prefix.size()) : problem)
                  << std::endl;
        return 1;
    }

    // Nobody watches the picture grow: progressive refinement would only
    // redraw the window after every row. The finished image is the same.
    enableProgressRefine = 0;
    waitForRenderWindow();
    renderRequested = true;
    displayCallback();
    if (!rayImageReady || !saveRayImage(writePath))
        return 1;
    std::cout << "- Image saved to " << (writePath == path ? absolutePath(path) : path) << std::endl;
    return 0;
}
