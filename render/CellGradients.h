#pragma once
// The gradient vectors of a cell's eight corners at once, each exactly as
// gradientVectorAt gives it (the same float and double operations in the
// same order, so the same bits), four corners per SSE instruction. A lit
// sample needs all eight; computed here from the values the sample has just
// read around, they cost no memory of their own (a precomputed array of
// them takes 12 bytes per voxel, six times the 16-bit samples).
//
// Only for a cell whose corners all lie off the grid border (x0 >= 1,
// x1 <= width - 2, and so on: cellHasInteriorCorners), where no corner takes
// the border's zero vector; the caller falls back to gradientVectorAt per
// corner elsewhere.

#include <emmintrin.h>

#include "render/RayFrame.h"

// True when every corner of the cell [x0, x1] x [y0, y1] x [z0, z1] has both
// neighbours on each axis inside the grid, and the cell is one voxel wide
// along x (x1 = x0 + 1: each row's two corners are loaded as a pair).
__attribute__((always_inline)) inline bool cellHasInteriorCorners(const RayVolume& volume, int x0, int y0, int z0,
                                                                  int x1, int y1, int z1)
{
    return x0 >= 1 && y0 >= 1 && z0 >= 1 && x1 == x0 + 1 && x1 <= volume.width - 2 && y1 <= volume.height - 2 &&
           z1 <= volume.depth - 2;
}

// The lanes of cellGradientVectors' results: lane j of its output holds
// corner cellGradientCorner[j] (corner k at x0 + (k >> 2) (x1 - x0),
// y0 + ((k >> 1) & 1) (y1 - y0), z0 + (k & 1) (z1 - z0)).
constexpr int cellGradientCorner[8] = {0, 4, 1, 5, 2, 6, 3, 7};
// Its inverse: the lane of corner k.
constexpr int cellGradientLane[8] = {0, 2, 4, 6, 1, 3, 5, 7};

namespace cell_gradients {

// The two floats at p and p + 1 in the low half, at q and q + 1 in the high.
__attribute__((always_inline)) inline __m128 loadPairs(const float* p, const float* q)
{
    // The pair intrinsics take any float address (4-byte alignment).
    const __m128 low = _mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(p));
    return _mm_loadh_pi(low, reinterpret_cast<const __m64*>(q));
}

} // namespace cell_gradients

// gradient[c][j]: component c (x, y, z) of the vector of corner
// cellGradientCorner[j]. Each row of the cell (fixed y and z) holds two
// corners side by side, so one 8-byte load takes both corners' neighbours
// along y or z, and two take their x neighbours.
__attribute__((always_inline)) inline void cellGradientVectors(const RayVolume& volume, int x0, int y0, int z0,
                                                               int x1, int y1, int z1, float gradient[3][8])
{
    using cell_gradients::loadPairs;
    const float* v = volume.values + x0;
    const int dy = volume.width;
    const int dz = volume.width * volume.height;
    const __m128 signBit = _mm_set1_ps(-0.0f);
    for (int half = 0; half < 2; ++half) {
        // Rows (y0, z0) and (y0, z1), then (y1, z0) and (y1, z1).
        const int y = half ? y1 : y0;
        const float* a = v + dy * y + dz * z0;
        const float* b = v + dy * y + dz * z1;
        // gx = v[i + 1] - v[i - 1], gy and gz alike along their axes.
        const __m128 gx = _mm_sub_ps(loadPairs(a + 1, b + 1), loadPairs(a - 1, b - 1));
        const __m128 gy = _mm_sub_ps(loadPairs(a + dy, b + dy), loadPairs(a - dy, b - dy));
        const __m128 gz = _mm_sub_ps(loadPairs(a + dz, b + dz), loadPairs(a - dz, b - dz));
        // Squares and sum in double, cut to float, then the root: two lanes
        // of double at a time.
        const __m128 gxHigh = _mm_movehl_ps(gx, gx), gyHigh = _mm_movehl_ps(gy, gy), gzHigh = _mm_movehl_ps(gz, gz);
        const __m128d xLow = _mm_cvtps_pd(gx), yLow = _mm_cvtps_pd(gy), zLow = _mm_cvtps_pd(gz);
        const __m128d xHigh = _mm_cvtps_pd(gxHigh), yHigh = _mm_cvtps_pd(gyHigh), zHigh = _mm_cvtps_pd(gzHigh);
        const __m128d sumLow =
            _mm_add_pd(_mm_add_pd(_mm_mul_pd(xLow, xLow), _mm_mul_pd(yLow, yLow)), _mm_mul_pd(zLow, zLow));
        const __m128d sumHigh =
            _mm_add_pd(_mm_add_pd(_mm_mul_pd(xHigh, xHigh), _mm_mul_pd(yHigh, yHigh)), _mm_mul_pd(zHigh, zHigh));
        const __m128 magnitude = _mm_sqrt_ps(_mm_movelh_ps(_mm_cvtpd_ps(sumLow), _mm_cvtpd_ps(sumHigh)));
        // -g / magnitude, and +0 where the magnitude is 0.
        const __m128 keep = _mm_cmpneq_ps(magnitude, _mm_setzero_ps());
        _mm_storeu_ps(gradient[0] + 4 * half, _mm_and_ps(keep, _mm_div_ps(_mm_xor_ps(gx, signBit), magnitude)));
        _mm_storeu_ps(gradient[1] + 4 * half, _mm_and_ps(keep, _mm_div_ps(_mm_xor_ps(gy, signBit), magnitude)));
        _mm_storeu_ps(gradient[2] + 4 * half, _mm_and_ps(keep, _mm_div_ps(_mm_xor_ps(gz, signBit), magnitude)));
    }
}
