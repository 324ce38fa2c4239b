#pragma once
// Where a ray sample reads the grid: the cell (or, without trilinear
// interpolation, the nearest voxel) at a float position, and the eight
// trilinear weights of the position in its cell. The reference march and the
// fast march both call these, so the two read the same voxels with the same
// weights, operation for operation; they are forced inline because the march
// calls them for every step.

// The cell [x0, x1] x [y0, y1] x [z0, z1] of the sample at (sx, sy, sz). A
// coordinate on a whole number gives a cell of width 0 there; without
// trilinear interpolation both corners are the nearest voxel.
template <bool Trilinear>
__attribute__((always_inline)) inline void sampleCell(float sx, float sy, float sz, int& x0, int& y0, int& z0,
                                                      int& x1, int& y1, int& z1)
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

// The trilinear weights of (sx, sy, sz) in the cell with lower corner
// (x0, y0, z0), corner order z fastest, then y, then x.
__attribute__((always_inline)) inline void trilinearWeights(float sx, float sy, float sz, int x0, int y0, int z0,
                                                            float* weights)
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
