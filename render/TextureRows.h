#pragma once
// The inner sums of the slice texture's averages (render/TextureFit): each
// texel of a row of the reduced texture from the voxels of its row that it
// covers, many texels at a time (Highway, the best instruction set chosen
// at run time), each by the same double operations in the same order as a
// texel-by-texel loop. GL-free.

#include <cstdint>

// reduced[i] = 0.0 + weights[i] * row[voxels[i]] + weights[n + i] *
// row[voxels[n + i]] + ... over `shares` terms, added left to right, for
// i = 0 .. n - 1: the tables hold share s of texel i at s * n + i (a texel
// with fewer shares is padded with weight 0.0, which adds nothing to a sum
// of values that are never negative).
void reduceRowByShares(const float* row, const int32_t* voxels, const double* weights, int shares, int n,
                       double* reduced);
