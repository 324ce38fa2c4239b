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
    rays.width = volume.getWidth();
    rays.height = volume.getHeight();
    rays.depth = volume.getDepth();
    rays.generation = volume.getGeneration();
    return rays;
}
