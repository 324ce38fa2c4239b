#pragma once
// One ray per pixel: from the entry to the exit point of the box passes,
// sample the volume (nearest voxel or trilinear), classify each sample
// through the transfer-function tables, shade it when preshading is on, and
// composite front to back in one of three modes: 3 accumulate (alpha
// blending), 4 maximum intensity projection, 5 average. GL-free.
//
// Two ways in, one march: the default path gives each ray's entry and exit
// as colour bytes of the rasterised box (raySegmentFromBytes), the precise
// path as floats in voxel coordinates with a first-sample offset
// (raySegmentFromPoints). Both build a RaySegment and run the same march.
//
// Two walks of one kernel (render/RayKernel.h), same bytes: the reference
// (RayPath::reference) samples every step; the fast one (RayPath::fast)
// crosses bricks of zero opacity without sampling them, stops an accumulate
// ray once no later sample can change its bytes, and computes a cell's
// corner gradient vectors together.
//
// Rules a reader of the results relies on:
// - A channel byte b of the entry or exit colour stands for the voxel
//   coordinate b * n / 255 (n the voxel count of that axis).
// - Samples lie h voxels apart along the ray: h = stepSize with fixed
//   steps; with adaptive ones h = stepSize * ((1 - sqrt(m)) * 0.75 + 0.25),
//   set by the magnitude m of the sample before it. The march ends at the
//   exit point whatever h is, so the number of samples is the ray's length
//   over h (halved when the step doubles). Every ray starts with
//   h = stepSize: rays are independent of each other, so a pixel's colour
//   does not depend on which ray was cast before it, and the finished image
//   is the same with and without progressive refinement.
// - A first-sample offset f (precise path, in [0, 1)) moves the first sample
//   f of a first step into the ray: the start becomes entry + dir * (f * h)
//   (dir the unit direction) and f * h of the march's length is used up.
//   f = 0 is the plain march.
// - The march ends: when the float count of the remaining length stops
//   changing (a long ray at a tiny step), the count goes on in double from
//   there; where the float count moves, the samples are exactly those of the
//   plain float march.
// - Nearest: index (int)s + ((int)(2s) % 2), halves upward. Trilinear: the
//   cell [(int)s, (int)s + 1], a single index where s is whole. A sample is
//   taken only when its cell lies inside the grid.
// - A trilinear sample that the float march leaves a hair below a low face
//   (coordinate in (-1, 0), whose truncated cell is [0, 1]) reads the face:
//   its cell offset is taken as 0.
// - A gradient magnitude above 1 is used as 1.
// - Table entry of a quantity q: (int)(q * 1023) for q in [0, 1], the
//   product in double; q below 0 (or NaN) takes entry 0, q above 1 entry
//   1023, so no index leaves a table.
// - Single precision throughout, except the trilinear sums (each weight,
//   a float product x * y * z, times the corner value, summed in double) and
//   the colour sums of the average mode (double) and the table index
//   (above); (1 - opacity)^h in float.
// - Accumulate corrects each sample's opacity for the spacing: a sample of
//   table opacity o enters as 1 - (1 - o)^h, so at h = 1 it enters as it is
//   and the opacity of a stretch of the ray does not depend on the step.
// - Accumulate with preshading keeps the running colour sum per channel in
//   float (colour byte times the sample's weight a, added in that order) and
//   cuts it to a byte once, when the ray ends.
// - Every colour channel saturates at 0 and 255 when cut to a byte.
// - Samples of opacity exactly 0 are not shaded, compared or counted.

#include "render/RaySegment.h"

// The specialisation for the frame's mode and flags; chosen once per frame
// so the march itself carries no option branches. Null for a render mode
// other than 3, 4 or 5. The fast path uses frame.emptyBricks where they are
// set and works without them.
RayCastFunction selectRayCaster(const RayOptions& options, RayPath path = RayPath::reference);

// Convenience for single rays on the reference path: selects and casts. A
// render mode other than 3 to 5 gives (0, 0, 0).
RayColor castRay(const RayFrame& frame, const unsigned char* entry, const unsigned char* exit);
RayColor castRay(const RayFrame& frame, const RaySegment& ray, RayPath path = RayPath::reference);
