// Fuzz target: a tf file through the reader, the table builder and a small
// render. The input starts with fixed fields, then the tf file's text:
//   byte 0      render mode (3 accumulate, 4 MIP, 5 average)
//   byte 1      option bits: trilinear, adaptive step, preshading, lighting,
//               progressive refinement
//   byte 2      step size, 0.25 to 16 in steps of 0.25 (the march counts in
//               entry/exit colour units, about 440 a ray at most, so much
//               smaller steps only make each input slower to run)
//   bytes 3-114 the entry (4 x 4 x RGBA) and exit (4 x 4 x RGB) buffers of a
//               4 x 4 image, as the box passes would read them back
//   the rest    the tf file
// Every table entry must lie in [0, 1]; the render must stay inside its
// tables and buffers (the sanitizers watch that), and the fast path (empty
// bricks skipped, early stop) must give the reference path's bytes.

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "render/CastRay.h"
#include "render/FastPath.h"
#include "render/ImageLoop.h"
#include "render/RayFrame.h"
#include "base/ThreadPool.h"
#include "tests/fuzz/FuzzFiles.h"
#include "transfer/TransferFunction.h"

namespace {

const int imageSize = 4;
// Two bricks along x and y, one along z.
const int volumeWidth = 11;
const int volumeHeight = 9;
const int volumeDepth = 5;

// A small volume that holds both ends of the value range and a ramp
// between, and an empty slab (x below 9: the bricks of x 0 to 8) that the
// fast path may skip.
struct SmallVolume {
    std::vector<float> values;
    std::vector<float> magnitudes;

    SmallVolume()
    {
        const int count = volumeWidth * volumeHeight * volumeDepth;
        for (int i = 0; i < count; ++i) {
            const int x = i % volumeWidth;
            const bool empty = x < 9;
            values.push_back(empty ? 0.0f : i == count - 1 ? 1.0f : float(i % 7) / 6.0f);
            magnitudes.push_back(empty ? 0.0f : float(i % 5) / 4.0f);
        }
    }
};

bool tableInRange(const float* table, int count)
{
    for (int k = 0; k < count; ++k)
        if (!(table[k] >= 0.0f && table[k] <= 1.0f))
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // One thread: an input must run the same way every time, and on a busy
    // machine the workers mostly wait for a processor. Results do not depend
    // on the thread count.
    static const bool serial = (setThreadCount(1), true);
    (void)serial;
    FuzzInput input{data, size};
    RayOptions options;
    options.renderMode = RenderMode(renderModeAccumulate + input.takeByte() % 3);
    const uint8_t bits = input.takeByte();
    options.trilinear = (bits & 1) != 0;
    options.adaptiveStep = (bits & 2) != 0;
    options.preshading = (bits & 4) != 0;
    options.lighting = (bits & 8) != 0;
    const bool refinement = (bits & 16) != 0;
    options.stepSize = 0.25f * float(1 + input.takeByte() % 64);

    std::vector<unsigned char> entry(imageSize * imageSize * 4);
    std::vector<unsigned char> exit(imageSize * imageSize * 3);
    for (unsigned char& byte : entry)
        byte = input.takeByte();
    for (unsigned char& byte : exit)
        byte = input.takeByte();

    TransferFunction transferFunction;
    transferFunction.loadFromFile(writeFuzzFile("input.tf", input.rest(), input.restSize()).c_str());
    const int tableSize = transferFunction.getTableSize();
    std::unique_ptr<float[]> opacity = transferFunction.createOpacityTable();
    std::unique_ptr<float[]> color = transferFunction.createColorTable();
    std::unique_ptr<float[]> gradientOpacity = transferFunction.createGradientOpacityTable();
    if (!tableInRange(opacity.get(), tableSize) || !tableInRange(color.get(), 3 * tableSize) ||
        !tableInRange(gradientOpacity.get(), tableSize))
        std::abort();

    static const SmallVolume volume;
    RayVolume rayVolume;
    rayVolume.values = volume.values.data();
    rayVolume.gradientMagnitudes = volume.magnitudes.data();
    rayVolume.width = volumeWidth;
    rayVolume.height = volumeHeight;
    rayVolume.depth = volumeDepth;
    RayTables tables;
    tables.opacity = opacity.get();
    tables.color = color.get();
    tables.gradientOpacity = gradientOpacity.get();
    const RayFrame frame = makeRayFrame(rayVolume, tables, options, Vector3(0.0f, 0.6f, 0.8f));

    std::vector<unsigned char> image(imageSize * imageSize * 3);
    runImageLoop(frame, selectRayCaster(options), entry.data(), exit.data(), image.data(), imageSize, imageSize,
                 refinement, ImageLoopObserver());

    static FastPathCache cache;
    RayFrame fastFrame = frame;
    prepareFastPath(fastFrame, cache, nullptr);
    std::vector<unsigned char> fastImage(image.size());
    runFastImageLoop(fastFrame, selectRayCaster(options, RayPath::fast), entry.data(), exit.data(), fastImage.data(),
                     imageSize, imageSize, refinement, ImageLoopObserver());
    if (fastImage != image)
        std::abort();
    return 0;
}
