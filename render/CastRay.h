#pragma once
// One ray per pixel: from the entry to the exit point read back from the box
// passes, sample the volume (nearest voxel or trilinear), classify each
// sample through the transfer-function tables, shade it when preshading is
// on, and composite front to back in one of three modes: 3 accumulate
// (alpha blending), 4 maximum intensity projection, 5 average. GL-free.
//
// Rules a reader of the results relies on:
// - A channel byte b of the entry or exit colour stands for the voxel
//   coordinate b * n / 255 (n the voxel count of that axis).
// - The direction is scaled to stepSize voxels and each step advances by
//   dir * h with h the step factor, so samples lie stepSize * h voxels apart
//   and the march ends at the exit point whatever h is. Every ray starts with
//   h = stepSize: rays are independent of each other, so a pixel's colour
//   does not depend on which ray was cast before it, and the finished image
//   is the same with and without progressive refinement.
// - Nearest: index (int)s + ((int)(2s) % 2), halves upward. Trilinear: the
//   cell [(int)s, (int)s + 1], a single index where s is whole. A sample is
//   taken only when its cell lies inside the grid.
// - A trilinear sample that the float march leaves a hair below a low face
//   (coordinate in (-1, 0), whose truncated cell is [0, 1]) reads the face:
//   its cell offset is taken as 0, so value and magnitude never leave
//   [0, 1] and their table indices never leave the tables.
// - A gradient magnitude above 1 is used as 1.
// - Table entry of a quantity q in [0, 1]: (int)(q * 1023).
// - Single precision throughout, except the trilinear sums (each weight,
//   a float product x * y * z, times the corner value, summed in double) and
//   the colour sums of the average mode (double); (1 - opacity)^h in float.
// - Samples of opacity exactly 0 are not shaded, compared or counted.

#include "render/RayFrame.h"

struct RayColor {
    unsigned char r;
    unsigned char g;
    unsigned char b;
};

// A ray caster specialised for one combination of options. entry and exit
// point at the pixel's R, G, B bytes; samples grows by the number of march
// steps taken (inside and outside the grid).
typedef RayColor (*RayCastFunction)(const RayFrame& frame, const unsigned char* entry, const unsigned char* exit,
                                    unsigned long long& samples);

// The specialisation for the frame's mode and flags; chosen once per frame
// so the march itself carries no option branches. Null for a render mode
// other than 3, 4 or 5.
RayCastFunction selectRayCaster(const RayOptions& options);

// Convenience for single rays: selects and casts. A render mode other than 3
// to 5 gives (0, 0, 0).
RayColor castRay(const RayFrame& frame, const unsigned char* entry, const unsigned char* exit);
