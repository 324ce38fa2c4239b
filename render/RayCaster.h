#pragma once
// The GL side of the ray caster: the position-coloured box passes, the
// progressive image loop and the drawing of the partial image.

void drawVolumeBox();
void renderVolume();
