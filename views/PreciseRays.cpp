/*
 * Computes one camera ray per window pixel and keeps the points where it enters and leaves the
 * clipped box.
 */
#include "views/PreciseRays.h"

#include "state/AppState.h"
#include "state/CurrentFrameInputs.h"

const PreciseRayBuffers& currentPreciseRays()
{
    return preciseRaysFor(currentFrameInputs());
}

const PreciseRayBuffers& preciseRaysFor(const FrameInputs& inputs)
{
    // Shared by all calls: refilling it for another view overwrites the points a running cast
    // still reads through its request's pointers.
    static PreciseRayBuffers buffers;
    const size_t pixels = size_t(windowSize) * size_t(windowSize);
    buffers.entryPoints.resize(pixels * 3);
    buffers.exitPoints.resize(pixels * 3);
    buffers.coverage.resize(pixels);
    const ViewRays rays = makeViewRays(inputs.camera, inputs.box, windowSize, windowSize);
    fillRayPointBuffers(rays, buffers.entryPoints.data(), buffers.exitPoints.data(), buffers.coverage.data());
    return buffers;
}
