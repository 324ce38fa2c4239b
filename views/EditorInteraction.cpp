#include "views/EditorInteraction.h"

#include <GL/freeglut.h>

#include "state/AppState.h"
#include "transfer/DoubleClick.h"
#include "transfer/EditorLayout.h"
#include "views/TransferTextures.h"

// Seconds since start-up, in double: Timer::elapsed() cuts to float.
static double secondsSinceStart()
{
    return renderTimer.now() - renderTimer.getStartTime();
}

// Left press in the intensity plot: select the hit point for dragging; a
// double click removes it, or adds a point on empty space coloured as the
// transfer function already is there.
static void pressIntensityPlot(int hit, bool doubleClick, int x, int y)
{
    if (hit != -1) {
        selectedI2COPoint = hit;
        if (doubleClick) {
            transferFunction.removeI2COControlPoint(hit);
            selectedI2COPoint = -1;
            updateTransferFunctionTables();
        }
    } else if (doubleClick) {
        PlotValue value = windowToPlot(intensityArea(), x, y);
        Color color = colorFromTable(colorTable.get(), value.position, transferFunction.getTableSize());
        transferFunction.addI2COControlPoint(value.position, value.opacity, color);
        updateTransferFunctionTables();
    }
}

static void pressGradientPlot(int hit, bool doubleClick, int x, int y)
{
    if (hit != -1) {
        selectedG2OPoint = hit;
        if (doubleClick) {
            transferFunction.removeG2OControlPoint(hit);
            selectedG2OPoint = -1;
            updateTransferFunctionTables();
        }
    } else if (doubleClick) {
        PlotValue value = windowToPlot(gradientArea(), x, y);
        transferFunction.addG2OControlPoint(value.position, value.opacity);
        updateTransferFunctionTables();
    }
}

void onEditorMouse(int button, int state, int x, int y)
{
    // Every button event, press or release, counts as "the previous event".
    bool doubleClick = isDoubleClick(lastMouseEventTime, secondsSinceStart());
    lastMouseEventTime = secondsSinceStart();

    bool inIntensity = isInArea(intensityArea(), x, y);
    bool inGradient = isInArea(gradientArea(), x, y);
    int i2coHit = hitTestI2COPoints(transferFunction, x, y);
    int g2oHit = hitTestG2OPoints(transferFunction, x, y);

    // Any button event ends a drag in progress.
    selectedI2COPoint = -1;
    selectedG2OPoint = -1;

    if (button == GLUT_LEFT_BUTTON) {
        if (state == GLUT_DOWN && inIntensity)
            pressIntensityPlot(i2coHit, doubleClick, x, y);
        else if (state == GLUT_DOWN && inGradient)
            pressGradientPlot(g2oHit, doubleClick, x, y);
    } else if ((button == GLUT_MIDDLE_BUTTON || button == GLUT_RIGHT_BUTTON) && state == GLUT_DOWN &&
               i2coHit != -1) {
        // Press only: the release after the modal dialog closed must not
        // open it a second time. The wheel, which GLUT reports as further
        // buttons, opens nothing.
        selectedI2COPoint = i2coHit;
        chooseControlPointColor();
    }

    redrawRenderWindow();
}

void onEditorMotion(int x, int y)
{
    if (selectedI2COPoint != -1 && isInArea(intensityArea(), x, y)) {
        PlotValue value = windowToPlot(intensityArea(), x, y);
        if (isI2CODragAllowed(transferFunction, selectedI2COPoint, value.position)) {
            Color color = transferFunction.getI2COControlPoint(selectedI2COPoint).getColor();
            transferFunction.setI2COControlPoint(selectedI2COPoint, value.position, value.opacity, color);
            updateTransferFunctionTables();
        }
        redrawRenderWindow();
    } else if (selectedG2OPoint != -1 && isInArea(gradientArea(), x, y)) {
        PlotValue value = windowToPlot(gradientArea(), x, y);
        if (isG2ODragAllowed(transferFunction, selectedG2OPoint, value.position)) {
            transferFunction.setG2OControlPoint(selectedG2OPoint, value.position, value.opacity);
            updateTransferFunctionTables();
        }
        redrawRenderWindow();
    }
}

void chooseControlPointColor()
{
    // The dialog starts from the point's colour (its "Original" swatch shows
    // it); a cancel, or OK without a change, leaves the point as it was.
    if (selectedI2COPoint < 0 || selectedI2COPoint >= int(transferFunction.getI2COControlPointCount()))
        return;
    const TransferFunction::I2COControlPoint point = transferFunction.getI2COControlPoint(selectedI2COPoint);
    Color color = point.getColor();
    if (!color.chooseColor() || color == point.getColor())
        return;
    transferFunction.setI2COControlPoint(selectedI2COPoint, point.getIntensity(), point.getOpacity(), color);
    updateTransferFunctionTables();
}
