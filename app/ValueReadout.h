#pragma once
// The value under the mouse pointer on the status line's second line: in the
// slice modes the voxel index and its 12-bit value (and HU for a CT scan
// whose window is known), over the editor's intensity plot the intensity
// there (and its HU). Elsewhere, and when the pointer leaves the render
// window, the line is empty. Follows the pointer without a button pressed.

#include <string>

// The render window's passive-motion and entry callbacks.
void onRenderWindowPassiveMotion(int x, int y);
void onRenderWindowEntry(int state);
// Registers them for the current (render) window.
void registerValueReadout();
// The readout text for window pixel (x, y) in the current state; empty when
// the pointer is over nothing that has a value.
std::string valueReadoutAt(int x, int y);
