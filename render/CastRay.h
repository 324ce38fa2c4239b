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
// ray once no later sample can change its bytes, and reads precomputed
// gradient vectors.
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

#include <stdint.h>

#include "render/RayFrame.h"

struct RayColor {
    unsigned char r;
    unsigned char g;
    unsigned char b;
};

// One ray in voxel coordinates: its start, the vector from start to exit,
// and the first-sample offset as a fraction of the first step.
struct RaySegment {
    float startX = 0.0f, startY = 0.0f, startZ = 0.0f;
    float deltaX = 0.0f, deltaY = 0.0f, deltaZ = 0.0f;
    float firstOffset = 0.0f;
};

// What the march did, summed over rays.
struct RayCounters {
    // March steps taken, inside and outside the grid (skipped ones included).
    unsigned long long samples = 0;
    // Of those, steps inside a brick of zero opacity whose value (and with
    // fixed steps also magnitude) was never read. Fast path only.
    unsigned long long skipped = 0;
    // Rays ended before their exit point because no later sample could
    // change their bytes. Fast path only.
    unsigned long long stoppedEarly = 0;

    void add(const RayCounters& other)
    {
        samples += other.samples;
        skipped += other.skipped;
        stoppedEarly += other.stoppedEarly;
    }
};

enum class RayPath { reference, fast };

// The default path's ray: entry and exit colour bytes (R, G, B) scaled by
// the frame's byte-to-voxel scales; no offset.
inline RaySegment raySegmentFromBytes(const RayFrame& frame, const unsigned char* entry, const unsigned char* exit)
{
    RaySegment s;
    s.deltaX = float(int(exit[0]) - int(entry[0])) * frame.scaleX;
    s.deltaY = float(int(exit[1]) - int(entry[1])) * frame.scaleY;
    s.deltaZ = float(int(exit[2]) - int(entry[2])) * frame.scaleZ;
    s.startX = float(entry[0]) * frame.scaleX;
    s.startY = float(entry[1]) * frame.scaleY;
    s.startZ = float(entry[2]) * frame.scaleZ;
    return s;
}

// The precise path's ray: entry and exit as three floats each in voxel
// coordinates (the same coordinates as byte * n / 255), the first sample
// offset by firstOffset (in [0, 1)) of the first step.
inline RaySegment raySegmentFromPoints(const float* entry, const float* exit, float firstOffset)
{
    RaySegment s;
    s.startX = entry[0];
    s.startY = entry[1];
    s.startZ = entry[2];
    s.deltaX = exit[0] - entry[0];
    s.deltaY = exit[1] - entry[1];
    s.deltaZ = exit[2] - entry[2];
    s.firstOffset = firstOffset;
    return s;
}

// A deterministic fraction in [0, 1) for pixel (x, y): a 32-bit integer hash
// of the position, so the same view gives the same image every time, and
// neighbouring pixels get unrelated offsets.
inline float pixelSampleOffset(int x, int y)
{
    uint32_t h = uint32_t(x) * 0x8da6b343u ^ uint32_t(y) * 0xd8163841u;
    h ^= h >> 16;
    h *= 0x7feb352du;
    h ^= h >> 15;
    h *= 0x846ca68bu;
    h ^= h >> 16;
    return float(h >> 8) * (1.0f / 16777216.0f);
}

// A ray caster specialised for one combination of options and one path.
// counters grows by what the ray did.
typedef RayColor (*RayCastFunction)(const RayFrame& frame, const RaySegment& ray, RayCounters& counters);

// The specialisation for the frame's mode and flags; chosen once per frame
// so the march itself carries no option branches. Null for a render mode
// other than 3, 4 or 5. The fast path uses frame.emptyBricks and
// frame.gradientVectors where they are set and works without them.
RayCastFunction selectRayCaster(const RayOptions& options, RayPath path = RayPath::reference);

// Convenience for single rays on the reference path: selects and casts. A
// render mode other than 3 to 5 gives (0, 0, 0).
RayColor castRay(const RayFrame& frame, const unsigned char* entry, const unsigned char* exit);
RayColor castRay(const RayFrame& frame, const RaySegment& ray, RayPath path = RayPath::reference);
