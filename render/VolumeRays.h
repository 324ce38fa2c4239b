#pragma once
// The ray caster's view of a loaded volume: plain pointers to its voxel
// values and gradient magnitudes, its size and its generation, as RayFrame
// takes them. GL-free.

#include "render/RayFrame.h"
#include "volume/Volume.h"

// The magnitudes are the volume's own array (null where it keeps none; a
// caller that can meet such a volume puts zeros in their place).
RayVolume rayVolumeOf(const Volume& volume);

// Whether a frame seen through the camera rotation (column-major, model to
// eye) reads the magnitudes in bricks, where the volume has them: not for a
// view within about 25 degrees of the z or the y axis, whose rays cross the
// index order's pages (two rows, all of x) together with every ray of their
// image rows, so fewer pages are made than bricks. Measured on a 512^3 scan
// with a 64 MB cache (one lit frame, two threads): along z 6.5 s in index
// order against 15.6 s in bricks, along y 5.9 against 13.1 s, along x 18.0
// against 10.7 s, oblique 35 against 13.5 s. The bytes are the same either way.
bool magnitudeBricksSuit(const float* rotation);
