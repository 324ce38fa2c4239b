// Fuzz target: the viewer's .dat loader. The input is the whole file; a file
// that loads must give a volume whose histograms and gradient magnitudes the
// editor and the ray caster can use, and a refused one must leave the volume
// as it was: the target loads a known data set first and checks every
// voxel, gradient and histogram bin of it after a refusal. (The importer's
// path for .dat files has its own target, dat_import, so this one spends its
// time on the viewer's passes.)

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "base/ThreadPool.h"
#include "tests/fuzz/FuzzFiles.h"
#include "volume/Volume.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // One thread: an input must run the same way every time, and on a busy
    // machine the workers mostly wait for a processor. Results do not depend
    // on the thread count.
    static const bool serial = (setThreadCount(1), true);
    (void)serial;
    const std::string path = writeFuzzFile("input.dat", data, size);
    // The volume holds a data set before the load: 3 x 3 x 3 voxels, 4095 at
    // x = 2 and 0 elsewhere. A refused file must leave every part of it.
    Volume volume;
    std::vector<uint16_t> wall(27, 0);
    for (size_t i = 2; i < wall.size(); i += 3)
        wall[i] = 4095;
    if (!volume.loadSamples("wall", 3, 3, 3, wall))
        std::abort();
    const std::vector<float> intensityBefore(volume.getIntensityHistogram(),
                                             volume.getIntensityHistogram() + volume.getHistogramSize());
    const std::vector<float> gradientBefore(volume.getGradientHistogram(),
                                            volume.getGradientHistogram() + volume.getHistogramSize());
    const bool loaded = volume.load(path);
    noteFuzzOutcome(loaded);
    if (!loaded) {
        if (volume.getWidth() != 3 || volume.getHeight() != 3 || volume.getDepth() != 3)
            std::abort();
        // Only the one interior voxel, (1, 1, 1), has a gradient: 0.5.
        for (int i = 0; i < 27; ++i)
            if (volume.getVoxelData()[i] != (i % 3 == 2 ? 1.0f : 0.0f) ||
                volume.getGradientMagnitudeData()[i] != (i == 13 ? 0.5f : 0.0f))
                std::abort();
        for (int bin = 0; bin < volume.getHistogramSize(); ++bin)
            if (volume.getIntensityHistogram()[bin] != intensityBefore[size_t(bin)] ||
                volume.getGradientHistogram()[bin] != gradientBefore[size_t(bin)])
                std::abort();
        return 0;
    }
    const long long voxelCount = (long long)volume.getWidth() * volume.getHeight() * volume.getDepth();
    if (voxelCount <= 0)
        std::abort();
    const float* values = volume.getVoxelData();
    const float* magnitudes = volume.getGradientMagnitudeData();
    // A short file announcing a large grid loads in little time, its missing
    // samples left as untouched zero pages; checking every voxel of such a
    // grid would cost far more than the load. Large grids are checked at a
    // stride of 4099 voxels, a prime, so it crosses rows and slices at
    // ever-changing places.
    const long long stride = voxelCount <= (1 << 20) ? 1 : 4099;
    for (long long i = 0; i < voxelCount; i += stride) {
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
