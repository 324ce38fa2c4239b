#pragma once
// Building blocks for the synthetic sample data sets: a small point type,
// approximate signed distances to ellipsoids, capsules and boxes (negative
// inside), soft material edges and deterministic hash-based noise. Every
// function is pure, so a voxel's value depends only on its position and the
// generated files are the same on every run and with any thread count.

#include <algorithm>
#include <cmath>
#include <cstdint>

struct Point {
    float x;
    float y;
    float z;
};

inline Point operator+(Point a, Point b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Point operator-(Point a, Point b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Point operator*(Point a, float s) { return {a.x * s, a.y * s, a.z * s}; }
inline float dot(Point a, Point b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline float length(Point a) { return std::sqrt(dot(a, a)); }

inline float clamp01(float v) { return std::min(1.0f, std::max(0.0f, v)); }
inline float mix(float a, float b, float t) { return a + (b - a) * t; }

inline float smoothStep(float edge0, float edge1, float x)
{
    float t = clamp01((x - edge0) / (edge1 - edge0));
    return t * t * (3.0f - 2.0f * t);
}

// 1 well inside a shape (distance <= -edge), 0 well outside, a smooth ramp
// across the surface: the blurred boundary a scanner records.
inline float softInside(float distance, float edge) { return 1.0f - smoothStep(-edge, edge, distance); }

// Paints a material of the given value over v where the shape is, with the
// shape's soft edge blending into what lies beneath.
inline void paint(float& v, float material, float distance, float edge)
{
    float cover = softInside(distance, edge);
    if (cover > 0.0f)
        v = mix(v, material, cover);
}

// Distance to a shell of the given half thickness around a surface.
inline float shellDistance(float distance, float halfThickness) { return std::fabs(distance) - halfThickness; }

// Polynomial smooth minimum: unites two shapes with a rounded seam of size k.
inline float smoothUnion(float a, float b, float k)
{
    float h = clamp01(0.5f + 0.5f * (b - a) / k);
    return mix(b, a, h) - k * h * (1.0f - h);
}

// Approximate distance to an axis-aligned ellipsoid; close to exact near the
// surface, which is where the soft edges are drawn.
inline float ellipsoidDistance(Point p, Point center, Point radii)
{
    Point q = p - center;
    Point s = {q.x / radii.x, q.y / radii.y, q.z / radii.z};
    Point s2 = {s.x / radii.x, s.y / radii.y, s.z / radii.z};
    float k0 = length(s);
    float k1 = length(s2);
    if (k1 == 0.0f)
        return -std::min(radii.x, std::min(radii.y, radii.z));
    return k0 * (k0 - 1.0f) / k1;
}

// Distance to the segment a-b inflated to a tube whose radius runs from ra
// at a to rb at b.
inline float capsuleDistance(Point p, Point a, Point b, float ra, float rb)
{
    Point ab = b - a;
    Point ap = p - a;
    float denominator = dot(ab, ab);
    float t = denominator > 0.0f ? clamp01(dot(ap, ab) / denominator) : 0.0f;
    return length(ap - ab * t) - mix(ra, rb, t);
}

// Distance to an axis-aligned box with rounded edges of the given radius.
inline float boxDistance(Point p, Point center, Point halfSize, float rounding)
{
    Point q = p - center;
    Point d = {std::fabs(q.x) - halfSize.x + rounding, std::fabs(q.y) - halfSize.y + rounding,
               std::fabs(q.z) - halfSize.z + rounding};
    Point outside = {std::max(d.x, 0.0f), std::max(d.y, 0.0f), std::max(d.z, 0.0f)};
    return length(outside) + std::min(std::max(d.x, std::max(d.y, d.z)), 0.0f) - rounding;
}

inline uint32_t hashInts(int32_t x, int32_t y, int32_t z, uint32_t seed)
{
    uint32_t h = seed * 0x9e3779b9u;
    h ^= uint32_t(x) * 0x85ebca6bu;
    h = (h << 13) | (h >> 19);
    h ^= uint32_t(y) * 0xc2b2ae35u;
    h = (h << 17) | (h >> 15);
    h ^= uint32_t(z) * 0x27d4eb2fu;
    h ^= h >> 16;
    h *= 0x7feb352du;
    h ^= h >> 15;
    h *= 0x846ca68bu;
    h ^= h >> 16;
    return h;
}

// Uniform in [0, 1).
inline float hashUnit(int32_t x, int32_t y, int32_t z, uint32_t seed)
{
    return float(hashInts(x, y, z, seed) >> 8) * (1.0f / 16777216.0f);
}

// Smoothly interpolated lattice noise in [0, 1] with features of size 1.
inline float valueNoise(Point p, uint32_t seed)
{
    float fx = std::floor(p.x), fy = std::floor(p.y), fz = std::floor(p.z);
    int32_t ix = int32_t(fx), iy = int32_t(fy), iz = int32_t(fz);
    float tx = p.x - fx, ty = p.y - fy, tz = p.z - fz;
    tx = tx * tx * (3.0f - 2.0f * tx);
    ty = ty * ty * (3.0f - 2.0f * ty);
    tz = tz * tz * (3.0f - 2.0f * tz);
    float c[2][2][2];
    for (int dz = 0; dz < 2; ++dz)
        for (int dy = 0; dy < 2; ++dy)
            for (int dx = 0; dx < 2; ++dx)
                c[dz][dy][dx] = hashUnit(ix + dx, iy + dy, iz + dz, seed);
    float y0 = mix(mix(c[0][0][0], c[0][0][1], tx), mix(c[0][1][0], c[0][1][1], tx), ty);
    float y1 = mix(mix(c[1][0][0], c[1][0][1], tx), mix(c[1][1][0], c[1][1][1], tx), ty);
    return mix(y0, y1, tz);
}

// Two octaves of value noise, in [0, 1]; frequency is features per unit.
inline float fractalNoise(Point p, float frequency, uint32_t seed)
{
    Point q = p * frequency;
    return (valueNoise(q, seed) * 2.0f + valueNoise(q * 2.03f, seed + 1)) * (1.0f / 3.0f);
}
