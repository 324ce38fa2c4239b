// The vector code of render/CellGradients.h, compiled once per instruction
// set: include it after hwy/highway.h inside HWY_BEFORE_NAMESPACE() /
// HWY_AFTER_NAMESPACE() of a file that goes through hwy/foreach_target.h.
// (Per-target include guard, as such headers need.) The includer includes
// the headers below first, outside that region: a header first read inside
// it would have its inline functions compiled for one instruction set and
// shared with the others.
#if defined(LUMORA_RENDER_CELL_GRADIENTS_INL_H) == defined(HWY_TARGET_TOGGLE)
#ifdef LUMORA_RENDER_CELL_GRADIENTS_INL_H
#undef LUMORA_RENDER_CELL_GRADIENTS_INL_H
#else
#define LUMORA_RENDER_CELL_GRADIENTS_INL_H
#endif

#include <cstring>

#include "hwy/highway.h"
#include "render/CellGradients.h"
#include "render/Shading.h"

namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// Eight lanes where the instruction set has them, else four, two passes.
typedef hn::CappedTag<float, 8> CellFloats;

#if HWY_TARGET != HWY_SCALAR
// The two values at voxels i and i + 1, i = rows[pair] + offset, of each
// row, rows (lane pairs) in order.
template <class D>
HWY_INLINE hn::Vec<D> loadRowPairs(D d, const RayVolume& volume, const ptrdiff_t* rows, ptrdiff_t offset)
{
    HWY_ALIGN float lanes[hn::MaxLanes(D())];
    if (volume.samples) {
        for (size_t pair = 0; pair < hn::Lanes(d) / 2; ++pair) {
            const uint16_t* s = volume.samples + rows[pair] + offset;
            lanes[2 * pair] = volume.sampleValues[s[0]];
            lanes[2 * pair + 1] = volume.sampleValues[s[1]];
        }
    } else {
        for (size_t pair = 0; pair < hn::Lanes(d) / 2; ++pair)
            std::memcpy(lanes + 2 * pair, volume.values + rows[pair] + offset, 2 * sizeof(float));
    }
    return hn::Load(d, lanes);
}
#endif

#if HWY_TARGET == HWY_SCALAR
// One lane: each corner's gradient by the one-corner rule (gradientVectorAt
// or fieldGradientInside), corner after corner.
template <class CornerRule>
HWY_INLINE void cellGradientsCornerByCorner(const RayVolume& volume, int x0, int y0, int z0, int x1, int y1, int z1,
                                            float gradient[3][8], CornerRule rule)
{
    for (int lane = 0; lane < 8; ++lane) {
        const int k = cellGradientCorner[lane];
        float g[3];
        rule(volume, k & 4 ? x1 : x0, k & 2 ? y1 : y0, k & 1 ? z1 : z0, g);
        for (int c = 0; c < 3; ++c)
            gradient[c][lane] = g[c];
    }
}
#else
// The first voxel of each of a cell's four rows of corners, (y0, z0),
// (y0, z1), (y1, z0), (y1, z1): the lane pairs of loadRowPairs, in
// cellGradientCorner order.
HWY_INLINE void cellRowStarts(const RayVolume& volume, int x0, int y0, int z0, int y1, int z1, ptrdiff_t rows[4])
{
    const ptrdiff_t dy = volume.width;
    const ptrdiff_t dz = ptrdiff_t(volume.width) * volume.height;
    rows[0] = x0 + dy * y0 + dz * z0;
    rows[1] = x0 + dy * y0 + dz * z1;
    rows[2] = x0 + dy * y1 + dz * z0;
    rows[3] = x0 + dy * y1 + dz * z1;
}
#endif

// gradient[c][j]: component c (x, y, z) of the vector of corner
// cellGradientCorner[j], for a cell where cellHasInteriorCorners holds.
HWY_INLINE void cellGradientVectors(const RayVolume& volume, int x0, int y0, int z0, int x1, int y1, int z1,
                                    float gradient[3][8])
{
#if HWY_TARGET == HWY_SCALAR
    cellGradientsCornerByCorner(volume, x0, y0, z0, x1, y1, z1, gradient, gradientVectorAt);
#else
    const CellFloats d;
    const hn::Half<CellFloats> dHalf;
    const hn::Rebind<double, hn::Half<CellFloats>> dDouble;
    const size_t lanes = hn::Lanes(d);
    // x1 is x0 + 1 here: each row's two corners are one pair of floats.
    (void)x1;
    const ptrdiff_t dy = volume.width;
    const ptrdiff_t dz = ptrdiff_t(volume.width) * volume.height;
    ptrdiff_t rows[4];
    cellRowStarts(volume, x0, y0, z0, y1, z1, rows);
    for (size_t first = 0; first < 8; first += lanes) {
        const ptrdiff_t* r = rows + first / 2;
        // gx = v[i + 1] - v[i - 1], gy and gz alike along their axes.
        const auto gx = hn::Sub(loadRowPairs(d, volume, r, 1), loadRowPairs(d, volume, r, -1));
        const auto gy = hn::Sub(loadRowPairs(d, volume, r, dy), loadRowPairs(d, volume, r, -dy));
        const auto gz = hn::Sub(loadRowPairs(d, volume, r, dz), loadRowPairs(d, volume, r, -dz));
        // Squares and sum in double, cut to float, then the root.
        const auto xLow = hn::PromoteTo(dDouble, hn::LowerHalf(dHalf, gx));
        const auto yLow = hn::PromoteTo(dDouble, hn::LowerHalf(dHalf, gy));
        const auto zLow = hn::PromoteTo(dDouble, hn::LowerHalf(dHalf, gz));
        const auto xHigh = hn::PromoteTo(dDouble, hn::UpperHalf(dHalf, gx));
        const auto yHigh = hn::PromoteTo(dDouble, hn::UpperHalf(dHalf, gy));
        const auto zHigh = hn::PromoteTo(dDouble, hn::UpperHalf(dHalf, gz));
        const auto sumLow = hn::Add(hn::Add(hn::Mul(xLow, xLow), hn::Mul(yLow, yLow)), hn::Mul(zLow, zLow));
        const auto sumHigh = hn::Add(hn::Add(hn::Mul(xHigh, xHigh), hn::Mul(yHigh, yHigh)), hn::Mul(zHigh, zHigh));
        const auto magnitude =
            hn::Sqrt(hn::Combine(d, hn::DemoteTo(dHalf, sumHigh), hn::DemoteTo(dHalf, sumLow)));
        // -g / magnitude, and +0 where the magnitude is 0.
        const auto keep = hn::Ne(magnitude, hn::Zero(d));
        hn::StoreU(hn::IfThenElseZero(keep, hn::Div(hn::Neg(gx), magnitude)), d, gradient[0] + first);
        hn::StoreU(hn::IfThenElseZero(keep, hn::Div(hn::Neg(gy), magnitude)), d, gradient[1] + first);
        hn::StoreU(hn::IfThenElseZero(keep, hn::Div(hn::Neg(gz), magnitude)), d, gradient[2] + first);
    }
#endif
}

// gradient[c][j]: component c of the field gradient (fieldGradientInside,
// "Smooth surfaces") of corner cellGradientCorner[j], for a cell where
// cellHasFieldCorners holds: per lane the same float operations as
// fieldGradientInside, (2 (v[+1] - v[-1]) + (v[+2] - v[-2])) / 8 along
// each axis, so the same bits.
HWY_INLINE void cellFieldGradients(const RayVolume& volume, int x0, int y0, int z0, int x1, int y1, int z1,
                                   float gradient[3][8])
{
#if HWY_TARGET == HWY_SCALAR
    cellGradientsCornerByCorner(volume, x0, y0, z0, x1, y1, z1, gradient, fieldGradientInside);
#else
    const CellFloats d;
    const size_t lanes = hn::Lanes(d);
    (void)x1;
    const ptrdiff_t strides[3] = {1, volume.width, ptrdiff_t(volume.width) * volume.height};
    ptrdiff_t rows[4];
    cellRowStarts(volume, x0, y0, z0, y1, z1, rows);
    const auto two = hn::Set(d, 2.0f), eighth = hn::Set(d, 0.125f);
    for (size_t first = 0; first < 8; first += lanes) {
        const ptrdiff_t* r = rows + first / 2;
        for (int a = 0; a < 3; ++a) {
            const ptrdiff_t s = strides[a];
            const auto near = hn::Sub(loadRowPairs(d, volume, r, s), loadRowPairs(d, volume, r, -s));
            const auto far = hn::Sub(loadRowPairs(d, volume, r, 2 * s), loadRowPairs(d, volume, r, -2 * s));
            // A division by 8 is exact, as the product with 1/8 is.
            hn::StoreU(hn::Mul(hn::Add(hn::Mul(two, near), far), eighth), d, gradient[a] + first);
        }
    }
#endif
}

// A ray's corner gradients in the fast walk: the vectors of the cell its
// last lit sample took, so a ray that takes several samples in one cell
// (adaptive steps near an edge take up to four) computes them once.
struct CellGradientMemo {
    static constexpr bool present = true;
    // The cell's lower corner as an index, times 4, plus its widths along y
    // and z; -1 for none.
    long long cell = -1;
    float vectors[3][8];

    // Not forced inline: the kernel that calls it is compiled for the
    // baseline instruction set until it is inlined into the walk.
    const float (&at(const RayVolume& volume, int x0, int y0, int z0, int x1, int y1, int z1))[3][8]
    {
        const long long key =
            4 * (x0 + volume.width * (y0 + (long long)volume.height * z0)) + 2 * (z1 - z0) + (y1 - y0);
        if (cell != key) {
            cellGradientVectors(volume, x0, y0, z0, x1, y1, z1, vectors);
            cell = key;
        }
        return vectors;
    }

    // The field gradients of a cell where cellHasFieldCorners holds, in
    // lane order (a ray seldom takes two lit samples in one such cell, so
    // they are not kept).
    void field(const RayVolume& volume, int x0, int y0, int z0, int x1, int y1, int z1, float gradient[3][8])
    {
        cellFieldGradients(volume, x0, y0, z0, x1, y1, z1, gradient);
    }
};

} // namespace HWY_NAMESPACE

#endif
