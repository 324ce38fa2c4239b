#pragma once
// Fitting the volume into the largest 3D texture the graphics driver takes
// (GL_MAX_3D_TEXTURE_SIZE per axis, 2048 under Mesa's software renderer).
// The slice views draw from a texture reduced to fit; the ray caster keeps
// sampling the full data. GL-free, so tests can check the reduction.
//
// A reduced axis of n texels spans the same extent as the volume's size
// voxels: texel i covers voxels [i * size / n, (i + 1) * size / n) and holds
// their average, each voxel weighted by the part of it the texel covers. So
// a texture coordinate shows the same place of the volume in the reduced
// texture as in the full one, and a detail narrower than a texel is averaged,
// not skipped.

#include <cstdint>
#include <functional>
#include <vector>

struct TextureExtent {
    int width = 0;
    int height = 0;
    int depth = 0;
};

// The texture size for a volume: an axis longer than limit shrinks to limit,
// the others keep their size; then, while the texture would hold more than
// maxTexels, the longest axis is halved (rounded up).
TextureExtent fitTextureExtent(int width, int height, int depth, int limit, uint64_t maxTexels = UINT64_MAX);

// values (width x height x depth, x fastest) averaged down to extent, which
// is no larger than the volume along any axis.
std::vector<float> reduceVolume(const float* values, int width, int height, int depth, const TextureExtent& extent);

// The same averages, reading the volume one slice at a time through
// readSlice(z, out) (width * height values), so a volume made on demand or
// mapped from its file is read once, in order, and never held whole: for
// grids too large for reduceVolume's intermediate grids. The sums run in
// another order than reduceVolume's, so a texel may differ from it in its
// last bits.
std::vector<float> reduceVolumeBySlices(const std::function<void(int z, float* out)>& readSlice, int width, int height,
                                        int depth, const TextureExtent& extent);

// Layers firstLayer .. lastLayer - 1 of reduceVolumeBySlices' texture, the
// same floats, written one after the other to out (extent.width *
// extent.height each): a texture uploaded a few layers at a time needs no
// copy of the whole.
void reduceLayersBySlices(const std::function<void(int z, float* out)>& readSlice, int width, int height, int depth,
                          const TextureExtent& extent, int firstLayer, int lastLayer, float* out);
