#pragma once
// Geometry of the slice view, free of any GL call so tests can check it: the
// half extents of the slice quad for a volume's size and the 3D texture
// coordinates of its four corners for a render mode and slice positions.
//
// The quad is centred at (384, 384) in the y-down window coordinates of the
// orthographic projection; its longer side spans 2 * 364.8 pixels and it keeps
// the aspect ratio of the voxel grid. In every mode the horizontal axis is
// mirrored (far end on the left) and the vertical axis grows downwards:
//   mode 0 "Slice X": slices x; y runs right-to-left, z downwards.
//   mode 1 "Slice Y": slices y; x runs right-to-left, z downwards.
//   mode 2 "Slice Z": slices z; y runs right-to-left, x downwards.
// A scan that says how its voxel axes lie in the patient is shown the way
// radiologists read slices instead, whatever order its voxels were stored
// in: an axial slice with the patient's left on the right of the screen and
// the front at the top, a coronal one with the left on the right and the
// head at the top, a sagittal one with the front on the left and the head
// at the top (see sliceLayoutFor).

#include "volume/ScanMeta.h"

const float sliceQuadCentre = 384.0f;
const float sliceMaxHalfExtent = 364.8f;  // 0.95 * 384

struct SliceTexCoord {
    float s, t, r;
};

struct SliceQuad {
    float halfWidth;
    float halfHeight;
    // Corners in drawing order: top left, bottom left, bottom right, top right
    // (counter-clockwise on screen with y pointing down, so a front face).
    SliceTexCoord corners[4];
};

// Which voxel axes (0 x, 1 y, 2 z) a slice view shows across and down, and
// which way each runs: a reversed axis has its far end on the left (across)
// or at the top (down). The third axis is the sliced one.
struct SliceLayout {
    int across;
    bool acrossReversed;
    int down;
    bool downReversed;
};

// The fixed layout of mode 0..2 listed above.
SliceLayout fixedSliceLayout(int mode);

// The layout mode 0..2 shows a scan in: the fixed one, or for an oriented
// scan the radiological one for the anatomical plane nearest the slice
// (the plane across the patient axis that the sliced voxel axis follows
// most closely); each shown voxel axis takes the screen direction its
// patient direction is nearest to.
SliceLayout sliceLayoutFor(int mode, const ScanMeta& meta);

// Texture coordinate of layer (1 .. size) of an axis: (layer - 1) / (size - 1),
// computed in double. An axis of size 1 has no range to spread over and
// samples its only layer at 0.5.
float sliceLayerCoordinate(int layer, int size);

// Half extents of the quad for the axes that mode shows (mode 0..2) or that
// layout shows.
void sliceHalfExtents(int mode, int width, int height, int depth, float& halfWidth, float& halfHeight);
void sliceHalfExtents(const SliceLayout& layout, int width, int height, int depth, float& halfWidth,
                      float& halfHeight);

// The quad for mode 0..2 with slice positions sx, sy, sz (1-based layers).
// storage* are the allocated texture sizes: where the storage was enlarged to
// powers of two, every coordinate is scaled by size / storage so the quad
// covers only the uploaded region.
SliceQuad computeSliceQuad(int mode, int width, int height, int depth, int sx, int sy, int sz,
                           int storageWidth, int storageHeight, int storageDepth);
// The same for the axes layout shows.
SliceQuad computeSliceQuad(const SliceLayout& layout, int width, int height, int depth, int sx, int sy, int sz,
                           int storageWidth, int storageHeight, int storageDepth);
