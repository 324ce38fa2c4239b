// Putting the camera and the light back to their start-up values through
// their controls, so the controls show the values they hold.

#include "app/ViewReset.h"

#include "state/AppState.h"
#include "app/Display.h"
#include "controls/Controls.h"
#include "views/Projection.h"

static const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
static const float startZoom = 1.0f;

void resetCamera()
{
    for (int i = 0; i < 16; ++i)
        camRot[i] = identity[i];
    camZoom = startZoom;
    if (camRotControl != nullptr)
        camRotControl->set_float_array_val(identity);
    if (viewListBox != nullptr)
        viewListBox->set_int_val(-1);
    if (camTransControl != nullptr) {
        camTransControl->set_x(0.0f);
        camTransControl->set_y(0.0f);
    }
    if (camZoomControl != nullptr)
        camZoomControl->set_z(startZoom);
    // The volume modes keep the zoom in their projection.
    if (isVolumeMode(renderMode))
        setPerspectiveProjection();
}

void resetLight()
{
    for (int i = 0; i < 16; ++i)
        lightRot[i] = identity[i];
    if (lightRotControl != nullptr)
        lightRotControl->set_float_array_val(identity);
}

void onLightFollowsCameraChanged(int id)
{
    // Fixed, the light's direction in the volume is L v; following, it is
    // R^-1 L v (R the camera's rotation, a rotation: R^-1 = R^T). Ticked:
    // L becomes R L; unticked: R^T L. Column-major, element (r, c) at c * 4 + r.
    const bool follows = lightFollowsCamera != 0;
    float turned[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r) {
            double sum = 0.0;
            for (int k = 0; k < 3; ++k) {
                const float camera = follows ? camRot[k * 4 + r] : camRot[r * 4 + k];
                sum += double(camera) * double(lightRot[c * 4 + k]);
            }
            turned[c * 4 + r] = float(sum);
        }
    for (int i = 0; i < 16; ++i)
        lightRot[i] = turned[i];
    if (lightRotControl != nullptr)
        lightRotControl->set_float_array_val(turned);
    onViewChanged(0);
}

void onResetCamera(int id)
{
    resetCamera();
    onViewChanged(0);
}

void onResetLight(int id)
{
    resetLight();
    onViewChanged(0);
}
