#pragma once
// Lighting of the ray caster's samples: one directional light plus a
// constant ambient term, with the normalised negative intensity gradient as
// the surface normal, and the preshaded colour of a sample. GL-free; the
// per-sample functions are inline because the ray march calls them for
// every sample of non-zero opacity.
//
// Precision: single precision, except the dot product of light and normal,
// which is formed in double. A normal of length zero (grid border, a flat
// neighbourhood, eight corner vectors that cancel) has no direction: it
// gives d = 0 and so the shade ambientTerm, and nothing is divided by zero.

#include <cmath>

#include "render/RayFrame.h"
#include "base/Vector3.h"

// lightVector rotated by the 16 column-major floats of lightRot, then
// normalised (a zero vector stays zero). Once per frame.
Vector3 computeLightDirection(const Vector3& lightVector, const float* lightRot);

// The volume's gradient vector at voxel (x, y, z), computed exactly as
// Volume::getGradientVector does from the voxel array: (0, 0, 0) on the grid
// border and where the central differences cancel, else the unit vector from
// higher towards lower values.
inline void gradientVectorAt(const RayVolume& volume, int x, int y, int z, float* out)
{
    const int width = volume.width;
    const int height = volume.height;
    if (x == 0 || x == width - 1 || y == 0 || y == height - 1 || z == 0 || z == volume.depth - 1) {
        out[0] = out[1] = out[2] = 0.0f;
        return;
    }
    const float* v = volume.values;
    const int i = x + width * (y + height * z);
    const int dy = width;
    const int dz = width * height;
    const float gx = v[i + 1] - v[i - 1];
    const float gy = v[i + dy] - v[i - dy];
    const float gz = v[i + dz] - v[i - dz];
    // Vector3::magnitude: squares and sum in double, cut to float, then the root.
    const double sum = double(gx) * double(gx) + double(gy) * double(gy) + double(gz) * double(gz);
    const float magnitude = std::sqrt(float(sum));
    if (magnitude == 0.0f) {
        out[0] = out[1] = out[2] = 0.0f;
        return;
    }
    out[0] = -gx / magnitude;
    out[1] = -gy / magnitude;
    out[2] = -gz / magnitude;
}

// ambientTerm plus the diffuse term lightDir . normal / |normal| when that
// is not negative; ambientTerm alone for a surface facing away or a normal
// of length zero.
__attribute__((always_inline)) inline float shadeFromNormal(const float* normal, const Vector3& lightDir, float ambientTerm)
{
    const float length = std::sqrt(normal[0] * normal[0] + normal[1] * normal[1] + normal[2] * normal[2]);
    double d = 0.0;
    if (length > 0.0f) {
        const float nx = normal[0] / length;
        const float ny = normal[1] / length;
        const float nz = normal[2] / length;
        d = double(lightDir.getX()) * nx + double(lightDir.getY()) * ny + double(lightDir.getZ()) * nz;
    }
    return d >= 0.0 ? float(ambientTerm + d) : ambientTerm;
}

// The table entry of a quantity q: (int)(q * 1023) for q in [0, 1]; below 0
// (and NaN) entry 0, above 1 entry 1023, so no index leaves a 1024-entry table.
// The product is formed in double: in float it rounds up to the next whole
// number for some q just below k / 1023 (0.500488758, the float nearest
// 512 / 1023, would take entry 512 instead of 511).
inline int tableIndex(float q)
{
    float c = q > 0.0f ? q : 0.0f;
    c = c < 1.0f ? c : 1.0f;
    return int(double(c) * 1023.0);
}

// A colour channel cut to a whole byte, saturated at 0 (also for NaN) and 255.
inline int saturateToByte(float c)
{
    c = c > 0.0f ? c : 0.0f;
    c = c < 255.0f ? c : 255.0f;
    return int(c);
}

// colorTable entry of value times 255 times shade, saturated at 0 and 255 and
// cut to whole bytes. A shade of up to 1.2 brightens lit colours by a fifth.
__attribute__((always_inline)) inline void preshadeColor(const float* colorTable, float value, float shade, int* out)
{
    const float* entry = colorTable + 3 * tableIndex(value);
    for (int k = 0; k < 3; ++k)
        out[k] = saturateToByte(entry[k] * 255.0f * shade);
}
