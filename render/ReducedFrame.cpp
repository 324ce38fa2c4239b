/*
 * Redirects a frame request from the full grid to a smaller copy, with an opacity table corrected
 * for the mean voxel ratio, by rewriting the request in place.
 */
#include "render/ReducedFrame.h"

#include <cmath>

#include "transfer/TableSize.h"

void reducedOpacityTable(const float* opacity, double factor, float* out)
{
    for (int k = 0; k < transferTableSize; ++k) {
        // Above 1 the base 1 - a would turn negative and pow with a fractional factor would give
        // NaN; with factor 2, opacity 0.5 becomes 0.75.
        const double a = opacity[k] < 0.0f ? 0.0 : opacity[k] > 1.0f ? 1.0 : double(opacity[k]);
        out[k] = float(1.0 - std::pow(1.0 - a, factor));
    }
}

double reducedFactor(const RayVolume& full, const RayVolume& reduced)
{
    // The geometric mean of the axis ratios: halving every axis gives cbrt(2 * 2 * 2) = 2.
    return std::cbrt(double(full.width) / reduced.width * double(full.height) / reduced.height * double(full.depth) /
                     reduced.depth);
}

void sampleReducedVolume(FrameRequest& request, const RayVolume& reduced, const float* opacity)
{
    const RayVolume full = request.frame.volume;
    const int fullSize[3] = {full.width, full.height, full.depth};
    const int reducedSize[3] = {reduced.width, reduced.height, reduced.depth};
    // Copy coordinate c' = c * m / n keeps the place in the box (c / n).
    for (int axis = 0; axis < 3; ++axis) {
        const double ratio = double(reducedSize[axis]) / double(fullSize[axis]);
        // Scale and offset both take the ratio, because the whole mapped coordinate shrinks.
        request.viewRays.toVoxelScale[axis] *= ratio;
        request.viewRays.toVoxelOffset[axis] *= ratio;
        request.box.size[axis] = reducedSize[axis];
    }
    request.frame.volume = reduced;
    request.frame.scaleX = float(reduced.width / 255.0);
    request.frame.scaleY = float(reduced.height / 255.0);
    request.frame.scaleZ = float(reduced.depth / 255.0);
    request.frame.tables.opacity = opacity;
    // Flags made for the full grid's bricks would not match positions in the copy.
    request.frame.emptyBricks = nullptr;
    request.frame.bricksX = request.frame.bricksY = request.frame.bricksZ = 0;
}
