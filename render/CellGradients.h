#pragma once
// The gradient vectors of a cell's eight corners at once, each exactly as
// gradientVectorAt gives it (the same float and double operations in the
// same order, so the same bits), several corners per vector instruction. A
// lit sample needs all eight; computed from the values the sample has just
// read around, they cost no memory of their own (a precomputed array of
// them takes 12 bytes per voxel, six times the 16-bit samples).
//
// The vector code is in render/CellGradients-inl.h, compiled into the fast
// walk once per instruction set (SSE4, AVX2, and a one-lane fallback) and
// chosen at run time with it (render/FastCast.cpp); this header holds what
// every instruction set shares.

#include "render/RayFrame.h"

// True when every corner of the cell [x0, x1] x [y0, y1] x [z0, z1] has both
// neighbours on each axis inside the grid (no corner takes the border's
// zero vector), and the cell is one voxel wide along x (x1 = x0 + 1: each
// row's two corners are loaded as a pair). Elsewhere the vectors are taken
// one corner at a time.
__attribute__((always_inline)) inline bool cellHasInteriorCorners(const RayVolume& volume, int x0, int y0, int z0,
                                                                  int x1, int y1, int z1)
{
    return x0 >= 1 && y0 >= 1 && z0 >= 1 && x1 == x0 + 1 && x1 <= volume.width - 2 && y1 <= volume.height - 2 &&
           z1 <= volume.depth - 2;
}

// True when every corner of the cell has two neighbours each way on every
// axis inside the grid (fieldGradientInside holds for each) and the cell is
// one voxel wide along x: the cells whose field gradients ("Smooth
// surfaces") the fast walk takes eight at once (cellFieldGradients).
__attribute__((always_inline)) inline bool cellHasFieldCorners(const RayVolume& volume, int x0, int y0, int z0,
                                                               int x1, int y1, int z1)
{
    return x0 >= 2 && y0 >= 2 && z0 >= 2 && x1 == x0 + 1 && x1 + 2 < volume.width && y1 + 2 < volume.height &&
           z1 + 2 < volume.depth;
}

// The lanes of the results: lane j holds corner cellGradientCorner[j]
// (corner k at x0 + (k >> 2) (x1 - x0), y0 + ((k >> 1) & 1) (y1 - y0),
// z0 + (k & 1) (z1 - z0)); the lanes run along the cell's four rows
// (y0, z0), (y0, z1), (y1, z0), (y1, z1), two corners each.
constexpr int cellGradientCorner[8] = {0, 4, 1, 5, 2, 6, 3, 7};
// Its inverse: the lane of corner k.
constexpr int cellGradientLane[8] = {0, 2, 4, 6, 1, 3, 5, 7};

// The walk that takes no cell's vectors at once (the reference walk).
struct NoCellGradients {
    static constexpr bool present = false;
};
