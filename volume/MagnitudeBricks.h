#pragma once
// The layout of a volume's gradient magnitudes in bricks, for a volume whose
// floats are made on demand: a ray then needs a few bricks of 16 KiB where
// the index order needs a 4 KiB page for every row it crosses (a page of a
// slice per step along z), so a cache far smaller than the volume still
// holds what a frame reads.
//
// Brick (bx, by, bz) owns the voxels [15 bx, 15 bx + 14] of each axis and
// stores 16 of them, one more on each axis (the first of the next brick's):
// every corner of a trilinear cell lies in the brick of its lower corner,
// at fixed offsets (1, 16, 256), as in the index order. Storage of a brick:
// 16 x 16 x 16 floats, x fastest; bricks one after the other in the order
// bx + bricksX * (by + bricksY * bz). Stored voxels past the grid's end
// hold 0 and are never read. GL-free.

#include <cstddef>
#include <cstdint>

const int magnitudeBrickOwned = 15;
const int magnitudeBrickSide = 16;
const int magnitudeBrickFloats = 16 * 16 * 16;

// The brick of a voxel coordinate 0..65535 along one axis: coordinate / 15
// by a multiply and a shift ((c + 1) * 4369 >> 16 is exact there; the
// vector lanes do the same).
inline int magnitudeBrickOf(int coordinate) { return ((coordinate + 1) * 4369) >> 16; }

// Bricks along an axis of `voxels` voxels.
inline int magnitudeBricksAlong(int voxels) { return (voxels + magnitudeBrickOwned - 1) / magnitudeBrickOwned; }

// Floats of the whole layout for a width x height x depth grid.
inline size_t magnitudeBrickedLength(int width, int height, int depth)
{
    return size_t(magnitudeBricksAlong(width)) * size_t(magnitudeBricksAlong(height)) *
           size_t(magnitudeBricksAlong(depth)) * size_t(magnitudeBrickFloats);
}

// Where voxel (x, y, z) is stored in the brick that owns it (bricksXY =
// bricksX * bricksY). The corners of the cell whose lower corner it is lie
// at + (x1 - x0) + 16 (y1 - y0) + 256 (z1 - z0).
inline ptrdiff_t magnitudeBrickedIndex(int x, int y, int z, int bricksX, int bricksXY)
{
    const int bx = magnitudeBrickOf(x), by = magnitudeBrickOf(y), bz = magnitudeBrickOf(z);
    const ptrdiff_t brick = ptrdiff_t(bx) + ptrdiff_t(bricksX) * by + ptrdiff_t(bricksXY) * bz;
    return brick * magnitudeBrickFloats + (z - magnitudeBrickOwned * bz) * 256 + (y - magnitudeBrickOwned * by) * 16 +
           (x - magnitudeBrickOwned * bx);
}

// The voxel stored at position `index` of the layout, and whether it lies
// in the grid (else its place holds 0).
inline bool magnitudeBrickedVoxel(size_t index, int width, int height, int depth, int& x, int& y, int& z)
{
    const size_t brick = index / size_t(magnitudeBrickFloats);
    const int local = int(index % size_t(magnitudeBrickFloats));
    const size_t bricksX = size_t(magnitudeBricksAlong(width)), bricksY = size_t(magnitudeBricksAlong(height));
    x = int(brick % bricksX) * magnitudeBrickOwned + (local & 15);
    y = int((brick / bricksX) % bricksY) * magnitudeBrickOwned + ((local >> 4) & 15);
    z = int(brick / (bricksX * bricksY)) * magnitudeBrickOwned + (local >> 8);
    return x < width && y < height && z < depth;
}
