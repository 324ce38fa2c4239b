#include "render/FrameInputs.h"

#include <algorithm>

#include "render/LightDirection.h"

namespace {

bool sameFloats(const float* a, const float* b, int count)
{
    return std::equal(a, a + count, b);
}

bool sameVector(const Vector3& a, const Vector3& b)
{
    return a.getX() == b.getX() && a.getY() == b.getY() && a.getZ() == b.getZ();
}

} // namespace

bool operator==(const RayCamera& a, const RayCamera& b)
{
    return sameFloats(a.rotation, b.rotation, 16) && a.translationX == b.translationX &&
           a.translationY == b.translationY && a.zoom == b.zoom;
}

bool operator==(const FrameLight& a, const FrameLight& b)
{
    return sameVector(a.vector, b.vector) && sameFloats(a.rotation, b.rotation, 16) &&
           a.followsCamera == b.followsCamera;
}

bool operator==(const RayBox& a, const RayBox& b)
{
    return std::equal(a.size, a.size + 3, b.size) && sameFloats(a.clipMin, b.clipMin, 3) &&
           sameFloats(a.clipMax, b.clipMax, 3);
}

bool operator==(const FrameInputs& a, const FrameInputs& b)
{
    return a.camera == b.camera && a.light == b.light && a.box == b.box && a.options == b.options &&
           a.tablesGeneration == b.tablesGeneration && a.volumeGeneration == b.volumeGeneration;
}

Vector3 frameLightDirection(const FrameInputs& inputs)
{
    return volumeLightDirection(inputs.light.vector, inputs.light.rotation, inputs.camera.rotation,
                                inputs.light.followsCamera);
}
