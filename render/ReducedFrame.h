#pragma once
// Which volume a frame cast while the view moves samples: for a scan too
// large to cast at the live view's rate, a reduced copy of it
// (volume/ReducedCopy), whose grid spans the same box with fewer voxels.
// The request's rays are scaled into the copy's voxel coordinates (the same
// place of the box), and its opacity table corrected for the longer voxels,
// so that the copy shows about what the full grid shows, factor^3 times
// fewer voxels read and about factor times fewer steps. Only for moving
// frames (RayFrame::whileMoving): a frame at rest or a saved picture keeps
// the full grid and the exact rule. GL-free.

#include "render/FrameCast.h"

// The opacity table (transferTableSize entries) for voxels factor times as
// long: 1 - (1 - a)^factor, so that a run of copy voxels is about as opaque
// as the run of full voxels it stands for.
void reducedOpacityTable(const float* opacity, double factor, float* out);

// Points request (rays from the camera, RayFrame::whileMoving) at reduced,
// a grid over the same box as request.frame.volume, and at opacity (made by
// reducedOpacityTable for the copy's mean factor). Leaves the fast-path
// fields unset: the caller prepares them for the copy.
void sampleReducedVolume(FrameRequest& request, const RayVolume& reduced, const float* opacity);

// The copy's mean factor over the three axes (full voxels per copy voxel).
double reducedFactor(const RayVolume& full, const RayVolume& reduced);
