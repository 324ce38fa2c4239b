// Placeholder: the real implementation replaces this file.
#include "volume/Volume.h"
Volume::Volume() : voxels(1), intensityHistogram(), intensityHistogramMax(0), intensityHistogramAverage(0), gradientHistogram(), gradientHistogramMax(0), gradientHistogramAverage(0), width(1), height(1), depth(1) {}
void Volume::load(const std::string&) {}
Vector3 Volume::getGradientVector(int, int, int) const { return Vector3(); }
const float* Volume::getVoxelData() const { return reinterpret_cast<const float*>(voxels.data()); }
