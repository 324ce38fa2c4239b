// The standard views through the "Rotation" control and the "View" list.

#include "app/ViewChoice.h"

#include <string>
#include <vector>

#include "state/AppState.h"
#include "app/Display.h"
#include "controls/Controls.h"
#include "render/Framing.h"
#include "render/StandardViews.h"
#include "render/VolumeRays.h"
#include "state/CurrentFrameInputs.h"
#include "views/Projection.h"

namespace {

// Keys in the order of the list: a(nterior), p(osterior), l(eft), righ(t),
// u(p: superior), i(nferior); r, s and the others already have a job.
const unsigned char viewKeys[standardViewCount] = {'a', 'p', 'l', 't', 'u', 'i'};

void setCameraRotation(const float rotation[16])
{
    for (int i = 0; i < 16; ++i)
        camRot[i] = rotation[i];
    if (camRotControl != nullptr)
        camRotControl->set_float_array_val(rotation);
}

// The light stays fixed to the volume unless it follows the camera, so a
// start view that turns the camera would keep the light where the old view
// had it (a face seen from the front, lit from behind). The start view
// instead brings the light to where the specified start has it on the
// screen: the light rotation becomes the view's inverse turn (for a
// rotation, its transpose). A light that follows the camera is already
// placed on the screen and is left alone.
void placeLightWithStartView(const float rotation[16])
{
    if (lightFollowsCamera != 0)
        return;
    float light[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    for (int column = 0; column < 3; ++column)
        for (int row = 0; row < 3; ++row)
            light[column * 4 + row] = rotation[row * 4 + column];
    for (int i = 0; i < 16; ++i)
        lightRot[i] = light[i];
    if (lightRotControl != nullptr)
        lightRotControl->set_float_array_val(light);
}

} // namespace

void addViewList(Control* rollout)
{
    addColumnsEnd(rollout);
    viewListBox = addListBox(rollout, "View", &selectedView, -1, onViewSelected);
    viewListBox->add_item(-1, "(choose)");
    for (int i = 0; i < standardViewCount; ++i) {
        const std::string key(1, char(viewKeys[i]));
        viewListBox->add_item(i, std::string(standardViewName(StandardView(i))) + "  (key " + key + ")");
    }
}

void onViewSelected(int id)
{
    if (selectedView < 0 || selectedView >= standardViewCount)
        return;
    float rotation[16];
    standardViewRotation(StandardView(selectedView), volume.getScanMeta(), rotation);
    setCameraRotation(rotation);
    frameScan();
    onViewChanged(0);
}

void frameScan()
{
    const FrameInputs inputs = currentFrameInputs();
    const std::vector<VoxelPoint> points = visibleVoxelPoints(rayVolumeOf(volume), opacityTable.get(), inputs.box);
    const RayCamera framed = framedCamera(inputs.camera, inputs.box, points, framedShare);
    camZoom = framed.zoom;
    if (camZoomControl != nullptr)
        camZoomControl->set_z(framed.zoom);
    if (camTransControl != nullptr) {
        camTransControl->set_x(framed.translationX);
        camTransControl->set_y(framed.translationY);
    }
    // The volume modes keep the zoom in their projection.
    if (isVolumeMode(renderMode))
        setPerspectiveProjection();
}

void onFrameScan(int id)
{
    frameScan();
    onViewChanged(0);
}

void onCameraRotationChanged(int id)
{
    if (viewListBox != nullptr)
        viewListBox->set_int_val(-1);
    onViewChanged(id);
}

void chooseView(int view)
{
    if (viewListBox != nullptr)
        viewListBox->set_int_val(view);
    else
        selectedView = view;
    onViewSelected(0);
}

void applyScanStartView()
{
    if (!volume.getScanMeta().oriented)
        return;
    float rotation[16];
    standardViewRotation(StandardView::anterior, volume.getScanMeta(), rotation);
    setCameraRotation(rotation);
    placeLightWithStartView(rotation);
    if (viewListBox != nullptr)
        viewListBox->set_int_val(int(StandardView::anterior));
    else
        selectedView = int(StandardView::anterior);
    showPreviewOverlay = true;
}

int viewForKey(unsigned char key)
{
    for (int i = 0; i < standardViewCount; ++i)
        if (key == viewKeys[i] || key == viewKeys[i] - 'a' + 'A')
            return i;
    return -1;
}
