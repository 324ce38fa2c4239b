#pragma once
// Start-up: data first (data-set list, default data set, settings list,
// light), then the windows, GLEW, DevIL and the fixed OpenGL state.

void initData();
// 0 on success, 1 when GLEW or DevIL cannot be initialised.
int initGraphics(int argc, char** argv);
