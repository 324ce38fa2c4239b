#pragma once
// The render modes the viewer offers, in the order of its "Render" group:
// three slice views drawn by OpenGL, then the three ray-cast volume modes.

enum RenderMode {
    renderModeSliceX = 0,
    renderModeSliceY = 1,
    renderModeSliceZ = 2,
    renderModeAccumulate = 3,
    renderModeMip = 4,
    renderModeAverage = 5
};
inline bool isVolumeMode(int mode) { return mode >= renderModeAccumulate && mode <= renderModeAverage; }
inline bool isSliceMode(int mode) { return mode >= renderModeSliceX && mode <= renderModeSliceZ; }
