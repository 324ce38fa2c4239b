#pragma once
// Mouse handling of the transfer-function editor (GLUT callbacks of the render window).

void onEditorMouse(int button, int state, int x, int y);
void onEditorMotion(int x, int y);
void chooseControlPointColor();
