#pragma once
// Wire-frame sketch of the next view over the cached ray-cast image.

void drawPreviewOverlay();
