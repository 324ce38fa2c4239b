// Placeholder: the real implementation replaces this file.
#include "render/PreviewOverlay.h"
void drawPreviewOverlay() {}
