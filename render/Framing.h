#pragma once
// Framing a scan: the part of the volume that the transfer function leaves
// visible, as points of a coarse lattice of its voxels, and the camera zoom
// and translation that make it fill a given share of the picture's side
// from the current rotation. Picking a standard view or a preset frames the
// scan, and so do the key f and the "Frame Scan" button (app/ViewChoice).
// GL-free.

#include <vector>

#include "render/Camera.h"
#include "render/CameraRays.h"
#include "render/RayFrame.h"

// The share of the picture's side that a framed scan fills.
const float framedShare = 0.85f;

// A point in voxel coordinates.
struct VoxelPoint {
    float x, y, z;
};

// The voxels of a lattice over volume (every voxel up to about two million
// of them, else every second, third, ... along each axis) whose value has
// an opacity above 0 in opacityTable (1024 entries), inside box's clip
// ranges (box.size the voxel counts). Where none is, the eight corners of
// the clipped box, so there is always something to frame; none at all when
// the clip ranges leave nothing.
std::vector<VoxelPoint> visibleVoxelPoints(const RayVolume& volume, const float* opacityTable, const RayBox& box);

// camera with its zoom and translation chosen so that points, seen through
// its rotation, fill share of the picture's side (the larger of their width
// and height) and lie in the middle; the zoom held to the zoom control's
// range, where they then fill less (or more). The rotation is kept; no
// points leave camera as it is.
RayCamera framedCamera(const RayCamera& camera, const RayBox& box, const std::vector<VoxelPoint>& points,
                       float share);
