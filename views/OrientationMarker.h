#pragma once
// The orientation marker of a scan that carries an orientation: in the
// render window's top right corner, the letters L, R, A, P, S and I placed
// where those patient directions point under the current camera rotation,
// each joined to the marker's centre by a short line (render/StandardViews.h
// computes the places). Letters that point out of the screen are bright,
// those that point into it dim; one that points almost straight at the
// viewer or away sits near the centre. Nothing is drawn for a volume
// without an orientation, nor in the slice modes.

void drawOrientationMarker();
