#pragma once
// Resampling a 12-bit grid with non-cubic voxels (0.5 mm pixels and 1.5 mm
// slices, say) to cubic voxels, so the viewer, which draws every voxel as a
// cube, shows the scan in its true proportions. The new voxel edge is the
// smallest spacing of the axes that have more than one voxel; each new
// sample mixes, along each resampled axis, the four stored samples around
// its position by the cubic B-spline (smooth across thick slices, evenly
// smoothed noise; see axisTaps), and takes the stored samples of an axis
// that keeps its spacing unchanged. The first sample of each axis sits on the first stored one and
// no sample lies beyond the last stored one. If the result would not fit the
// .dat limits (65535 per axis, 2^31 - 1 voxels) the edge is enlarged until
// it fits, and the plan says so. GL-free; runs on the worker threads.

#include "volume/DatGrid.h"

struct CubicPlan {
    bool needed = false; // false when the voxels are cubic already
    bool capped = false; // the edge had to be larger than the smallest spacing
    double edge = 1.0;   // the new voxel edge, in the spacing's unit
    int width = 0;
    int height = 0;
    int depth = 0;
};

// Spacings beyond this ratio (or outside 1e-6 to 1e6) are taken as wrong
// headers rather than resampled: a few voxels would become billions.
const double largestSpacingRatio = 100.0;

// True when the spacing of the axes with more than one voxel lies within
// 1e-6 .. 1e6 and within largestSpacingRatio of each other.
bool spacingIsPlausible(int width, int height, int depth, const double spacing[3]);

// Plans the cubic grid for a grid of the given dimensions and spacing
// (x, y, z; each positive and finite; see spacingIsPlausible).
CubicPlan planCubicGrid(int width, int height, int depth, const double spacing[3]);

// The grid resampled as planned, keeping its meta (the axes do not turn).
// Samples are rounded to the nearest level.
DatGrid resampleToCubic(const DatGrid& grid, const double spacing[3], const CubicPlan& plan);

// The same resampling for new rows firstRow .. endRow - 1 (row r is y = r %
// plan.height, z = r / plan.height) into out (plan.width samples a row),
// from the stored samples of a width x height x depth grid (a conversion
// that streams the new grid to a file in parts).
void resampleCubicRows(const uint16_t* stored, int width, int height, int depth, const double spacing[3],
                       const CubicPlan& plan, int64_t firstRow, int64_t endRow, uint16_t* out);
