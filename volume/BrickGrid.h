#pragma once
// The smallest and largest voxel value over small bricks of a volume, for
// skipping empty space in the ray caster. Built with the volume and replaced
// with it; a transfer function only decides which bricks are empty, which is
// a cheap pass over this grid.
//
// Brick (bx, by, bz) owns the voxels [8 bx, 8 bx + 7] of each axis, but its
// range covers one voxel more on each axis, [8 bx, 8 bx + 8] (cut at the
// grid's end): a trilinear cell whose lower corner the brick owns, and a
// nearest sample rounded up from a position inside the brick, read only
// voxels that the range covers. GL-free.

#include <cstddef>
#include <cstdint>
#include <vector>

struct BrickGrid {
    // A voxel coordinate shifted right by brickShift is its brick's.
    static const int brickShift = 3;
    static const int brickSize = 1 << brickShift;
    int bricksX = 0;
    int bricksY = 0;
    int bricksZ = 0;
    // Per brick, index bx + bricksX * (by + bricksY * bz).
    std::vector<float> minimum;
    std::vector<float> maximum;
    // Per brick, non-zero where every gradient magnitude of the voxels its
    // range covers is exactly 0; empty where not known (the ray caster's
    // fast path then finds them from the magnitudes).
    std::vector<unsigned char> flat;

    int brickIndex(int bx, int by, int bz) const { return bx + bricksX * (by + bricksY * bz); }
};

// Values in the index order x + width * (y + height * z). An empty grid for
// a volume without voxels. Built on every core (render/ThreadPool); the
// result does not depend on the thread count. Values from index valuesHeld
// on are known to be 0 (the samples a short file lacks): bricks made only of
// them get the range [0, 0] without being read.
BrickGrid buildBrickGrid(const float* values, int width, int height, int depth, size_t valuesHeld = SIZE_MAX);

// The same grid for values made from 16-bit samples, value = valueOf[min(s,
// 4095)] with valueOf rising: the brick's smallest and largest sample give
// its range, so the grid equals buildBrickGrid over the values.
// Samples from index samplesHeld on are 0, as for buildBrickGrid.
BrickGrid buildBrickGridFromSamples(const uint16_t* samples, int width, int height, int depth, const float* valueOf,
                                    size_t samplesHeld = SIZE_MAX);

// The same in steps, for a load that reads a mapped scan once, slab by
// slab: sizeBrickGrid sizes the grid (every range [0, 0], no flags);
// fillBrickLayersFromSamples fills the bricks of layers [layerBegin,
// layerEnd) along z from a grid holding every sample, reading slices 8
// layerBegin .. 8 layerEnd (cut at the grid's end).
BrickGrid sizeBrickGrid(int width, int height, int depth);
void fillBrickLayersFromSamples(BrickGrid& grid, const uint16_t* samples, int width, int height, int depth,
                                const float* valueOf, int layerBegin, int layerEnd);
