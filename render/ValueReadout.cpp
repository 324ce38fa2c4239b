#include "render/ValueReadout.h"

#include <cmath>
#include <cstdio>

#include "render/SliceGeometry.h"
#include "render/RenderMode.h"

namespace {

// Layer index 0..size-1 of a texture coordinate in [0, 1].
int layerOf(double coordinate, int size)
{
    // A reversed axis can pass exactly 1.0, which floors to size; the clamp brings it back to the
    // last layer.
    int layer = int(std::floor(coordinate * size));
    return layer < 0 ? 0 : (layer >= size ? size - 1 : layer);
}

int clampLayer(int layer, int size)
{
    return layer < 1 ? 0 : (layer > size ? size - 1 : layer - 1);
}

std::string hounsfieldSuffix(const ScanMeta& meta, double twelveBit)
{
    if (!meta.hounsfield || !meta.windowKnown)
        return std::string();
    // Rounded as a whole number, so a value just below 0 shows as 0, not -0.
    char text[48];
    std::snprintf(text, sizeof text, " (%ld HU)", std::lround(scanValueOf(meta, twelveBit)));
    return text;
}

} // namespace

bool sliceVoxelAt(const SliceLayout& layout, int width, int height, int depth, int sx, int sy, int sz, int px,
                  int py, VoxelIndex& voxel)
{
    if (width < 1 || height < 1 || depth < 1)
        return false;
    float halfWidth = 0.0f, halfHeight = 0.0f;
    sliceHalfExtents(layout, width, height, depth, halfWidth, halfHeight);
    // The pixel's centre, as a fraction of the quad from its left and top edges.
    const double across = (px + 0.5 - (sliceQuadCentre - halfWidth)) / (2.0 * halfWidth);
    const double down = (py + 0.5 - (sliceQuadCentre - halfHeight)) / (2.0 * halfHeight);
    // For a cube the quad starts at 19.2, so pixel 19 with its centre at 19.5 is on it and pixel
    // 18 is off.
    if (across < 0.0 || across >= 1.0 || down < 0.0 || down >= 1.0)
        return false;
    const int sizes[3] = {width, height, depth};
    const int slices[3] = {sx, sy, sz};
    int index[3];
    // The axis numbers add up to 3, so the remainder is the sliced axis, provided across and down
    // differ.
    const int sliced = 3 - layout.across - layout.down;
    index[sliced] = clampLayer(slices[sliced], sizes[sliced]);
    index[layout.across] = layerOf(layout.acrossReversed ? 1.0 - across : across, sizes[layout.across]);
    index[layout.down] = layerOf(layout.downReversed ? 1.0 - down : down, sizes[layout.down]);
    voxel = {index[0], index[1], index[2]};
    return true;
}

bool sliceVoxelAt(int mode, int width, int height, int depth, int sx, int sy, int sz, int px, int py,
                  VoxelIndex& voxel)
{
    if (!isSliceMode(mode))
        return false;
    return sliceVoxelAt(fixedSliceLayout(mode), width, height, depth, sx, sy, sz, px, py, voxel);
}

int twelveBitValue(float intensity)
{
    // 0.5 gives 2047.5 and rounds up to 2048. The range is cut while still a double, so a large
    // value cannot overflow the int.
    const double value = std::floor(double(intensity) * 4095.0 + 0.5);
    return value < 0.0 ? 0 : (value > 4095.0 ? 4095 : int(value));
}

double scanValueOf(const ScanMeta& meta, double twelveBit)
{
    // Linear: 0 maps to windowLow and 4095 to windowHigh.
    return meta.windowLow + twelveBit / 4095.0 * (meta.windowHigh - meta.windowLow);
}

std::string voxelReadoutText(const VoxelIndex& voxel, float intensity, const ScanMeta& meta)
{
    const int value = twelveBitValue(intensity);
    char text[96];
    std::snprintf(text, sizeof text, "Voxel (%d, %d, %d): %d", voxel.x, voxel.y, voxel.z, value);
    return text + hounsfieldSuffix(meta, value);
}

std::string intensityReadoutText(float intensity, const ScanMeta& meta)
{
    // The plot's position itself, not rounded to a stored value, for the HU.
    char text[64];
    std::snprintf(text, sizeof text, "Intensity %.3f: %d", intensity, twelveBitValue(intensity));
    return text + hounsfieldSuffix(meta, double(intensity) * 4095.0);
}
