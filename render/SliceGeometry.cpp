#include "render/SliceGeometry.h"

#include <cmath>

#include "render/RenderMode.h"
float sliceLayerCoordinate(int layer, int size)
{
    if (size <= 1)
        return 0.5f;
    return float(double(layer - 1) / double(size - 1));
}

SliceLayout fixedSliceLayout(int mode)
{
    if (mode == renderModeSliceY)
        return {0, true, 2, false};
    if (mode == renderModeSliceZ)
        return {1, true, 0, false};
    return {1, true, 2, false};
}

SliceLayout sliceLayoutFor(int mode, const ScanMeta& meta)
{
    if (!meta.oriented || !isSliceMode(mode))
        return fixedSliceLayout(mode);
    // The patient axis (0 left, 1 back, 2 head) the sliced voxel axis (the
    // mode's number: x, y, z) follows.
    const double* normal = meta.axes[mode];
    int plane = 0;
    for (int i = 1; i < 3; ++i)
        if (std::fabs(normal[i]) > std::fabs(normal[plane]))
            plane = i;
    // Patient directions towards the screen's right and down: axial slices
    // (across the head axis) left to the right and back downwards; coronal
    // ones left to the right and feet downwards; sagittal ones back to the
    // right and feet downwards.
    static const double rightward[3][3] = {{0, 1, 0}, {1, 0, 0}, {1, 0, 0}};
    static const double downward[3][3] = {{0, 0, -1}, {0, 0, -1}, {0, 1, 0}};
    const int first = mode == renderModeSliceX ? 1 : 0;
    const int second = mode == renderModeSliceZ ? 1 : 2;
    auto along = [&](int axis, const double* direction) {
        const double* a = meta.axes[axis];
        return a[0] * direction[0] + a[1] * direction[1] + a[2] * direction[2];
    };
    SliceLayout layout;
    const bool firstAcross =
        std::fabs(along(first, rightward[plane])) >= std::fabs(along(second, rightward[plane]));
    layout.across = firstAcross ? first : second;
    layout.down = firstAcross ? second : first;
    layout.acrossReversed = along(layout.across, rightward[plane]) < 0.0;
    layout.downReversed = along(layout.down, downward[plane]) < 0.0;
    return layout;
}

static int axisSize(int axis, int width, int height, int depth)
{
    return axis == 0 ? width : (axis == 1 ? height : depth);
}

void sliceHalfExtents(const SliceLayout& layout, int width, int height, int depth, float& halfWidth,
                      float& halfHeight)
{
    // A: size of the axis shown horizontally, B: of the one shown vertically.
    const int a = axisSize(layout.across, width, height, depth);
    const int b = axisSize(layout.down, width, height, depth);
    if (a < b) {
        halfWidth = float(double(sliceMaxHalfExtent) * a / b);
        halfHeight = sliceMaxHalfExtent;
    } else {
        halfWidth = sliceMaxHalfExtent;
        halfHeight = float(double(sliceMaxHalfExtent) * b / a);
    }
}

void sliceHalfExtents(int mode, int width, int height, int depth, float& halfWidth, float& halfHeight)
{
    sliceHalfExtents(fixedSliceLayout(mode), width, height, depth, halfWidth, halfHeight);
}

static float regionScale(int size, int storage)
{
    if (storage <= 0 || storage == size)
        return 1.0f;
    return float(double(size) / double(storage));
}

SliceQuad computeSliceQuad(const SliceLayout& layout, int width, int height, int depth, int sx, int sy, int sz,
                           int storageWidth, int storageHeight, int storageDepth)
{
    SliceQuad quad;
    sliceHalfExtents(layout, width, height, depth, quad.halfWidth, quad.halfHeight);

    // The far end of each axis within the uploaded region, and the slice's
    // coordinate on each.
    const float end[3] = {regionScale(width, storageWidth), regionScale(height, storageHeight),
                          regionScale(depth, storageDepth)};
    const float layer[3] = {sliceLayerCoordinate(sx, width) * end[0], sliceLayerCoordinate(sy, height) * end[1],
                            sliceLayerCoordinate(sz, depth) * end[2]};
    const int sliced = 3 - layout.across - layout.down;
    const float left = layout.acrossReversed ? end[layout.across] : 0.0f;
    const float right = layout.acrossReversed ? 0.0f : end[layout.across];
    const float top = layout.downReversed ? end[layout.down] : 0.0f;
    const float bottom = layout.downReversed ? 0.0f : end[layout.down];
    // Top left, bottom left, bottom right, top right.
    const float acrossAt[4] = {left, left, right, right};
    const float downAt[4] = {top, bottom, bottom, top};
    for (int i = 0; i < 4; ++i) {
        float c[3];
        c[sliced] = layer[sliced];
        c[layout.across] = acrossAt[i];
        c[layout.down] = downAt[i];
        quad.corners[i] = {c[0], c[1], c[2]};
    }
    return quad;
}

SliceQuad computeSliceQuad(int mode, int width, int height, int depth, int sx, int sy, int sz,
                           int storageWidth, int storageHeight, int storageDepth)
{
    return computeSliceQuad(fixedSliceLayout(mode), width, height, depth, sx, sy, sz, storageWidth, storageHeight,
                            storageDepth);
}
