#pragma once
// The one place that builds the frame's inputs (render/FrameInputs.h) from
// the program's globals: the camera (camRot, the camera translation,
// camZoom), the light (lightVector, lightRot, "Light follows camera"), the
// volume's box with the clip bounds, the options (renderMode and every
// frame option of the settings table, state/SettingsTable.h) and
// the generations of the transfer-function tables and of the volume.

#include "render/FrameInputs.h"

FrameInputs currentFrameInputs();
