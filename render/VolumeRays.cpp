#include "render/VolumeRays.h"

RayVolume rayVolumeOf(const Volume& volume)
{
    RayVolume rays;
    rays.values = volume.getVoxelData();
    rays.gradientMagnitudes = volume.getGradientMagnitudeData();
    // Where the volume keeps its samples the ray caster reads them, not the
    // floats made on demand: they leave the cache to the magnitudes.
    rays.samples = volume.getSampleData();
    rays.sampleValues = rays.samples ? volumeSampleValues() : nullptr;
    rays.brickedMagnitudes = volume.getBrickedMagnitudeData();
    rays.magnitudesOnDemand = volume.voxelsOnDemand();
    rays.width = volume.getWidth();
    rays.height = volume.getHeight();
    rays.depth = volume.getDepth();
    rays.generation = volume.getGeneration();
    return rays;
}

bool magnitudeBricksSuit(const float* rotation)
{
    // The view direction in the model's frame is minus the rotation's third
    // row: its y part is -rotation[6], its z part -rotation[10].
    const float y = rotation[6] < 0.0f ? -rotation[6] : rotation[6];
    const float z = rotation[10] < 0.0f ? -rotation[10] : rotation[10];
    return y <= 0.9f && z <= 0.9f;
}
