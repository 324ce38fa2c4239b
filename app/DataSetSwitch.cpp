// The "Volume File" switch: loading the chosen data set and fitting the
// controls and the volume texture to it.

#include "app/DataSetSwitch.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <string>

#include "state/AppState.h"
#include "app/DataSets.h"
#include "app/LiveView.h"
#include "app/StatusLine.h"
#include "app/ViewChoice.h"
#include "controls/Controls.h"
#include "views/SliceRenderer.h"
#include "views/SettingsCommands.h"
#include "views/Projection.h"

// trunc(largest bin / average bin) of one histogram. An average of 0 (an
// empty or single-voxel volume) or a quotient that is not finite has no
// meaningful ratio; it counts as 1 so the bar still has a valid range.
static int histogramRatio(float largest, float average)
{
    if (average == 0.0f)
        return 1;
    double quotient = double(largest) / double(average);
    if (!std::isfinite(quotient) || quotient >= 2147483647.0)
        return 1;
    return int(std::trunc(quotient));
}

int histogramScaleLimitFor(float intensityMax, float intensityAverage, float gradientMax, float gradientAverage)
{
    int intensityRatio = histogramRatio(intensityMax, intensityAverage);
    int gradientRatio = histogramRatio(gradientMax, gradientAverage);
    int limit = intensityRatio > gradientRatio ? intensityRatio : gradientRatio;
    return limit < 1 ? 1 : limit;
}

int histogramScaleLimit()
{
    return histogramScaleLimitFor(volume.getIntensityHistogramMax(), volume.getIntensityHistogramAverage(),
                                  volume.getGradientHistogramMax(), volume.getGradientHistogramAverage());
}

// Each data set's camera (and the light the start view of a scan places
// with it) for the session: a switch away keeps it, a switch back brings
// it back, so the start view of another scan never replaces the edits of
// this one. Only the first visit of a data set gets its start view. A
// reset or a loaded settings entry changes the current camera, which is
// then the one kept.
namespace {

struct KeptCamera {
    float rotation[16];
    float zoom;
    float translationX;
    float translationY;
    float light[16];
    int view;
};

std::map<std::string, KeptCamera> keptCameras;

void keepCamera(const std::string& dataSet)
{
    KeptCamera& kept = keptCameras[dataSet];
    std::copy(camRot, camRot + 16, kept.rotation);
    std::copy(lightRot, lightRot + 16, kept.light);
    kept.zoom = camZoom;
    kept.translationX = camTransControl != nullptr ? camTransControl->get_x() : 0.0f;
    kept.translationY = camTransControl != nullptr ? camTransControl->get_y() : 0.0f;
    kept.view = selectedView;
}

bool restoreCamera(const std::string& dataSet)
{
    const auto found = keptCameras.find(dataSet);
    if (found == keptCameras.end())
        return false;
    const KeptCamera& kept = found->second;
    std::copy(kept.rotation, kept.rotation + 16, camRot);
    std::copy(kept.light, kept.light + 16, lightRot);
    camZoom = kept.zoom;
    if (camRotControl != nullptr)
        camRotControl->set_float_array_val(camRot);
    if (lightRotControl != nullptr)
        lightRotControl->set_float_array_val(lightRot);
    if (camZoomControl != nullptr)
        camZoomControl->set_z(camZoom);
    if (camTransControl != nullptr) {
        camTransControl->set_x(kept.translationX);
        camTransControl->set_y(kept.translationY);
    }
    if (viewListBox != nullptr)
        viewListBox->set_int_val(kept.view);
    else
        selectedView = kept.view;
    // The volume modes keep the zoom in their projection.
    if (isVolumeMode(renderMode))
        setPerspectiveProjection();
    showPreviewOverlay = true;
    return true;
}

} // namespace

static void recentreSliceBar(Control* bar, int size)
{
    if (bar == nullptr)
        return;
    bar->set_int_val(1);
    bar->set_int_limits(1, size);
    bar->set_int_val(size / 2);
}

// Loads the selected data set and fits the slice bars, the volume texture,
// the histogram scale and the settings list to it. A refused load changes
// nothing: the selection goes back to the data set that is loaded, so the
// settings list and the name field stay with it and a save writes its files.
// A switch that starts while another one is loading (appPhaseLoading) is ignored.
void onVolumeFileChanged(int id)
{
    if (appPhase == appPhaseLoading)
        return;
    if (volumeIndex < 0 || volumeIndex >= int(volumeFiles.size())) {
        restoreVolumeSelection();
        return;
    }
    const std::string path = volumeFiles[volumeIndex];
    const std::string leaving =
        loadedVolumeIndex >= 0 && loadedVolumeIndex < int(volumeFiles.size()) ? volumeFiles[loadedVolumeIndex] : "";
    // A frame in the background reads the volume that is about to go.
    stopFramesForLoad();
    appPhase = appPhaseLoading;
    if (!loadDataSet(path)) {
        restoreVolumeSelection();
        appPhase = appPhaseRunning;
        return;
    }
    loadedVolumeIndex = volumeIndex;
    showDataSetStatus();

    recentreSliceBar(xSliceBar, volume.getWidth());
    recentreSliceBar(ySliceBar, volume.getHeight());
    recentreSliceBar(zSliceBar, volume.getDepth());
    uploadVolumeTexture();
    if (histogramScaleBar != nullptr)
        histogramScaleBar->set_int_limits(1, histogramScaleLimit());
    readSettingsList();
    if (!leaving.empty() && leaving != path)
        keepCamera(leaving);
    // Each scan with an orientation opens from the front, head up, the
    // first time; after that with the camera it was left with.
    if (!restoreCamera(path))
        applyScanStartView();
    appPhase = appPhaseRunning;
}

void restoreVolumeSelection()
{
    if (volumeFileGroup != nullptr)
        volumeFileGroup->set_int_val(loadedVolumeIndex);
    volumeIndex = loadedVolumeIndex;
}
