#pragma once
// Wire-frame sketch of the next view over the cached ray-cast image: the
// clipped box, the volume's axes and, with lights on, the light direction
// the next render will shade with (render/LightDirection.h).

void drawPreviewOverlay();
