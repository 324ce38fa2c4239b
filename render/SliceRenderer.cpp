// Placeholder: the real implementation replaces this file.
#include "render/SliceRenderer.h"
int nextPowerOfTwo(int n) { int p = 1; while (p < n) p *= 2; return p; }
void uploadVolumeTexture() {}
void drawSlice() {}
