#pragma once
// Keys of the render window: r or Enter renders, 1 to 6 pick the render mode
// in the order of the "Render" group, c resets the camera, s saves the
// image as "Save Image" does, a p l t u i pick the standard views
// (app/ViewChoice), h prints this list. The control window's own fields keep
// their keys.

void onRenderWindowKey(unsigned char key, int x, int y);
// The key list that h prints, one key a line.
const char* renderWindowKeyList();
