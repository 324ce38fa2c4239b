#pragma once
// The ray caster's view of a loaded volume: plain pointers to its voxel
// values and gradient magnitudes, its size and its generation, as RayFrame
// takes them. GL-free.

#include "render/RayFrame.h"
#include "volume/Volume.h"

// The magnitudes are the volume's own array (null where it keeps none; a
// caller that can meet such a volume puts zeros in their place).
RayVolume rayVolumeOf(const Volume& volume);
