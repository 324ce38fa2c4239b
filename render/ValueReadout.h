#pragma once
// What the status line says about the point under the mouse pointer, free of
// GL so tests can check it: the voxel a slice view shows at a window pixel,
// and the texts for a voxel's value and for an intensity of the editor's plot.
//
// Window pixels are GLUT's mouse coordinates: origin top left, y down, the
// same as the slice quad's (render/SliceGeometry.h). The quad shows the
// texture's whole range on each shown axis, n voxels side by side, so the
// voxel under a pixel is floor(coordinate * n) along each of them (mirrored
// horizontally in the fixed layout, as the quad is), and the slice bar's
// layer on the third.

#include <string>

#include "render/SliceGeometry.h"
#include "volume/ScanMeta.h"

struct VoxelIndex {
    int x, y, z;
};

// The voxel under window pixel (px, py) in slice mode 0..2 (its fixed
// layout) or in the axes layout shows, with slice positions sx, sy, sz
// (1-based layers); false when the pixel is off the quad.
bool sliceVoxelAt(int mode, int width, int height, int depth, int sx, int sy, int sz, int px, int py,
                  VoxelIndex& voxel);
bool sliceVoxelAt(const SliceLayout& layout, int width, int height, int depth, int sx, int sy, int sz, int px,
                  int py, VoxelIndex& voxel);

// The 12-bit value 0..4095 of a normalised intensity (rounded).
int twelveBitValue(float intensity);
// The value in the scan's units for a 12-bit value through the scan's window.
double scanValueOf(const ScanMeta& meta, double twelveBit);

// "Voxel (x, y, z): V" with " (H HU)" for a CT whose window is known.
std::string voxelReadoutText(const VoxelIndex& voxel, float intensity, const ScanMeta& meta);
// "Intensity 0.250: V" with " (H HU)" likewise.
std::string intensityReadoutText(float intensity, const ScanMeta& meta);
