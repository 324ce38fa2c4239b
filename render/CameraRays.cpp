/*
 * Computes, for each pixel, where its camera ray enters and leaves the clipped volume box, without
 * using GL. makeViewRays does the work shared by a whole image: it places the box, carries the eye
 * into the box's frame by the inverse model-view, and stores ray directions as a base plus a step
 * per column and row. pixelRaySpan then intersects one pixel's ray with the box and gives the two
 * points in voxel units. The two fill functions run it over the image in parallel, writing either
 * float points with a coverage mask or box colours as bytes.
 */
#include "render/CameraRays.h"

#include <algorithm>
#include <cmath>

#include "base/ThreadPool.h"

namespace {

const double pi = 3.14159265358979323846;
const double nearPlane = cameraNearPlane;
const double farPlane = cameraFarPlane;

// Inverse of a column-major 4 x 4 matrix by cofactors; false when singular.
bool invert(const double* m, double* inverse)
{
    // The cofactors go into a local array, so the caller's matrix stays untouched when the
    // function returns false.
    double inv[16];
    inv[0] = m[5] * m[10] * m[15] - m[5] * m[11] * m[14] - m[9] * m[6] * m[15] + m[9] * m[7] * m[14] +
             m[13] * m[6] * m[11] - m[13] * m[7] * m[10];
    inv[4] = -m[4] * m[10] * m[15] + m[4] * m[11] * m[14] + m[8] * m[6] * m[15] - m[8] * m[7] * m[14] -
             m[12] * m[6] * m[11] + m[12] * m[7] * m[10];
    inv[8] = m[4] * m[9] * m[15] - m[4] * m[11] * m[13] - m[8] * m[5] * m[15] + m[8] * m[7] * m[13] +
             m[12] * m[5] * m[11] - m[12] * m[7] * m[9];
    inv[12] = -m[4] * m[9] * m[14] + m[4] * m[10] * m[13] + m[8] * m[5] * m[14] - m[8] * m[6] * m[13] -
              m[12] * m[5] * m[10] + m[12] * m[6] * m[9];
    inv[1] = -m[1] * m[10] * m[15] + m[1] * m[11] * m[14] + m[9] * m[2] * m[15] - m[9] * m[3] * m[14] -
             m[13] * m[2] * m[11] + m[13] * m[3] * m[10];
    inv[5] = m[0] * m[10] * m[15] - m[0] * m[11] * m[14] - m[8] * m[2] * m[15] + m[8] * m[3] * m[14] +
             m[12] * m[2] * m[11] - m[12] * m[3] * m[10];
    inv[9] = -m[0] * m[9] * m[15] + m[0] * m[11] * m[13] + m[8] * m[1] * m[15] - m[8] * m[3] * m[13] -
             m[12] * m[1] * m[11] + m[12] * m[3] * m[9];
    inv[13] = m[0] * m[9] * m[14] - m[0] * m[10] * m[13] - m[8] * m[1] * m[14] + m[8] * m[2] * m[13] +
              m[12] * m[1] * m[10] - m[12] * m[2] * m[9];
    inv[2] = m[1] * m[6] * m[15] - m[1] * m[7] * m[14] - m[5] * m[2] * m[15] + m[5] * m[3] * m[14] +
             m[13] * m[2] * m[7] - m[13] * m[3] * m[6];
    inv[6] = -m[0] * m[6] * m[15] + m[0] * m[7] * m[14] + m[4] * m[2] * m[15] - m[4] * m[3] * m[14] -
             m[12] * m[2] * m[7] + m[12] * m[3] * m[6];
    inv[10] = m[0] * m[5] * m[15] - m[0] * m[7] * m[13] - m[4] * m[1] * m[15] + m[4] * m[3] * m[13] +
              m[12] * m[1] * m[7] - m[12] * m[3] * m[5];
    inv[14] = -m[0] * m[5] * m[14] + m[0] * m[6] * m[13] + m[4] * m[1] * m[14] - m[4] * m[2] * m[13] -
              m[12] * m[1] * m[6] + m[12] * m[2] * m[5];
    inv[3] = -m[1] * m[6] * m[11] + m[1] * m[7] * m[10] + m[5] * m[2] * m[11] - m[5] * m[3] * m[10] -
             m[9] * m[2] * m[7] + m[9] * m[3] * m[6];
    inv[7] = m[0] * m[6] * m[11] - m[0] * m[7] * m[10] - m[4] * m[2] * m[11] + m[4] * m[3] * m[10] +
             m[8] * m[2] * m[7] - m[8] * m[3] * m[6];
    inv[11] = -m[0] * m[5] * m[11] + m[0] * m[7] * m[9] + m[4] * m[1] * m[11] - m[4] * m[3] * m[9] -
              m[8] * m[1] * m[7] + m[8] * m[3] * m[5];
    inv[15] = m[0] * m[5] * m[10] - m[0] * m[6] * m[9] - m[4] * m[1] * m[10] + m[4] * m[2] * m[9] +
              m[8] * m[1] * m[6] - m[8] * m[2] * m[5];
    // The first column of m times the first row of the cofactor matrix gives the determinant,
    // which reuses four terms already computed.
    const double det = m[0] * inv[0] + m[1] * inv[4] + m[2] * inv[8] + m[3] * inv[12];
    if (det == 0.0 || !std::isfinite(det))
        return false;
    for (int i = 0; i < 16; ++i)
        inverse[i] = inv[i] / det;
    return true;
}

// The linear part (upper 3 x 3) of a column-major matrix applied to v.
void applyLinear(const double* m, const double* v, double* out)
{
    // The translation column is left out because v is a direction: moving the camera must not bend
    // its rays.
    for (int r = 0; r < 3; ++r)
        out[r] = m[r] * v[0] + m[4 + r] * v[1] + m[8 + r] * v[2];
}

unsigned char colourByte(double voxel, int size)
{
    // Rounds to nearest, halves away from zero: voxel 64 of 128 gives 127.5 and so 128. The clamp
    // comes before the narrowing cast, which would otherwise wrap 256 to 0.
    const long b = std::lround(voxel / double(size) * 255.0);
    return (unsigned char)std::min(255L, std::max(0L, b));
}

} // namespace

// The longest side spans -1 to 1 and the others shrink in proportion. Clip values are fractions of
// a side: on the longest one, clipMin 0.25 puts the low face at -0.5 and clipMax 0.75 puts the
// high face at 0.5. Clip values that cross give a low face above the high one, which is returned
// as it is.
ClippedBoxFaces clippedBoxFaces(const RayBox& box)
{
    ClippedBoxFaces faces;
    const float maxDim = float(std::max(box.size[0], std::max(box.size[1], box.size[2])));
    for (int a = 0; a < 3; ++a) {
        const float n = float(box.size[a]);
        faces.minFace[a] = -(n / maxDim) * (1.0f - 2.0f * box.clipMin[a]);
        faces.maxFace[a] = (n / maxDim) * (1.0f - 2.0f * (1.0f - box.clipMax[a]));
    }
    return faces;
}

ViewRays makeViewRays(const RayCamera& camera, const RayBox& box, int imageWidth, int imageHeight)
{
    ViewRays rays;
    rays.imageWidth = imageWidth;
    rays.imageHeight = imageHeight;

    // The box exactly as the box passes draw it, in float.
    const ClippedBoxFaces faces = clippedBoxFaces(box);
    const float maxDim = float(std::max(box.size[0], std::max(box.size[1], box.size[2])));
    int insideOut = 0;
    for (int a = 0; a < 3; ++a) {
        const float n = float(box.size[a]);
        const float low = faces.minFace[a];
        const float high = faces.maxFace[a];
        // Crossed clip values, such as clipMin 0.75 with clipMax 0.25, mirror the box along that
        // axis and so reverse the winding of its faces. A second mirrored axis reverses it back,
        // which is why the test below looks at whether the count is odd.
        insideOut += low > high;
        rays.low[a] = std::min(low, high);
        rays.high[a] = std::max(low, high);
        // The colours are the normalised positions: box coordinate
        // -n / maxDim is voxel 0 and +n / maxDim is voxel n.
        rays.toVoxelScale[a] = double(maxDim) / 2.0;
        // With a side of 128 and a longest side of 256, the scale is 128 and the offset 64, so
        // coordinate -0.5 maps to voxel 0 and 0.5 to voxel 128.
        rays.toVoxelOffset[a] = double(n) / 2.0;
    }

    // The camera's model-view (translate by (tx, ty, -5), then the
    // rotation); its inverse takes the eye and the view rays into the box's
    // frame. Only the affine part is used: the rotation control writes
    // rotations, whose last row is (0, 0, 0, 1).
    float cameraMatrix[16];
    cameraModelViewMatrix(camera, cameraMatrix);
    double modelView[16];
    for (int i = 0; i < 16; ++i)
        modelView[i] = cameraMatrix[i];
    double inverse[16];
    // The size test must come before the divisions by imageWidth and imageHeight below. Returning
    // here skips setting hittable, which pixelRaySpan checks before it uses any ray.
    if (!invert(modelView, inverse) || insideOut % 2 != 0 || imageWidth <= 0 || imageHeight <= 0)
        return rays;
    rays.hittable = true;
    // The eye is the origin of view space, so its place in the box's frame is the inverse's
    // translation column. With no rotation or translation that is (0, 0, 5).
    for (int r = 0; r < 3; ++r)
        rays.eye[r] = inverse[12 + r];

    // The camera's perspective, aspect 1: a pixel centre at normalised
    // device coordinate (u, v) looks along (u * tan(fovy / 2),
    // v * tan(fovy / 2), -1).
    const double tanHalf = std::tan(cameraFieldOfView(camera.zoom) * pi / 360.0);
    // This is the direction at the image's lower left corner, (u, v) = (-1, -1); row 0 is
    // therefore the bottom row. The z component stays -1 and is not normalised, so a ray's
    // parameter t equals its depth along the view axis and can be compared directly with the clip
    // planes. Normalising the directions would break that.
    const double base[3] = {-tanHalf, -tanHalf, -1.0};
    const double column[3] = {2.0 * tanHalf / imageWidth, 0.0, 0.0};
    const double row[3] = {0.0, 2.0 * tanHalf / imageHeight, 0.0};
    applyLinear(inverse, base, rays.eyeDirection);
    applyLinear(inverse, column, rays.perColumn);
    applyLinear(inverse, row, rays.perRow);
    return rays;
}

// Returns false for a miss and then leaves span unwritten, so callers must test the result before
// reading it.
bool pixelRaySpan(const ViewRays& rays, int x, int y, RaySpan& span)
{
    if (!rays.hittable)
        return false;
    // The half moves the sample to the pixel's centre: in an image 4 wide, column 0 lies at u =
    // -0.75, not at the edge -1.
    const double cx = x + 0.5, cy = y + 0.5;
    double direction[3];
    for (int a = 0; a < 3; ++a)
        direction[a] = rays.eyeDirection[a] + cx * rays.perColumn[a] + cy * rays.perRow[a];

    // Slab test: the ray's parameter range inside every axis' slab and
    // between the clip planes.
    double tNear = nearPlane, tFar = farPlane;
    for (int a = 0; a < 3; ++a) {
        // A ray parallel to a slab never crosses its faces, and dividing by zero could give 0 / 0.
        // It misses if the eye lies outside the slab; otherwise this axis sets no limit.
        if (direction[a] == 0.0) {
            if (rays.eye[a] < rays.low[a] || rays.eye[a] > rays.high[a])
                return false;
            continue;
        }
        double t0 = (rays.low[a] - rays.eye[a]) / direction[a];
        double t1 = (rays.high[a] - rays.eye[a]) / direction[a];
        // A ray running towards negative coordinates meets the high face first. From z = 5 with
        // direction -1 and faces at -1 and 1, t0 is 6 and t1 is 4, so they are swapped.
        if (t0 > t1)
            std::swap(t0, t1);
        tNear = std::max(tNear, t0);
        tFar = std::min(tFar, t1);
    }
    // Equality counts as a miss, so a ray that only touches an edge or corner gives no span of
    // zero length. A box wholly behind the eye fails too, since tNear starts at the near plane.
    if (!(tNear < tFar))
        return false;

    for (int a = 0; a < 3; ++a) {
        // Rounding must not carry a point past the box's faces.
        const double lowVoxel = rays.low[a] * rays.toVoxelScale[a] + rays.toVoxelOffset[a];
        const double highVoxel = rays.high[a] * rays.toVoxelScale[a] + rays.toVoxelOffset[a];
        // The entry need not lie on a face: when the eye is inside the box, tNear is still the
        // near plane's 0.1 and the ray starts there.
        const double in = (rays.eye[a] + tNear * direction[a]) * rays.toVoxelScale[a] + rays.toVoxelOffset[a];
        const double out = (rays.eye[a] + tFar * direction[a]) * rays.toVoxelScale[a] + rays.toVoxelOffset[a];
        span.entry[a] = float(std::min(highVoxel, std::max(lowVoxel, in)));
        span.exit[a] = float(std::min(highVoxel, std::max(lowVoxel, out)));
    }
    return true;
}

void fillRayPointBuffers(const ViewRays& rays, float* entryPoints, float* exitPoints, unsigned char* coverage)
{
    const int width = rays.imageWidth;
    // Each pixel writes its own elements of the buffers, so the row ranges need no lock between
    // them.
    parallelFor(0, rays.imageHeight, 8, [&](int64_t firstRow, int64_t endRow) {
        for (int y = int(firstRow); y < int(endRow); ++y)
            for (int x = 0; x < width; ++x) {
                const size_t pixel = size_t(y) * size_t(width) + size_t(x);
                RaySpan span;
                const bool hit = pixelRaySpan(rays, x, y, span);
                // The mask is what tells a miss from a hit, because the zeros stored for a miss
                // are also a valid voxel position, the box's corner.
                coverage[pixel] = hit ? 1 : 0;
                for (int a = 0; a < 3; ++a) {
                    entryPoints[pixel * 3 + a] = hit ? span.entry[a] : 0.0f;
                    exitPoints[pixel * 3 + a] = hit ? span.exit[a] : 0.0f;
                }
            }
    });
}

// Writes four bytes to entry but three to exit, matching the strides in fillBoxColourBuffers. The
// entry's alpha of 255 marks a hit.
void boxColoursOfSpan(const RaySpan& span, const RayBox& box, unsigned char* entry, unsigned char* exit)
{
    for (int a = 0; a < 3; ++a) {
        entry[a] = colourByte(span.entry[a], box.size[a]);
        exit[a] = colourByte(span.exit[a], box.size[a]);
    }
    entry[3] = 255;
}

void fillBoxColourBuffers(const ViewRays& rays, const RayBox& box, unsigned char* entryBuffer,
                          unsigned char* exitBuffer)
{
    const int width = rays.imageWidth;
    parallelFor(0, rays.imageHeight, 8, [&](int64_t firstRow, int64_t endRow) {
        for (int y = int(firstRow); y < int(endRow); ++y)
            for (int x = 0; x < width; ++x) {
                const size_t pixel = size_t(y) * size_t(width) + size_t(x);
                unsigned char* entry = entryBuffer + pixel * 4;
                unsigned char* exit = exitBuffer + pixel * 3;
                RaySpan span;
                if (pixelRaySpan(rays, x, y, span)) {
                    boxColoursOfSpan(span, box, entry, exit);
                } else {
                    // Alpha 0 marks the miss; black alone would not, since it is also the colour
                    // of voxel (0, 0, 0).
                    entry[0] = entry[1] = entry[2] = entry[3] = 0;
                    exit[0] = exit[1] = exit[2] = 0;
                }
            }
    });
}
