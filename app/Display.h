#pragma once
// The render window's single redraw routine, the two projections and the
// small control callbacks that trigger redraws.

void displayCallback();
// y-down 2D projection: (0, 0) top left to (767, 767) bottom right.
void setOrthoProjection();
// 45 / camZoom degrees vertical field of view, aspect 1, near 0.1, far 1000.
void setPerspectiveProjection();
void onRenderModeChanged(int id);
void onViewChanged(int id);
void onRenderVolume(int id);
void onSliceChanged(int id);
void onZoomChanged(int id);
void idleCallback();
