/*
 * Copies the current globals into one FrameInputs value, so later changes to the camera, light,
 * clip bounds or options do not alter inputs already handed out. Most fields are copied by name,
 * while the ray options come from a walk over the settings table.
 */
#include "state/CurrentFrameInputs.h"

#include <algorithm>

#include "controls/Controls.h"
#include "state/AppState.h"
#include "state/SettingsTable.h"

FrameInputs currentFrameInputs()
{
    FrameInputs inputs;
    std::copy(camRot, camRot + 16, inputs.camera.rotation);
    // The translation has no global of its own, only the control holds it; before the panel is
    // built it counts as 0.
    inputs.camera.translationX = camTransControl ? camTransControl->get_x() : 0.0f;
    inputs.camera.translationY = camTransControl ? camTransControl->get_y() : 0.0f;
    inputs.camera.zoom = camZoom;

    // While no light vector exists, the field keeps what FrameInputs gave it.
    if (lightVector)
        inputs.light.vector = *lightVector;
    std::copy(lightRot, lightRot + 16, inputs.light.rotation);
    inputs.light.followsCamera = lightFollowsCamera != 0;

    inputs.box.size[0] = volume.getWidth();
    inputs.box.size[1] = volume.getHeight();
    inputs.box.size[2] = volume.getDepth();
    const float mins[3] = {clipXMin, clipYMin, clipZMin};
    const float maxs[3] = {clipXMax, clipYMax, clipZMax};
    std::copy(mins, mins + 3, inputs.box.clipMin);
    std::copy(maxs, maxs + 3, inputs.box.clipMax);

    inputs.options.renderMode = RenderMode(renderMode);
    // Rows with neither member pointer are passed over: LiveView never reaches the options, and
    // LightFollowsCamera was copied into the light above.
    for (const SettingGroup& group : settingGroups())
        for (const SettingRow& row : group.rows) {
            // The row builders set flag along with frameFlag, and number along with frameNumber,
            // so the dereference is valid whenever the member pointer is set.
            if (row.frameFlag)
                inputs.options.*row.frameFlag = *row.flag != 0;
            if (row.frameNumber)
                inputs.options.*row.frameNumber = *row.number;
        }

    inputs.tablesGeneration = transferTablesGeneration;
    inputs.volumeGeneration = volume.getGeneration();
    return inputs;
}
