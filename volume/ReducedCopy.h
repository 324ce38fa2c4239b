#pragma once
// A coarse copy of a scan too large to cast at the live view's rate: its
// 16-bit samples averaged over blocks of factor^3 voxels, so the frames
// cast while the view moves read a grid factor^3 times smaller, all of it
// resident, while the frame at rest keeps reading every voxel of the full
// grid. Made once from the samples, on every core, in one pass in index
// order (a mapped scan's pages are read once, in order). GL-free.

#include <cstdint>
#include <vector>

// The factor for a grid of voxels: 1 (no copy) up to reducedCopyVoxels(),
// else the smallest power of two that brings the grid to at most that
// many voxels.
const uint64_t defaultReducedCopyVoxels = uint64_t(1) << 28;
uint64_t reducedCopyVoxels();
int reducedCopyFactor(int width, int height, int depth);
// Tests: a smaller bound, so a small scan gets a copy; 0 restores the default.
void setReducedCopyVoxels(uint64_t voxels);

struct ReducedGrid {
    int width = 0;
    int height = 0;
    int depth = 0;
    int factor = 1;
    std::vector<uint16_t> samples;
    // What the ray caster reads: each voxel's value (the load's float of its
    // sample) and its gradient magnitude, the central differences of the
    // values divided by the factor (so per voxel of the full grid, as the
    // transfer function's gradient axis expects), 0 on the border.
    std::vector<float> values;
    std::vector<float> magnitudes;
};

// Voxel (x, y, z) of the copy is the mean of the full grid's samples
// (each cut to 4095, as the load reads them) in [factor x, factor x +
// factor) x ... cut at the grid's end, rounded to the nearest whole
// sample; the copy has ceil(size / factor) voxels along each axis.
// valueOf: the float of each sample (65536 entries, volumeSampleValues).
ReducedGrid reduceSamples(const uint16_t* samples, int width, int height, int depth, int factor,
                          const float* valueOf);

// The same in steps, for a load that reads a mapped scan once, slab by
// slab: sizeReducedGrid sizes the copy (samples 0); reduceSlices averages
// the copy's slices [first, last) from the full grid's samples (on every
// core); finishReducedGrid makes the values and magnitudes once every
// slice is in. reduceSamples is the three over every slice.
ReducedGrid sizeReducedGrid(int width, int height, int depth, int factor);
void reduceSlices(ReducedGrid& grid, const uint16_t* samples, int width, int height, int depth, int first,
                  int last);
void finishReducedGrid(ReducedGrid& grid, const float* valueOf);
