#pragma once
// The render window's single redraw routine, the two projections and the
// small control callbacks that trigger redraws.
//
// Two flags drive the volume modes: renderRequested (set by "Render Volume")
// makes the next pass in a volume mode run the ray caster instead of drawing
// the cached frameBuffer, and is cleared at the end of every volume-mode pass;
// showPreviewOverlay (set by view, clip, light, zoom and settings changes)
// draws the wire-frame preview over the cached image until the next render.
// With backgroundRendering (the interactive program) a requested frame runs
// in the background instead (app/LiveView.h) and each redraw shows its
// newest image.

void displayCallback();
void onRenderModeChanged(int id);
void onViewChanged(int id);
void onRenderVolume(int id);
void onSliceChanged(int id);
// Keeps camZoom (and the "Zoom" control) within 0.25 to 4.0.
void onZoomChanged(int id);
// Does nothing; the control layer only adds idle work while it needs it, so
// an idle program does not spin a processor.
void idleCallback();
// Reshape of the render window: every drawing routine and the editor's mouse
// mapping assume 768 x 768, so the window is held at that size.
void onReshape(int width, int height);
