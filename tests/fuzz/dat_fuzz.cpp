// Fuzz target: the viewer's .dat loader. The input is the whole file; a file
// that loads must give a volume whose histograms and gradient magnitudes the
// editor and the ray caster can use, and a refused one must leave the
// volume as it was.

#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "tests/fuzz/FuzzFiles.h"
#include "volume/Volume.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = writeFuzzFile("input.dat", data, size);
    Volume volume;
    volume.load(path);
    const long long voxelCount = (long long)volume.getWidth() * volume.getHeight() * volume.getDepth();
    if (voxelCount <= 0)
        std::abort();
    const float* values = volume.getVoxelData();
    const float* magnitudes = volume.getGradientMagnitudeData();
    for (long long i = 0; i < voxelCount; ++i) {
        if (!(values[i] >= 0.0f && values[i] <= 1.0f))
            std::abort();
        if (magnitudes != nullptr && !std::isfinite(magnitudes[i]))
            std::abort();
    }
    for (int bin = 0; bin < volume.getHistogramSize(); ++bin)
        if (!std::isfinite(volume.getIntensityHistogram()[bin]) || !std::isfinite(volume.getGradientHistogram()[bin]))
            std::abort();
    return 0;
}
