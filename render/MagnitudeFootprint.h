#pragma once
// What a tile of rays will read of gradient magnitudes made on demand
// (volume/VoxelCache), made on the casting thread before the rays run: the
// chunks under each ray's segment, walked a voxel at a time, in index order
// or in bricks as the frame reads them. A ray that then meets a chunk
// missing after all (a step between two of the walk's, a chunk dropped
// since) takes the usual fault; only when chunks are made changes, never
// their bytes. GL-free.

#include "render/RaySegment.h"

// Makes present, on this thread, the chunks of frame.volume's magnitudes
// that the count segments cross (at most about a quarter of the cache's
// budget, the first rays' first), where frame.volume.magnitudesOnDemand.
void makeTileMagnitudesPresent(const RayFrame& frame, const RaySegment* segments, int count);
