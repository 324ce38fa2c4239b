#pragma once
// The two runs of arithmetic every float of a volume is made by, from its
// 16-bit samples: a sample's value, and the gradient magnitude of a voxel
// from the central differences of its neighbours' values. The load's
// passes, the floats made on demand (volume/VoxelCache) in index order and
// in bricks, and the slice texture all make their floats here, many voxels
// per instruction (compiled for several instruction sets through Highway,
// the best one chosen at run time), each voxel by the same IEEE operations
// in the same order, so every float is bit for bit the one a voxel-by-voxel
// loop gives on any machine. GL-free.

#include <cstddef>
#include <cstdint>

// out[i] = the value of samples[i]: float(min(s, 4095)) / 4095.0f, which is
// the float of min(s, 4095) / 4095.0 in double for every sample (a test
// compares all 65536 with the load's table).
void sampleFloatsOf(const uint16_t* samples, size_t count, float* out);

// out[k] = sqrt(gx * gx + gy * gy + gz * gz) for k = 0 .. count - 1, with
// gx = (v[k - 1] - v[k + 1]) / 2, gy = (below[k] - above[k]) / 2 and
// gz = (front[k] - back[k]) / 2: the gradient magnitudes of a run of
// voxels along x whose values are v (v[-1] and v[count] are read) and
// whose neighbours' values along y and z are the four other rows.
void centralDifferenceMagnitudes(const float* v, const float* below, const float* above, const float* front,
                                 const float* back, size_t count, float* out);

// Counts of the 128 histogram bins in four parts, so that a run of one bin
// (air) does not wait on one counter every voxel; a caller keeps one for a
// whole pass of its thread and adds the parts up at the end.
struct BinCounts {
    int64_t part[4][128] = {};
    int64_t total(int bin) const { return part[0][bin] + part[1][bin] + part[2][bin] + part[3][bin]; }
};

// Counts the histogram bin of each magnitude: floor(q * 128), the last bin
// for q >= 1 (magnitudes are never negative), as the load bins them.
void countMagnitudeBins(const float* magnitudes, size_t count, BinCounts& counts);
