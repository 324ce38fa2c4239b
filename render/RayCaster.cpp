// Placeholder: the real implementation replaces this file.
#include "render/RayCaster.h"
void drawVolumeBox() {}
void renderVolume() {}
