#pragma once
// The rays of the volume modes' camera computed on the CPU: for a pixel,
// where its ray enters and leaves the clipped volume box, in voxel
// coordinates and full float precision. This is the same camera
// (render/Camera: its model-view and field of view), clipping and
// projection as the two box passes of the ray caster, and the box whose
// longest axis spans -1 to 1, clipped per axis.
// The box passes deliver the same points as colour bytes, so every position
// lands on one of 256 planes per axis; these spans are exact up to float
// rounding, and GL-free so that the tests and measuring tools can use them.
//
// Conventions shared with the box passes:
// - Pixel (x, y) has column x from the left and row y from the bottom; its
//   ray runs through the pixel centre (x + 0.5, y + 0.5).
// - Voxel coordinate c along an axis of n voxels is the normalised position
//   c / n; the box colours encode it as the byte round(255 * c / n).
// - A clip range with its minimum above its maximum turns its axis inside
//   out: with one or three such axes no ray hits (the entry pass draws
//   nothing), with two the box between the clip values is hit normally.
// - The camera rotation is applied as a general 4 x 4 matrix (the settings
//   may hold any 16 numbers); a matrix without an inverse hits nothing.
// - Parts of the ray nearer than the near plane (0.1) or beyond the far
//   plane (1000) are cut off, as the rasteriser clips them.

#include <cstdint>

#include "render/Camera.h"

// The volume's voxel counts and the clip ranges (fractions 0 to 1) per axis x, y, z.
struct RayBox {
    int size[3] = {1, 1, 1};
    float clipMin[3] = {0.0f, 0.0f, 0.0f};
    float clipMax[3] = {1.0f, 1.0f, 1.0f};
};

// The clipped box in the box's frame (its longest axis spans -1 to 1): per
// axis the face at the clip minimum and the face at the clip maximum. On an
// inside-out axis (minimum above maximum) the first lies above the second.
// The box passes draw these faces and the camera rays clip to them.
struct ClippedBoxFaces {
    float minFace[3];
    float maxFace[3];
};
ClippedBoxFaces clippedBoxFaces(const RayBox& box);

// A ray's entry and exit point in voxel coordinates (x, y, z).
struct RaySpan {
    float entry[3];
    float exit[3];
};

// Everything a frame's rays share, computed once per frame by makeViewRays.
struct ViewRays {
    int imageWidth = 0;
    int imageHeight = 0;
    // False when no ray can hit (an odd number of inside-out axes, a
    // singular camera matrix): every pixel is background.
    bool hittable = false;
    // The eye and the ray direction of pixel (x, y), eyeDirection +
    // (x + 0.5) * perColumn + (y + 0.5) * perRow, all in the box's frame.
    // The ray parameter t is the distance along the view axis in eye units.
    double eye[3] = {0, 0, 0};
    double eyeDirection[3] = {0, 0, 0};
    double perColumn[3] = {0, 0, 0};
    double perRow[3] = {0, 0, 0};
    // The clipped box in the box's frame, low <= high per axis.
    double low[3] = {0, 0, 0};
    double high[3] = {0, 0, 0};
    // Voxel coordinate = boxCoordinate * toVoxelScale + toVoxelOffset.
    double toVoxelScale[3] = {0, 0, 0};
    double toVoxelOffset[3] = {0, 0, 0};
};

ViewRays makeViewRays(const RayCamera& camera, const RayBox& box, int imageWidth, int imageHeight);

// The span of pixel (x, y)'s ray; false (span untouched) where the ray
// misses the box, the pixels the entry pass leaves at alpha 0.
bool pixelRaySpan(const ViewRays& rays, int x, int y, RaySpan& span);

// The colour bytes the box passes read back for a span: R, G, B, A = 255 of
// the entry and R, G, B of the exit. Used to replay the default path without
// a window (tools, tests).
void boxColoursOfSpan(const RaySpan& span, const RayBox& box, unsigned char* entry, unsigned char* exit);

// The precise path's buffers for a whole image (layout of render/ImageLoop.h):
// 3 floats per pixel of entry and of exit points, one coverage byte (1 hit,
// 0 background, whose points are set to 0). Rows are shared among the
// worker threads (render/ThreadPool.h).
void fillRayPointBuffers(const ViewRays& rays, float* entryPoints, float* exitPoints, unsigned char* coverage);

// The read-back buffers (layout of render/ImageLoop.h) for a whole image as
// the box passes would produce them: background pixels get all zero bytes.
// Rows are shared among the worker threads.
void fillBoxColourBuffers(const ViewRays& rays, const RayBox& box, unsigned char* entryBuffer,
                          unsigned char* exitBuffer);
