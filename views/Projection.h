#pragma once
// The render window's two projections, used by the display dispatch, the
// editor (which draws in pixels over a volume view) and every command that
// changes the zoom.

// y-down 2D projection: (0, 0) top left to (767, 767) bottom right.
void setOrthoProjection();
// The camera's perspective for camZoom (render/Camera: 45 / zoom degrees
// vertical field of view, at most 179, aspect 1, near 0.1, far 1000).
void setPerspectiveProjection();
