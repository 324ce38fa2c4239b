// Lumora: an interactive viewer for scalar volume data sets.

#include <GL/freeglut.h>

#include "app/AppState.h"
#include "app/Startup.h"
#include "render/SliceRenderer.h"

int main(int argc, char** argv)
{
    initData();
    if (initGraphics(argc, argv) == 1)
        return 1;
    uploadVolumeTexture();
    appPhase = 1;
    glutMainLoop();
    return 0;
}
