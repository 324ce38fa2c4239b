#pragma once
// Lighting of the ray caster's samples: one directional light plus a
// constant ambient term (or, with "Fill light", a key light plus a fill
// from the viewer's eye), with the normalised negative intensity gradient as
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
#include "render/SampleRules.h"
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
    const ptrdiff_t i = x + ptrdiff_t(width) * (y + ptrdiff_t(height) * z);
    const ptrdiff_t dy = width;
    const ptrdiff_t dz = ptrdiff_t(width) * height;
    const float gx = voxelValue(volume, i + 1) - voxelValue(volume, i - 1);
    const float gy = voxelValue(volume, i + dy) - voxelValue(volume, i - dy);
    const float gz = voxelValue(volume, i + dz) - voxelValue(volume, i - dz);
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

// The intensity gradient at voxel (x, y, z), not normalised: along each
// axis the derivative of the values smoothed by (1, 2, 1) / 4, that is
// (2 (v[+1] - v[-1]) + (v[+2] - v[-2])) / 8. Near the grid's border a
// neighbour beyond it is replaced by the border voxel and the sum divided by
// the distances it then spans, so a linear ramp gives its slope everywhere;
// an axis of one voxel gives 0. The smoothing spans five voxels, so the
// facets that linear resampling of thick slices leaves at every slice, and
// the noise of single voxels, no longer flip the normal; the plain central
// difference of gradientVectorAt follows both. Unlike gradientVectorAt it
// keeps its length, so a blend of several weighs weak, noise-made ones little.
inline void fieldGradientAt(const RayVolume& volume, int x, int y, int z, float* out)
{
    const int counts[3] = {volume.width, volume.height, volume.depth};
    const int at[3] = {x, y, z};
    const int strides[3] = {1, volume.width, volume.width * volume.height};
    const ptrdiff_t centre = x + ptrdiff_t(volume.width) * (y + ptrdiff_t(volume.height) * z);
    for (int a = 0; a < 3; ++a) {
        const int last = counts[a] - 1, c = at[a], stride = strides[a];
        const int m2 = c >= 2 ? -2 : -c, m1 = c >= 1 ? -1 : -c;
        const int p1 = c + 1 <= last ? 1 : last - c, p2 = c + 2 <= last ? 2 : last - c;
        const int span = 2 * (p1 - m1) + (p2 - m2);
        const float sum = 2.0f * (voxelValue(volume, centre + p1 * stride) - voxelValue(volume, centre + m1 * stride)) +
                          (voxelValue(volume, centre + p2 * stride) - voxelValue(volume, centre + m2 * stride));
        out[a] = span > 0 ? sum / float(span) : 0.0f;
    }
}

// fieldGradientAt of a voxel with two neighbours each way on every axis:
// the same operations without the clamps (so the same bits: its span is 8,
// and a division by 8 is exact).
__attribute__((always_inline)) inline void fieldGradientInside(const RayVolume& volume, int x, int y, int z,
                                                               float* out)
{
    const ptrdiff_t strides[3] = {1, volume.width, ptrdiff_t(volume.width) * volume.height};
    const ptrdiff_t centre = x + ptrdiff_t(volume.width) * y + strides[2] * z;
    for (int a = 0; a < 3; ++a) {
        const ptrdiff_t d = strides[a];
        out[a] = (2.0f * (voxelValue(volume, centre + d) - voxelValue(volume, centre - d)) +
                  (voxelValue(volume, centre + 2 * d) - voxelValue(volume, centre - 2 * d))) /
                 8.0f;
    }
}

// Adds the corners' field gradients (corners xs, ys, zs), each times its
// weight, to sum; Inside: every corner has two neighbours each way.
template <bool Inside>
__attribute__((always_inline)) inline void blendFieldGradients(const RayVolume& volume, const int* xs, const int* ys,
                                                               const int* zs, const float* weights, float* sum)
{
    float g[3];
    for (int k = 0; k < 8; ++k) {
        if (Inside)
            fieldGradientInside(volume, xs[k], ys[k], zs[k], g);
        else
            fieldGradientAt(volume, xs[k], ys[k], zs[k], g);
        sum[0] += weights[k] * g[0];
        sum[1] += weights[k] * g[1];
        sum[2] += weights[k] * g[2];
    }
}

// The normal of the interpolated field at a sample, the negative of its
// gradient: the trilinear blend (weights in corner order, as for the value)
// of the corners' unnormalised fieldGradientAt, or the nearest voxel's. The
// normal then turns smoothly across a cell instead of following the
// directions of eight unit vectors, noise-made ones as strong as the rest.
// Its length is left as it is; shadeFromNormal normalises.
template <bool Trilinear>
__attribute__((always_inline)) inline void fieldNormalAt(const RayVolume& volume, int x0, int y0, int z0, int x1,
                                                         int y1, int z1, const float* weights, float* normal)
{
    float g[3];
    if (!Trilinear) {
        fieldGradientAt(volume, x0, y0, z0, g);
        normal[0] = -g[0];
        normal[1] = -g[1];
        normal[2] = -g[2];
        return;
    }
    const int xs[8] = {x0, x0, x0, x0, x1, x1, x1, x1};
    const int ys[8] = {y0, y0, y1, y1, y0, y0, y1, y1};
    const int zs[8] = {z0, z1, z0, z1, z0, z1, z0, z1};
    float sum[3] = {0.0f, 0.0f, 0.0f};
    if (x0 >= 2 && y0 >= 2 && z0 >= 2 && x1 + 2 < volume.width && y1 + 2 < volume.height && z1 + 2 < volume.depth)
        blendFieldGradients<true>(volume, xs, ys, zs, weights, sum);
    else
        blendFieldGradients<false>(volume, xs, ys, zs, weights, sum);
    normal[0] = -sum[0];
    normal[1] = -sum[1];
    normal[2] = -sum[2];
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

// How much the key light of "Fill light" (shadeFromKeyAndFill) counts: its
// fill comes from the eye and lights a surface that faces the viewer by the
// whole ambient term but one seen edge-on by none, where the ambient term
// of one light lights every surface evenly; this weight keeps the picture
// about as bright as that of one light.
const float keyLightWeight = 1.1f;

// "Fill light" shading: keyLightWeight times the key's diffuse term
// lightDir . n plus ambientTerm times the fill's eyeDir . n, n the unit
// normal, each term counted where it is not negative. A normal of length
// zero has no direction and gets ambientTerm, as in shadeFromNormal.
// The sum is formed in double, as there. Unlike
// the even ambient term, the fill darkens a shape towards its outline, so
// it keeps its relief where the key does not reach.
__attribute__((always_inline)) inline float shadeFromKeyAndFill(const float* normal, const Vector3& lightDir,
                                                                const Vector3& eyeDir, float ambientTerm)
{
    const float length = std::sqrt(normal[0] * normal[0] + normal[1] * normal[1] + normal[2] * normal[2]);
    if (!(length > 0.0f))
        return ambientTerm;
    const float nx = normal[0] / length;
    const float ny = normal[1] / length;
    const float nz = normal[2] / length;
    const double key = double(lightDir.getX()) * nx + double(lightDir.getY()) * ny + double(lightDir.getZ()) * nz;
    const double fill = double(eyeDir.getX()) * nx + double(eyeDir.getY()) * ny + double(eyeDir.getZ()) * nz;
    return float((key > 0.0 ? double(keyLightWeight) * key : 0.0) + (fill > 0.0 ? double(ambientTerm) * fill : 0.0));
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

// The same without the cut to whole bytes: each channel saturated at 0 and
// 255 (also for NaN, which gives 0) and kept as a float.
__attribute__((always_inline)) inline void preshadeColorExact(const float* colorTable, float value, float shade,
                                                              float* out)
{
    const float* entry = colorTable + 3 * tableIndex(value);
    for (int k = 0; k < 3; ++k) {
        float c = entry[k] * 255.0f * shade;
        c = c > 0.0f ? c : 0.0f;
        out[k] = c < 255.0f ? c : 255.0f;
    }
}
