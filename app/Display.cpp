// Placeholder: the real implementation replaces this file.
#include "app/Display.h"
void displayCallback() {}
void setOrthoProjection() {}
void setPerspectiveProjection() {}
void onRenderModeChanged(int) {}
void onViewChanged(int) {}
void onRenderVolume(int) {}
void onSliceChanged(int) {}
void onZoomChanged(int) {}
void idleCallback() {}
