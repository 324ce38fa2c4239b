#include "render/SliceGeometry.h"

float sliceLayerCoordinate(int layer, int size)
{
    if (size <= 1)
        return 0.5f;
    return float(double(layer - 1) / double(size - 1));
}

void sliceHalfExtents(int mode, int width, int height, int depth, float& halfWidth, float& halfHeight)
{
    // A: size of the axis shown horizontally, B: of the one shown vertically.
    int a = height;
    int b = depth;
    if (mode == 1) {
        a = width;
        b = depth;
    } else if (mode == 2) {
        a = height;
        b = width;
    }
    if (a < b) {
        halfWidth = float(double(sliceMaxHalfExtent) * a / b);
        halfHeight = sliceMaxHalfExtent;
    } else {
        halfWidth = sliceMaxHalfExtent;
        halfHeight = float(double(sliceMaxHalfExtent) * b / a);
    }
}

static float regionScale(int size, int storage)
{
    if (storage <= 0 || storage == size)
        return 1.0f;
    return float(double(size) / double(storage));
}

SliceQuad computeSliceQuad(int mode, int width, int height, int depth, int sx, int sy, int sz,
                           int storageWidth, int storageHeight, int storageDepth)
{
    SliceQuad quad;
    sliceHalfExtents(mode, width, height, depth, quad.halfWidth, quad.halfHeight);

    // The far end of each axis within the uploaded region.
    const float sEnd = regionScale(width, storageWidth);
    const float tEnd = regionScale(height, storageHeight);
    const float rEnd = regionScale(depth, storageDepth);
    const float s = sliceLayerCoordinate(sx, width) * sEnd;
    const float t = sliceLayerCoordinate(sy, height) * tEnd;
    const float r = sliceLayerCoordinate(sz, depth) * rEnd;

    if (mode == 1) {
        // x horizontal (s from end to 0), z vertical (r from 0 to end).
        quad.corners[0] = {sEnd, t, 0.0f};
        quad.corners[1] = {sEnd, t, rEnd};
        quad.corners[2] = {0.0f, t, rEnd};
        quad.corners[3] = {0.0f, t, 0.0f};
    } else if (mode == 2) {
        // y horizontal (t from end to 0), x vertical (s from 0 to end).
        quad.corners[0] = {0.0f, tEnd, r};
        quad.corners[1] = {sEnd, tEnd, r};
        quad.corners[2] = {sEnd, 0.0f, r};
        quad.corners[3] = {0.0f, 0.0f, r};
    } else {
        // y horizontal (t from end to 0), z vertical (r from 0 to end).
        quad.corners[0] = {s, tEnd, 0.0f};
        quad.corners[1] = {s, tEnd, rEnd};
        quad.corners[2] = {s, 0.0f, rEnd};
        quad.corners[3] = {s, 0.0f, 0.0f};
    }
    return quad;
}
