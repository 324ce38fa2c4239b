// Start-up: the data side first (data-set list, default data set, settings
// list, light), then the two windows, GLEW, DevIL and the fixed OpenGL state.

#include "app/Startup.h"

#include <GL/glew.h>
#include <GL/freeglut.h>
#include <IL/il.h>

#include <cstring>
#include <string>
#include <vector>
#include <iostream>

#include "state/AppState.h"
#include "app/ControlPanel.h"
#include "app/DataSets.h"
#include "app/Display.h"
#include "app/Keys.h"
#include "app/WindowNavigation.h"
#include "app/StatusLine.h"
#include "app/ValueReadout.h"
#include "controls/ColorDialog.h"
#include "controls/ControlWindow.h"
#include "controls/Controls.h"
#include "views/SettingsCommands.h"
#include "transfer/Color.h"
#include "views/EditorInteraction.h"
#include "views/TransferTextures.h"
#include "views/Projection.h"
#include "render/LightDirection.h"

bool startupVolumeLoaded = false;
std::string startupDataSet;
std::string startupProblem;

void initData(const std::vector<std::string>& files)
{
    // From the first line on, the status line gets a copy of the console.
    captureConsoleForStatus();
    std::memset(frameBuffer, 0, size_t(windowSize) * windowSize * 3);
    std::memset(frameAlpha, 0, size_t(windowSize) * windowSize);

    fillDataSetList(files);
    // The first file named on the command line is shown instead of the
    // default entry; if it cannot be used, the program starts on the default.
    if (!files.empty())
        volumeIndex = builtInVolumeCount;
    startupDataSet = volumeFiles[volumeIndex];
    startupVolumeLoaded = loadDataSet(startupDataSet);
    startupProblem.clear();
    if (!startupVolumeLoaded) {
        // The load's own last line (an error) says why.
        updateStatusFromConsole();
        const std::string reason = statusMessage.empty() ? startupDataSet + ": cannot be loaded" : statusMessage;
        bool fallbackLoaded = false;
        if (volumeIndex != defaultVolumeIndex) {
            std::cout << "- Starting with '" << volumeNames[defaultVolumeIndex] << "' instead" << std::endl;
            volumeIndex = defaultVolumeIndex;
            fallbackLoaded = loadDataSet(volumeFiles[volumeIndex]);
        }
        startupProblem = reason + (fallbackLoaded ? " -- showing '" + volumeNames[volumeIndex] + "' instead"
                                                  : " -- no data set could be loaded: the window shows an empty volume");
    }
    loadedVolumeIndex = volumeIndex;
    readSettingsList();

    ambientTerm = 0.2f;
    lightVector = new Vector3(startLightVector());
    renderTimer.restart();
}

int initGraphics(int argc, char** argv)
{
    std::cout << "- Initializing GLUT ..." << std::endl;
    glutInit(&argc, argv);
    glutInitDisplayMode(GLUT_RGBA | GLUT_DOUBLE | GLUT_ALPHA | GLUT_DEPTH);
    glutInitWindowPosition(320, 50);
    glutInitWindowSize(windowSize, windowSize);
    renderWindowId = glutCreateWindow("Lumora");

    glutDisplayFunc(displayCallback);
    redrawRenderWindow = displayCallback;
    // Drawing and the editor's mouse mapping need the 768 x 768 area.
    glutReshapeFunc(onReshape);
    glutKeyboardFunc(onRenderWindowKey);
    registerValueReadout();

    glViewport(0, 0, windowSize, windowSize);
    setOrthoProjection();

    std::cout << "\t- Initializing GLUI ..." << std::endl;
    Control* controls = createControlWindow("Lumora Controls", 20, 50);
    controlWindowId = getControlWindowId();
    buildControlPanel(controls);
    setMainGraphicsWindow(renderWindowId);
    // The window's mouse callbacks (editor and navigation) go through the
    // control layer, which holds them back while the modal colour dialog is open.
    setMainGraphicsWindowInput(onRenderWindowMouse, onRenderWindowMotion);
    setControlIdleCallback(idleCallback);
    colorDialogFunction = runColorDialog;
    std::cout << "\t- GLUI initialized." << std::endl;
    std::cout << "- GLUT initialized." << std::endl << std::endl;

    // The control window was created last; the GL state below belongs to
    // the render window.
    glutSetWindow(renderWindowId);

    std::cout << "- Initializing GLEW ..." << std::endl;
    // Lets GLEW look up every entry point the driver exports, also those its
    // extension string does not list.
    glewExperimental = GL_TRUE;
    GLenum glewResult = glewInit();
    if (glewResult != GLEW_OK) {
        std::cerr << "Error initializing GLEW: " << reinterpret_cast<const char*>(glewGetErrorString(glewResult))
                  << std::endl;
        return 1;
    }
    // glewInit may leave a harmless GL error behind on some drivers.
    while (glGetError() != GL_NO_ERROR) {
    }
    std::cout << "- GLEW initialized." << std::endl << std::endl;

    std::cout << "- Initializing DevIL ..." << std::endl;
    ilInit();
    if (ilGetError() != IL_NO_ERROR) {
        std::cerr << "Error initializing DevIL" << std::endl;
        return 1;
    }
    ilEnable(IL_ORIGIN_SET);
    ilOriginFunc(IL_ORIGIN_LOWER_LEFT);
    std::cout << "- DevIL initialized." << std::endl << std::endl;

    glClearDepth(1.0);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
    glFrontFace(GL_CCW);
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);

    createTransferFunctionTextures();
    updateTransferFunctionTables();
    return 0;
}
