// The rules by which a ray sample reads the grid, written once in both the
// forms the walks use: one sample at a time (the reference walk and the
// fast walk's single rays, through render/RayKernel.h) and one sample per
// vector lane (the fast walk's lanes of rays, render/FastCast.cpp). The two
// forms of a rule sit in the two halves of this file under the same name
// and number, and do the very same float and double operations in the same
// order, so each lane gives the bits of its ray stepped alone; a change to
// a rule is one edit here, in both halves. The fast/reference comparison
// (tests/core/fast_path_test.cpp) runs on every instruction set and guards
// the match.
//
// Rules, in both halves:
//   1. cell: the cell [x0, x1] x [y0, y1] x [z0, z1] of a position
//   2. inside: whether the cell lies in the grid
//   3. brick: the index of the cell's brick in the brick flags
//   4. weights: the eight trilinear weights, corner order z fastest, then y, then x
//   5. corners: the indices of the cell's eight corners, in that order
//   6. corner sum: each weight times its corner, summed in double in corner order
//   7. magnitude clamp and adaptive spacing
//   8. table index: the entry of a quantity in a 1024-entry table
//
// The lane half is compiled once per instruction set: it is read only where
// the includer asks for it, by defining LUMORA_SAMPLE_RULE_LANES and
// including this file again inside the HWY_BEFORE_NAMESPACE() /
// HWY_AFTER_NAMESPACE() region of a file that goes through
// hwy/foreach_target.h, after hwy/highway.h (per-target include guard, as
// such headers need). The scalar half has a plain include guard and needs
// no vector library.

// ---- one sample at a time ---------------------------------------------------
#ifndef LUMORA_RENDER_SAMPLE_RULES_H
#define LUMORA_RENDER_SAMPLE_RULES_H

#include <math.h>
#include <stddef.h>

#include <cstdint>

#include "transfer/TableSize.h"
#include "volume/BrickGrid.h"
#include "volume/MagnitudeBricks.h"

#define SAMPLE_RULE_INLINE __attribute__((always_inline)) inline

// 1. The cell of the sample at (sx, sy, sz). A coordinate on a whole number
// gives a cell of width 0 there; without trilinear interpolation both
// corners are the nearest voxel.
template <bool Trilinear>
SAMPLE_RULE_INLINE void sampleCell(float sx, float sy, float sz, int& x0, int& y0, int& z0, int& x1, int& y1,
                                   int& z1)
{
    if (Trilinear) {
        x0 = int(sx);
        y0 = int(sy);
        z0 = int(sz);
        x1 = sx == float(x0) ? x0 : x0 + 1;
        y1 = sy == float(y0) ? y0 : y0 + 1;
        z1 = sz == float(z0) ? z0 : z0 + 1;
    } else {
        x0 = x1 = int(sx) + int(sx * 2.0f) % 2;
        y0 = y1 = int(sy) + int(sy * 2.0f) % 2;
        z0 = z1 = int(sz) + int(sz * 2.0f) % 2;
    }
}

// 2. Every corner of the cell lies in the grid of width x height x depth.
SAMPLE_RULE_INLINE bool cellInside(int x0, int y0, int z0, int x1, int y1, int z1, int width, int height, int depth)
{
    return x1 < width && y1 < height && z1 < depth && x0 >= 0 && y0 >= 0 && z0 >= 0;
}

// 3. The brick of the cell's lower corner, index bx + bricksX * by +
// bricksXY * bz (bricksXY = bricksX * bricksY).
SAMPLE_RULE_INLINE int brickIndexOf(int x0, int y0, int z0, int bricksX, int bricksXY)
{
    const int shift = BrickGrid::brickShift;
    return (x0 >> shift) + bricksX * (y0 >> shift) + bricksXY * (z0 >> shift);
}

// 4. The trilinear weights of (sx, sy, sz) in the cell with lower corner
// (x0, y0, z0).
SAMPLE_RULE_INLINE void trilinearWeights(float sx, float sy, float sz, int x0, int y0, int z0, float* weights)
{
    // The float march can end a hair below a low face (s in (-1, 0)
    // truncates to the cell [0, 1]); such a sample reads the face instead of
    // extrapolating past it.
    const float px = sx > 0.0f ? sx - float(x0) : 0.0f;
    const float py = sy > 0.0f ? sy - float(y0) : 0.0f;
    const float pz = sz > 0.0f ? sz - float(z0) : 0.0f;
    const float qx = 1.0f - px, qy = 1.0f - py, qz = 1.0f - pz;
    weights[0] = qx * qy * qz;
    weights[1] = qx * qy * pz;
    weights[2] = qx * py * qz;
    weights[3] = qx * py * pz;
    weights[4] = px * qy * qz;
    weights[5] = px * qy * pz;
    weights[6] = px * py * qz;
    weights[7] = px * py * pz;
}

// 5. The index of the cell's lower corner, x0 + width * (y0 + height * z0)
// (64-bit: a grid may hold more than 2^31 voxels), and the offsets of its
// eight corners from it (sliceSize = width * height, at most 2^30).
SAMPLE_RULE_INLINE ptrdiff_t cellCorners(int x0, int y0, int z0, int x1, int y1, int z1, int width, int height,
                                   int sliceSize, int* corners)
{
    const int oX = x1 - x0, oY = (y1 - y0) * width, oZ = (z1 - z0) * sliceSize;
    corners[0] = 0;
    corners[1] = oZ;
    corners[2] = oY;
    corners[3] = oY + oZ;
    corners[4] = oX;
    corners[5] = oX + oZ;
    corners[6] = oX + oY;
    corners[7] = oX + oY + oZ;
    return ptrdiff_t(x0) + ptrdiff_t(width) * (ptrdiff_t(y0) + ptrdiff_t(height) * ptrdiff_t(z0));
}

// 5. The same for magnitudes in bricks (volume/MagnitudeBricks.h): where
// the cell's lower corner is stored, and its corners' offsets from there
// (bricksX, bricksXY: the layout's brick counts).
SAMPLE_RULE_INLINE ptrdiff_t brickedCellCorners(int x0, int y0, int z0, int x1, int y1, int z1, int bricksX,
                                                int bricksXY, int* corners)
{
    cellCorners(x0, y0, z0, x1, y1, z1, magnitudeBrickSide, magnitudeBrickSide,
                magnitudeBrickSide * magnitudeBrickSide, corners);
    return magnitudeBrickedIndex(x0, y0, z0, bricksX, bricksXY);
}

// 6. Each weight times the corner at p + corners[k], summed in double in
// corner order, cut to float.
SAMPLE_RULE_INLINE float cornerSum(const float* p, const int* corners, const float* weights)
{
    double sum = 0.0;
    for (int k = 0; k < 8; ++k)
        sum += double(weights[k]) * double(p[corners[k]]);
    return float(sum);
}

// 6. The same sum where the corners are 16-bit samples at p + corners[k]
// and valueOf gives each sample's float: the same products of the same
// floats in the same order.
SAMPLE_RULE_INLINE float cornerSumOfSamples(const uint16_t* p, const float* valueOf, const int* corners,
                                            const float* weights)
{
    double sum = 0.0;
    for (int k = 0; k < 8; ++k)
        sum += double(weights[k]) * double(valueOf[p[corners[k]]]);
    return float(sum);
}

// 7. A sample's gradient magnitude is held to at most 1; the adaptive
// spacing it sets runs from stepSize on flat ground down to a quarter of it
// at the sharpest edges.
SAMPLE_RULE_INLINE float clampMagnitude(float magnitude)
{
    return magnitude > 1.0f ? 1.0f : magnitude;
}

SAMPLE_RULE_INLINE float adaptiveSpacing(float magnitude, float stepSize)
{
    return ((1.0f - sqrtf(magnitude)) * 0.75f + 0.25f) * stepSize;
}

// 8. The table entry of a quantity q: (int)(q * 1023) for q in [0, 1]; below
// 0 (and NaN) entry 0, above 1 entry 1023, so no index leaves a 1024-entry
// table. The product is formed in double: in float it rounds up to the next
// whole number for some q just below k / 1023 (0.500488758, the float
// nearest 512 / 1023, would take entry 512 instead of 511).
SAMPLE_RULE_INLINE int tableIndex(float q)
{
    float c = q > 0.0f ? q : 0.0f;
    c = c < 1.0f ? c : 1.0f;
    return int(double(c) * double(transferTableSize - 1));
}

#endif // LUMORA_RENDER_SAMPLE_RULES_H

// ---- one sample per vector lane ---------------------------------------------
#if defined(LUMORA_SAMPLE_RULE_LANES)
#if defined(LUMORA_RENDER_SAMPLE_RULES_LANES_H) == defined(HWY_TARGET_TOGGLE)
#ifdef LUMORA_RENDER_SAMPLE_RULES_LANES_H
#undef LUMORA_RENDER_SAMPLE_RULES_LANES_H
#else
#define LUMORA_RENDER_SAMPLE_RULES_LANES_H
#endif

namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

#if HWY_TARGET != HWY_SCALAR

// The cells of the lanes' positions (trilinear only), and the float lower
// corners the weights take.
template <class D>
struct LaneCells {
    hn::Vec<hn::RebindToSigned<D>> x0, y0, z0, x1, y1, z1;
    hn::Vec<D> fx0, fy0, fz0;
};

// 1. sampleCell<true> in lanes. A position past the int range converts
// saturated (int() leaves it undefined); rule 2 puts such a lane outside.
template <class D>
HWY_INLINE LaneCells<D> laneSampleCells(D d, hn::Vec<D> vx, hn::Vec<D> vy, hn::Vec<D> vz)
{
    const hn::RebindToSigned<D> di;
    const auto oneI = hn::Set(di, 1);
    LaneCells<D> c;
    c.x0 = hn::ConvertTo(di, vx);
    c.y0 = hn::ConvertTo(di, vy);
    c.z0 = hn::ConvertTo(di, vz);
    c.fx0 = hn::ConvertTo(d, c.x0);
    c.fy0 = hn::ConvertTo(d, c.y0);
    c.fz0 = hn::ConvertTo(d, c.z0);
    c.x1 = hn::IfThenElse(hn::RebindMask(di, hn::Eq(vx, c.fx0)), c.x0, hn::Add(c.x0, oneI));
    c.y1 = hn::IfThenElse(hn::RebindMask(di, hn::Eq(vy, c.fy0)), c.y0, hn::Add(c.y0, oneI));
    c.z1 = hn::IfThenElse(hn::RebindMask(di, hn::Eq(vz, c.fz0)), c.z0, hn::Add(c.z0, oneI));
    return c;
}

// 2. cellInside in lanes, and the position a number on every axis (a
// position that is not a number or lies past the int range is outside, as
// int() makes it one at a time).
template <class D>
HWY_INLINE hn::Mask<hn::RebindToSigned<D>> laneCellsInside(D, const LaneCells<D>& c, hn::Vec<D> vx, hn::Vec<D> vy,
                                                            hn::Vec<D> vz, int width, int height, int depth)
{
    const hn::RebindToSigned<D> di;
    const auto w = hn::Set(di, width), h = hn::Set(di, height), dp = hn::Set(di, depth);
    const auto minusOne = hn::Set(di, -1);
    const auto numbers = hn::And(hn::And(hn::Eq(vx, vx), hn::Eq(vy, vy)), hn::Eq(vz, vz));
    const auto below = hn::And(hn::And(hn::Lt(c.x1, w), hn::Lt(c.y1, h)), hn::Lt(c.z1, dp));
    const auto lowBelow = hn::And(hn::And(hn::Lt(c.x0, w), hn::Lt(c.y0, h)), hn::Lt(c.z0, dp));
    const auto above = hn::And(hn::And(hn::Gt(c.x0, minusOne), hn::Gt(c.y0, minusOne)), hn::Gt(c.z0, minusOne));
    return hn::And(hn::And(hn::And(below, lowBelow), above), hn::RebindMask(di, numbers));
}

// 3. brickIndexOf in lanes.
template <class DI>
HWY_INLINE hn::Vec<DI> laneBrickIndices(DI di, hn::Vec<DI> x0, hn::Vec<DI> y0, hn::Vec<DI> z0, int bricksX,
                                        int bricksXY)
{
    const int shift = BrickGrid::brickShift;
    return hn::Add(hn::Add(hn::ShiftRight<shift>(x0), hn::Mul(hn::Set(di, bricksX), hn::ShiftRight<shift>(y0))),
                   hn::Mul(hn::Set(di, bricksXY), hn::ShiftRight<shift>(z0)));
}

// 4. trilinearWeights in lanes.
template <class D>
HWY_INLINE void laneTrilinearWeights(D d, const LaneCells<D>& c, hn::Vec<D> vx, hn::Vec<D> vy, hn::Vec<D> vz,
                                     hn::Vec<D>* weights)
{
    const auto zero = hn::Zero(d), one = hn::Set(d, 1.0f);
    const auto px = hn::IfThenElseZero(hn::Gt(vx, zero), hn::Sub(vx, c.fx0));
    const auto py = hn::IfThenElseZero(hn::Gt(vy, zero), hn::Sub(vy, c.fy0));
    const auto pz = hn::IfThenElseZero(hn::Gt(vz, zero), hn::Sub(vz, c.fz0));
    const auto qx = hn::Sub(one, px), qy = hn::Sub(one, py), qz = hn::Sub(one, pz);
    const auto qxqy = hn::Mul(qx, qy), qxpy = hn::Mul(qx, py);
    const auto pxqy = hn::Mul(px, qy), pxpy = hn::Mul(px, py);
    weights[0] = hn::Mul(qxqy, qz);
    weights[1] = hn::Mul(qxqy, pz);
    weights[2] = hn::Mul(qxpy, qz);
    weights[3] = hn::Mul(qxpy, pz);
    weights[4] = hn::Mul(pxqy, qz);
    weights[5] = hn::Mul(pxqy, pz);
    weights[6] = hn::Mul(pxpy, qz);
    weights[7] = hn::Mul(pxpy, pz);
}

// The eight corners of lane cells in corner order (x slowest, z fastest),
// from the lower corner's index and the offsets one step along each axis.
template <class V>
HWY_INLINE void laneCornersFromOffsets(V base, V oX, V oY, V oZ, V* corners)
{
    const V bX = hn::Add(base, oX);
    corners[0] = base;
    corners[1] = hn::Add(base, oZ);
    corners[2] = hn::Add(base, oY);
    corners[3] = hn::Add(hn::Add(base, oY), oZ);
    corners[4] = bX;
    corners[5] = hn::Add(bX, oZ);
    corners[6] = hn::Add(bX, oY);
    corners[7] = hn::Add(hn::Add(bX, oY), oZ);
}

// 5. cellCorners in lanes, as whole indices (lower corner plus offset);
// lanes outside the mask read voxel 0.
template <class D>
HWY_INLINE void laneCellCorners(D, const LaneCells<D>& c, hn::Mask<hn::RebindToSigned<D>> inside, int width,
                                int height, int sliceSize, hn::Vec<hn::RebindToSigned<D>>* corners)
{
    const hn::RebindToSigned<D> di;
    const auto w = hn::Set(di, width), h = hn::Set(di, height);
    const auto base = hn::IfThenElseZero(inside, hn::Add(c.x0, hn::Mul(w, hn::Add(c.y0, hn::Mul(h, c.z0)))));
    const auto oX = hn::IfThenElseZero(inside, hn::Sub(c.x1, c.x0));
    const auto oY = hn::IfThenElseZero(inside, hn::Mul(hn::Sub(c.y1, c.y0), w));
    const auto oZ = hn::IfThenElseZero(inside, hn::Mul(hn::Sub(c.z1, c.z0), hn::Set(di, sliceSize)));
    laneCornersFromOffsets(base, oX, oY, oZ, corners);
}

// 5. brickedCellCorners in lanes, as whole indices into the bricks; lanes
// outside the mask read place 0. The brick of a coordinate c is
// (c + 1) * 4369 >> 16, as magnitudeBrickOf.
template <class D>
HWY_INLINE void laneBrickedCellCorners(D, const LaneCells<D>& c, hn::Mask<hn::RebindToSigned<D>> inside, int bricksX,
                                       int bricksXY, hn::Vec<hn::RebindToSigned<D>>* corners)
{
    const hn::RebindToSigned<D> di;
    const auto one = hn::Set(di, 1), divide = hn::Set(di, 4369), owned = hn::Set(di, magnitudeBrickOwned);
    const auto bx = hn::ShiftRight<16>(hn::Mul(hn::Add(c.x0, one), divide));
    const auto by = hn::ShiftRight<16>(hn::Mul(hn::Add(c.y0, one), divide));
    const auto bz = hn::ShiftRight<16>(hn::Mul(hn::Add(c.z0, one), divide));
    const auto brick = hn::Add(hn::Add(bx, hn::Mul(hn::Set(di, bricksX), by)), hn::Mul(hn::Set(di, bricksXY), bz));
    const auto local = hn::Add(hn::Add(hn::ShiftLeft<8>(hn::Sub(c.z0, hn::Mul(bz, owned))),
                                       hn::ShiftLeft<4>(hn::Sub(c.y0, hn::Mul(by, owned)))),
                               hn::Sub(c.x0, hn::Mul(bx, owned)));
    const auto base = hn::IfThenElseZero(inside, hn::Add(hn::ShiftLeft<12>(brick), local));
    const auto oX = hn::IfThenElseZero(inside, hn::Sub(c.x1, c.x0));
    const auto oY = hn::IfThenElseZero(inside, hn::ShiftLeft<4>(hn::Sub(c.y1, c.y0)));
    const auto oZ = hn::IfThenElseZero(inside, hn::ShiftLeft<8>(hn::Sub(c.z1, c.z0)));
    laneCornersFromOffsets(base, oX, oY, oZ, corners);
}

// 6. cornerSum in lanes, from the eight corners' values. Float (frames
// while moving alone, RayInputs::floatSums): the sum in float instead, with
// fused multiply-adds in corner order; it differs from the exact sum by a
// few units in the float's last place.
template <bool Float = false, class D>
HWY_INLINE hn::Vec<D> laneCornerSum(D d, const hn::Vec<D>* corner, const hn::Vec<D>* weights)
{
    if constexpr (Float) {
        auto sum = hn::Mul(weights[0], corner[0]);
        for (int k = 1; k < 8; ++k)
            sum = hn::MulAdd(weights[k], corner[k], sum);
        return sum;
    }
    const hn::Half<D> dh;
    const hn::Rebind<double, hn::Half<D>> dd;
    auto low = hn::Zero(dd), high = hn::Zero(dd);
    for (int k = 0; k < 8; ++k) {
        low = hn::Add(low, hn::Mul(hn::PromoteTo(dd, hn::LowerHalf(dh, weights[k])),
                                   hn::PromoteTo(dd, hn::LowerHalf(dh, corner[k]))));
        high = hn::Add(high, hn::Mul(hn::PromoteTo(dd, hn::UpperHalf(dh, weights[k])),
                                     hn::PromoteTo(dd, hn::UpperHalf(dh, corner[k]))));
    }
    return hn::Combine(d, hn::DemoteTo(dh, high), hn::DemoteTo(dh, low));
}

// 6. The same sum of the array's eight corners at the indices given.
template <bool Float = false, class D>
HWY_INLINE hn::Vec<D> laneCornerSumAt(D d, const float* array, const hn::Vec<hn::RebindToSigned<D>>* corners,
                                      const hn::Vec<D>* weights)
{
    hn::Vec<D> corner[8];
    for (int k = 0; k < 8; ++k)
        corner[k] = hn::GatherIndex(d, array, corners[k]);
    return laneCornerSum<Float>(d, corner, weights);
}

// 6. The same sum where every lane's cell is one voxel wide along x (x1 =
// x0 + 1): each row's two corners are one 64-bit pair, so a row takes one
// gather of pairs per half of the lanes instead of two gathers of floats.
// rows[r]: the index of row r's lower corner (rows y0 z0, y0 z1, y1 z0,
// y1 z1; corners r and r + 4), corners[0] to corners[3] of rule 5.
template <bool Float = false, class D>
HWY_INLINE hn::Vec<D> laneCornerSumOfPairs(D d, const float* array, const hn::Vec<hn::RebindToSigned<D>>* rows,
                                           const hn::Vec<D>* weights)
{
    const hn::Rebind<int64_t, hn::Half<D>> d64;
    const hn::RebindToFloat<decltype(d64)> dPairs;
    const hn::RebindToSigned<hn::Half<D>> dih;
    const double* pairs = reinterpret_cast<const double*>(array);
    hn::Vec<D> corner[8];
    for (int r = 0; r < 4; ++r) {
        // Byte offsets in 64 bits: an index of 2^29 or more has 2^31 bytes.
        const auto low = hn::GatherOffset(dPairs, pairs, hn::ShiftLeft<2>(hn::PromoteTo(d64, hn::LowerHalf(dih, rows[r]))));
        const auto high = hn::GatherOffset(dPairs, pairs, hn::ShiftLeft<2>(hn::PromoteTo(d64, hn::UpperHalf(dih, rows[r]))));
        corner[r] = hn::ConcatEven(d, hn::BitCast(d, high), hn::BitCast(d, low));
        corner[r + 4] = hn::ConcatOdd(d, hn::BitCast(d, high), hn::BitCast(d, low));
    }
    return laneCornerSum<Float>(d, corner, weights);
}

// 6. The sums of laneCornerSumOfPairs where the corners are 16-bit samples
// and valueOf gives each sample's float: each row's two samples are one
// 32-bit word (the lower corner's in its low half, the processor being
// little-endian), then their floats are taken from valueOf. Reads no
// sample outside the cells (x1 = x0 + 1 lies in the grid).
template <bool Float = false, class D>
HWY_INLINE hn::Vec<D> laneCornerSumOfSamplePairs(D d, const uint16_t* samples, const float* valueOf,
                                                 const hn::Vec<hn::RebindToSigned<D>>* rows,
                                                 const hn::Vec<D>* weights)
{
    const hn::RebindToSigned<D> di;
    const int32_t* words = reinterpret_cast<const int32_t*>(samples);
    const auto low16 = hn::Set(di, 0xFFFF);
    hn::Vec<D> corner[8];
    for (int r = 0; r < 4; ++r) {
        const auto word = hn::GatherOffset(di, words, hn::ShiftLeft<1>(rows[r]));
        corner[r] = hn::GatherIndex(d, valueOf, hn::And(word, low16));
        corner[r + 4] = hn::GatherIndex(d, valueOf, hn::And(hn::ShiftRight<16>(word), low16));
    }
    return laneCornerSum<Float>(d, corner, weights);
}

// 6. The sum of laneCornerSumAt where the corners are 16-bit samples of an
// array of lastPair + 2 of them (at least two): each corner's sample is
// the low half of the 32-bit word at its index, or for the last one the
// high half of the word before, so nothing past the array is read.
template <bool Float = false, class D>
HWY_INLINE hn::Vec<D> laneCornerSumOfSamplesAt(D d, const uint16_t* samples, const float* valueOf, int lastPair,
                                               const hn::Vec<hn::RebindToSigned<D>>* corners,
                                               const hn::Vec<D>* weights)
{
    const hn::RebindToSigned<D> di;
    const int32_t* words = reinterpret_cast<const int32_t*>(samples);
    const auto low16 = hn::Set(di, 0xFFFF);
    const auto last = hn::Set(di, lastPair);
    hn::Vec<D> corner[8];
    for (int k = 0; k < 8; ++k) {
        const auto at = hn::Min(corners[k], last);
        const auto word = hn::GatherOffset(di, words, hn::ShiftLeft<1>(at));
        const auto sample = hn::IfThenElse(hn::Gt(corners[k], at), hn::ShiftRight<16>(word), word);
        corner[k] = hn::GatherIndex(d, valueOf, hn::And(sample, low16));
    }
    return laneCornerSum<Float>(d, corner, weights);
}

// 7. clampMagnitude and adaptiveSpacing in lanes.
template <class D>
HWY_INLINE hn::Vec<D> laneClampMagnitude(D d, hn::Vec<D> magnitude)
{
    const auto one = hn::Set(d, 1.0f);
    return hn::IfThenElse(hn::Gt(magnitude, one), one, magnitude);
}

template <class D>
HWY_INLINE hn::Vec<D> laneAdaptiveSpacing(D d, hn::Vec<D> magnitude, float stepSize)
{
    return hn::Mul(hn::Add(hn::Mul(hn::Sub(hn::Set(d, 1.0f), hn::Sqrt(magnitude)), hn::Set(d, 0.75f)),
                           hn::Set(d, 0.25f)),
                   hn::Set(d, stepSize));
}

// 8. tableIndex in lanes: clamped to [0, 1], times 1023 in double, cut.
template <class D>
HWY_INLINE hn::Vec<hn::RebindToSigned<D>> laneTableIndices(D d, hn::Vec<D> q)
{
    const hn::RebindToSigned<D> di;
    const hn::Half<D> dh;
    const hn::Rebind<double, hn::Half<D>> dd;
    const hn::Rebind<int32_t, hn::Half<D>> dih;
    auto c = hn::IfThenElseZero(hn::Gt(q, hn::Zero(d)), q);
    c = hn::IfThenElse(hn::Lt(c, hn::Set(d, 1.0f)), c, hn::Set(d, 1.0f));
    const auto scale = hn::Set(dd, double(transferTableSize - 1));
    const auto low = hn::DemoteTo(dih, hn::Mul(hn::PromoteTo(dd, hn::LowerHalf(dh, c)), scale));
    const auto high = hn::DemoteTo(dih, hn::Mul(hn::PromoteTo(dd, hn::UpperHalf(dh, c)), scale));
    return hn::Combine(di, high, low);
}

#endif // HWY_TARGET != HWY_SCALAR

} // namespace HWY_NAMESPACE

#endif // per-target guard
#endif // LUMORA_SAMPLE_RULE_LANES
