#pragma once
// One ray as the ray kernel and its two walks see it (render/CastRay.h has
// the rules of the march): its segment in voxel coordinates, the colour it
// gives, what the march counted, and the function type of a caster
// specialised for one option set. GL-free.

#include <stdint.h>

#include "render/RayFrame.h"

// The screen colour of a ray and its coverage a: in accumulate mode the
// accumulated opacity as a byte (rounded), in the other modes 255 where a
// sample of non-zero opacity contributed and 0 elsewhere. The screen shows
// r, g, b alone; a saved picture keeps a as its alpha.
struct RayColor {
    unsigned char r;
    unsigned char g;
    unsigned char b;
    unsigned char a;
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

// The first-sample offset of pixel (x, y) in pass pass of a frame cast in
// several passes: pass 0 takes pixelSampleOffset, each later one moves it on
// by the golden ratio's fraction (wrapped to [0, 1)), so any number of
// passes spreads a pixel's offsets evenly over the step.
inline float passSampleOffset(int x, int y, int pass)
{
    const float first = pixelSampleOffset(x, y);
    if (pass <= 0)
        return first;
    const double moved = double(first) + double(pass) * 0.6180339887498949;
    const float offset = float(moved - double(int64_t(moved)));
    return offset < 1.0f ? offset : 0.0f;
}

// A ray caster specialised for one combination of options and one path.
// counters grows by what the ray did.
typedef RayColor (*RayCastFunction)(const RayFrame& frame, const RaySegment& ray, RayCounters& counters);
