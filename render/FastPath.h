#pragma once
// What the ray caster's fast path adds to a frame: the bricks of zero
// opacity under the frame's opacity table. A cache holds the parts that
// depend on the volume only (the brick grid when the volume does not bring
// one, the flat bricks) and rebuilds them when another volume comes; the
// empty bricks follow the tables and are found again for every frame (a
// prefix sum over 1024 entries and one look-up per brick). GL-free.
//
// Empty brick: the opacity table holds exactly 0 at every entry that a
// sample whose cell the brick covers can reach: the entries of the brick's
// value range [min, max], widened by one entry on each side for the float
// rounding of the trilinear sum (whose weights may sum to a hair above 1)
// and of (int)(value * 1023). A gradient-opacity table with an entry that is
// not finite makes no brick empty (0 times infinity is not 0).
//
// Nothing per voxel: a lit sample computes its corners' gradient vectors
// from the values it reads (cellGradientVectors), and values and magnitudes
// are read from the volume's own arrays.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "render/RayFrame.h"
#include "volume/BrickGrid.h"

// One flag per brick of grid: 1 where the brick is empty under opacityTable
// (1024 entries) and gradientOpacityTable, else 0. (prepareFastPath adds bit
// 1 where the brick is also flat, see findFlatBricks.)
void findEmptyBricks(const BrickGrid& grid, const float* opacityTable, const float* gradientOpacityTable,
                     std::vector<unsigned char>& flags);

// One flag per brick of grid: non-zero where every gradient magnitude that
// a sample whose cell the brick covers reads (the voxels [8 b, 8 b + 8] of
// each axis, cut at the grid's end) is exactly 0; on every thread.
void findFlatBricks(const BrickGrid& grid, const float* magnitudes, int width, int height, int depth,
                    std::vector<unsigned char>& flags);

struct FastPathCache {
    // The volume the parts below were built for.
    uint64_t generation = 0;
    const float* values = nullptr;
    const float* magnitudes = nullptr;
    int width = 0, height = 0, depth = 0;

    BrickGrid ownGrid;
    std::vector<unsigned char> flatBricks;
    std::vector<unsigned char> emptyBricks;
};

// Points frame's fast-path fields at data in cache, building what is
// missing. volumeGrid is the volume's own brick grid where it has one (else
// null: the cache builds one). A volume is recognised by its generation
// together with its data pointers and size: a later load can be given the
// memory of an earlier one, so the pointers alone do not tell them apart.
void prepareFastPath(RayFrame& frame, FastPathCache& cache, const BrickGrid* volumeGrid);
