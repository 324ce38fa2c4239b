// Mouse pointer to value: the editor's plot first (it is drawn over the
// slice), then the slice.

#include "app/ValueReadout.h"

#include <GL/freeglut.h>

#include "state/AppState.h"
#include "app/StatusLine.h"
#include "controls/ColorDialog.h"
#include "controls/Controls.h"
#include "render/ValueReadout.h"
#include "transfer/EditorLayout.h"

// Falls back to 1 while the bar does not exist, so the lookup works without the controls.
static int sliceBarValue(Control* bar)
{
    return bar != nullptr ? bar->get_int_val() : 1;
}

std::string valueReadoutAt(int x, int y)
{
    const ScanMeta& meta = volume.getScanMeta();
    if (previewEnabled != 0 && isInArea(intensityArea(), x, y)) {
        float position = windowToPlot(intensityArea(), x, y).position;
        // Keeps the position within 0 to 1: a pixel that maps to 1.02 reads as 1.0.
        position = position < 0.0f ? 0.0f : (position > 1.0f ? 1.0f : position);
        return intensityReadoutText(position, meta);
    }
    // The gradient plot has no readout, but it covers the slice; without this return the hidden
    // voxel beneath it would be reported.
    if (previewEnabled != 0 && isInArea(gradientArea(), x, y))
        return std::string();
    if (!isSliceMode(renderMode))
        return std::string();
    VoxelIndex voxel;
    // The layout the slice renderer draws with, so the value is the voxel seen.
    if (!sliceVoxelAt(sliceLayoutFor(renderMode, meta), volume.getWidth(), volume.getHeight(), volume.getDepth(),
                      sliceBarValue(xSliceBar), sliceBarValue(ySliceBar), sliceBarValue(zSliceBar), x, y, voxel))
        return std::string();
    return voxelReadoutText(voxel, volume.getVoxel(voxel.x, voxel.y, voxel.z).getValue(), meta);
}

void onRenderWindowPassiveMotion(int x, int y)
{
    // Returns without clearing, so the last readout stays while the colour dialog is open.
    if (appPhase != appPhaseRunning || colorDialogOpen())
        return;
    showStatusReadout(valueReadoutAt(x, y));
}

void onRenderWindowEntry(int state)
{
    // Entering needs no action, since the next pointer motion fills the line.
    if (state == GLUT_LEFT)
        showStatusReadout(std::string());
}

void registerValueReadout()
{
    // GLUT attaches both callbacks to the current window, so this must run while the render window
    // is current.
    glutPassiveMotionFunc(onRenderWindowPassiveMotion);
    glutEntryFunc(onRenderWindowEntry);
}
