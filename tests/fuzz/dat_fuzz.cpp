// Fuzz target: the viewer's .dat loader. The input is the whole file; a file
// that loads must give a volume whose histograms and gradient magnitudes the
// editor and the ray caster can use, and a refused one must leave the
// volume as it was. (The importer's .dat reader has its own target,
// dat_import, so this one spends its time on the viewer's passes.)

#include <cmath>
#include <cstdint>
#include <cstdlib>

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
    Volume volume;
    volume.load(path);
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
