// The render window's keys: each one does what a control of the panel does,
// through that control, so the panel shows the result.

#include "app/Keys.h"

#include <iostream>

#include "state/AppState.h"
#include "app/Display.h"
#include "app/ImageSaving.h"
#include "app/LiveView.h"
#include "app/ImageSavePath.h"
#include "app/ViewChoice.h"
#include "app/ViewReset.h"
#include "controls/ColorDialog.h"
#include "controls/Controls.h"

const char* renderWindowKeyList()
{
    return "- Keys in the render window:\n"
           "\tr, Enter  render the volume\n"
           "\tEsc       stop the render that is running\n"
           "\t1 to 6    Slice X, Slice Y, Slice Z, Volume (accumulate), Volume (MIP), Volume (average)\n"
           "\tc         reset the camera\n"
           "\tf         frame the scan: zoom and move so its visible part fills the picture\n"
           "\ts         save the image as \"Save Image\" does (to the file named beside it)\n"
           "\ta p l t u i  views: Anterior, Posterior, Left, Right (t), Superior (u: up), Inferior\n"
           "\th         print this list\n";
}

void onRenderWindowKey(unsigned char key, int x, int y)
{
    // The colour dialog is modal: the windows under it take no input.
    if (colorDialogOpen())
        return;
    switch (key) {
    case 'r':
    case 'R':
    case '\r':
    case '\n':
        onRenderVolume(0);
        break;
    case '1':
    case '2':
    case '3':
    case '4':
    case '5':
    case '6':
        // As a click on the radio button: the live variable, the callback
        // (projection) and the redraw.
        if (renderModeGroup != nullptr)
            userSetInt(renderModeGroup, key - '1');
        break;
    case 27:  // Esc
        cancelRunningFrame();
        break;
    case 'c':
    case 'C':
        onResetCamera(0);
        break;
    case 's':
    case 'S':
        onSaveImageButton(0);
        break;
    case 'f':
    case 'F':
        onFrameScan(0);
        break;
    case 'h':
    case 'H':
        std::cout << renderWindowKeyList() << std::flush;
        break;
    default:
        if (viewForKey(key) >= 0)
            chooseView(viewForKey(key));
        break;
    }
}
