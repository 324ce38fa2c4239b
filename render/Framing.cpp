#include "render/Framing.h"

#include <algorithm>
#include <cmath>

#include "render/Shading.h"

std::vector<VoxelPoint> visibleVoxelPoints(const RayVolume& volume, const float* opacityTable, const RayBox& box)
{
    std::vector<VoxelPoint> points;
    int low[3], high[3];
    for (int a = 0; a < 3; ++a) {
        const float n = float(box.size[a]);
        const float lo = std::min(box.clipMin[a], box.clipMax[a]) * n;
        const float hi = std::max(box.clipMin[a], box.clipMax[a]) * n;
        if (!(hi > lo))
            return points;
        low[a] = std::max(0, int(std::ceil(lo)));
        high[a] = std::min(box.size[a] - 1, int(std::floor(hi)));
    }
    const bool sameGrid = volume.values != nullptr && volume.width == box.size[0] &&
                          volume.height == box.size[1] && volume.depth == box.size[2];
    if (sameGrid && opacityTable != nullptr) {
        const double voxels = double(box.size[0]) * box.size[1] * box.size[2];
        const int step = std::max(1, int(std::ceil(std::cbrt(voxels / 2.0e6))));
        for (int z = low[2]; z <= high[2]; z += step)
            for (int y = low[1]; y <= high[1]; y += step) {
                const float* row = volume.values + size_t(volume.width) * (size_t(y) + size_t(volume.height) * z);
                for (int x = low[0]; x <= high[0]; x += step)
                    if (opacityTable[tableIndex(row[x])] > 0.0f)
                        points.push_back({float(x), float(y), float(z)});
            }
    }
    if (points.empty()) {
        for (int k = 0; k < 8; ++k) {
            float p[3];
            for (int a = 0; a < 3; ++a) {
                const float n = float(box.size[a]);
                p[a] = ((k >> a) & 1 ? std::max(box.clipMin[a], box.clipMax[a])
                                     : std::min(box.clipMin[a], box.clipMax[a])) * n;
            }
            points.push_back({p[0], p[1], p[2]});
        }
    }
    return points;
}

RayCamera framedCamera(const RayCamera& camera, const RayBox& box, const std::vector<VoxelPoint>& points, float share)
{
    if (points.empty() || !(share > 0.0f))
        return camera;
    // The box in the frame the camera turns: its longest axis spans -1 to 1,
    // voxel coordinate v of an axis of n voxels at (2 v / n - 1) n / longest.
    const double longest = double(std::max(box.size[0], std::max(box.size[1], box.size[2])));
    std::vector<double> turned(points.size() * 3);
    for (size_t i = 0; i < points.size(); ++i) {
        const double p[3] = {(2.0 * points[i].x - box.size[0]) / longest, (2.0 * points[i].y - box.size[1]) / longest,
                             (2.0 * points[i].z - box.size[2]) / longest};
        for (int r = 0; r < 3; ++r)
            turned[3 * i + size_t(r)] =
                camera.rotation[r] * p[0] + camera.rotation[4 + r] * p[1] + camera.rotation[8 + r] * p[2];
    }
    // The eye looks down -z from cameraEyeDistance; a point at (x, y, z) of
    // the turned frame is seen at (x + tx, y + ty) / (distance - z) on the
    // plane one unit before the eye. The translation that centres the
    // points' outline is found by a few corrections (the projection is not
    // linear in it), then the field of view that makes it fill share.
    double tx = 0.0, ty = 0.0, halfSpan = 0.0;
    for (int round = 0; round < 6; ++round) {
        double lowU = 1e300, highU = -1e300, lowV = 1e300, highV = -1e300, depthSum = 0.0;
        for (size_t i = 0; i < points.size(); ++i) {
            const double* c = &turned[3 * i];
            const double depth = std::max(cameraEyeDistance - c[2], 1e-3);
            const double u = (c[0] + tx) / depth, v = (c[1] + ty) / depth;
            lowU = std::min(lowU, u);
            highU = std::max(highU, u);
            lowV = std::min(lowV, v);
            highV = std::max(highV, v);
            depthSum += depth;
        }
        const double depth = depthSum / double(points.size());
        halfSpan = std::max(highU - lowU, highV - lowV) / 2.0;
        if (round == 5)
            break;
        tx -= (lowU + highU) / 2.0 * depth;
        ty -= (lowV + highV) / 2.0 * depth;
    }
    RayCamera framed = camera;
    framed.translationX = float(tx);
    framed.translationY = float(ty);
    if (halfSpan > 0.0) {
        const double pi = 3.14159265358979323846;
        const double halfAngle = std::atan(halfSpan / double(share)) * 180.0 / pi;
        framed.zoom = clampCameraZoom(float(22.5 / halfAngle));
    }
    return framed;
}
