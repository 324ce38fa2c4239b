/*
 * Describes a loaded volume to the ray caster by pointing at its arrays, which must outlive the
 * result.
 */
#include "render/VolumeRays.h"

RayVolume rayVolumeOf(const Volume& volume)
{
    RayVolume rays;
    rays.values = volume.getVoxelData();
    rays.gradientMagnitudes = volume.getGradientMagnitudeData();
    rays.width = volume.getWidth();
    rays.height = volume.getHeight();
    rays.depth = volume.getDepth();
    rays.generation = volume.getGeneration();
    return rays;
}
