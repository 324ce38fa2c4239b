// Frames cast while the view moves may approximate (movingFrameOf: longer
// steps; adaptive steps cross empty bricks at the step size, reading
// nothing); bound: at full resolution such a frame stays within a PSNR of
// 40 dB of the exact frame, on the benchmarks' volume and on the generated
// head CT (256 x 256 x 128, as lumora-dicom-series makes it) with the "CT
// bone" preset's tables. Frames not cast while moving keep the exact bytes
// (the fast and reference paths' comparison guards those).

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "bench/BenchScene.h"
#include "render/CameraRays.h"
#include "render/CastRay.h"
#include "render/FastPath.h"
#include "render/ImageLoop.h"
#include "render/VolumeRays.h"
#include "tools/CtHeadSeries.h"
#include "transfer/TransferFunctionPresets.h"
#include "transfer/TransferTables.h"
#include "volume/Volume.h"

namespace {

const int side = 768;

struct Scene {
    Volume volume;
    std::vector<float> opacity, color, gradientOpacity;
    float rotation[16];
};

void loadBenchScene(Scene& scene)
{
    ASSERT_TRUE(scene.volume.loadSamples("bench", benchWidth, benchHeight, benchDepth, benchSamples()));
    scene.opacity.resize(1024);
    scene.color.resize(3072);
    scene.gradientOpacity.resize(1024);
    benchTables(scene.opacity.data(), scene.color.data(), scene.gradientOpacity.data());
    benchViewRotation(scene.rotation);
}

// The head CT as the importer stores a CT: Hounsfield units + 1024, slice 0
// (the top) last, so z runs from the neck up.
void loadCtScene(Scene& scene)
{
    CtHeadSeriesOptions options;
    std::vector<uint16_t> samples(size_t(options.size) * options.size * options.slices);
    for (int z = 0; z < options.slices; ++z) {
        const std::vector<int> slice = ctHeadSliceValues(options, options.slices - 1 - z);
        for (size_t i = 0; i < slice.size(); ++i)
            samples[size_t(z) * slice.size() + i] = uint16_t(std::min(4095, std::max(0, slice[i] + 1024)));
    }
    ASSERT_TRUE(scene.volume.loadSamples("ct", options.size, options.size, options.slices, samples));
    const TransferFunctionPreset* preset = findTransferFunctionPreset("CT bone");
    ASSERT_NE(preset, nullptr);
    const TransferTables tables = buildTransferTables(makePresetTransferFunction(*preset));
    scene.opacity.assign(tables.opacity.get(), tables.opacity.get() + 1024);
    scene.color.assign(tables.color.get(), tables.color.get() + 3072);
    scene.gradientOpacity.assign(tables.gradientOpacity.get(), tables.gradientOpacity.get() + 1024);
    // Seen from the front, a little from the left and above.
    const double a = -30.0 * M_PI / 180.0, b = -70.0 * M_PI / 180.0;
    const float r[16] = {float(std::cos(a)), float(std::sin(a) * std::sin(b)), float(-std::sin(a) * std::cos(b)), 0,
                         0, float(std::cos(b)), float(std::sin(b)), 0,
                         float(std::sin(a)), float(-std::cos(a) * std::sin(b)), float(std::cos(a) * std::cos(b)), 0,
                         0, 0, 0, 1};
    std::copy(r, r + 16, scene.rotation);
}

// The scene's frame at full resolution, exact or while moving.
std::vector<unsigned char> castScene(Scene& scene, const RayOptions& options, bool whileMoving,
                                     FastPathCache& cache)
{
    RayTables tables;
    tables.opacity = scene.opacity.data();
    tables.color = scene.color.data();
    tables.gradientOpacity = scene.gradientOpacity.data();
    RayFrame frame =
        makeRayFrame(rayVolumeOf(scene.volume), tables, options, Vector3(0.3f, 0.5f, 0.8f).normalized());
    prepareFastPath(frame, cache, &scene.volume.getBrickGrid());
    if (whileMoving)
        frame = movingFrameOf(frame);

    RayCamera camera;
    std::copy(scene.rotation, scene.rotation + 16, camera.rotation);
    RayBox box;
    box.size[0] = scene.volume.getWidth();
    box.size[1] = scene.volume.getHeight();
    box.size[2] = scene.volume.getDepth();
    const ViewRays rays = makeViewRays(camera, box, side, side);
    std::vector<unsigned char> entry(size_t(side) * side * 4), exit(size_t(side) * side * 3);
    fillBoxColourBuffers(rays, box, entry.data(), exit.data());
    std::vector<unsigned char> image(size_t(side) * side * 3);
    runFastImageLoop(frame, selectRayCaster(options, RayPath::fast), entry.data(), exit.data(), image.data(), side,
                     side, false, ImageLoopObserver());
    return image;
}

double psnr(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b)
{
    double sum = 0.0;
    for (size_t i = 0; i < a.size(); ++i) {
        const double d = double(a[i]) - double(b[i]);
        sum += d * d;
    }
    const double mse = sum / double(a.size());
    return mse > 0.0 ? 10.0 * std::log10(255.0 * 255.0 / mse) : INFINITY;
}

// Pixels brighter than a dark grey: the picture is no empty frame.
int litPixels(const std::vector<unsigned char>& image)
{
    int count = 0;
    for (size_t i = 0; i < image.size(); i += 3)
        count += image[i] + image[i + 1] + image[i + 2] > 60 ? 1 : 0;
    return count;
}

} // namespace

TEST(MovingFrameQuality, WithinFortyDecibelsOfTheExactFrame)
{
    const struct {
        const char* name;
        void (*load)(Scene&);
        bool lighting, adaptive;
    } cases[] = {
        {"bench volume, lit, adaptive steps", loadBenchScene, true, true},
        {"bench volume, unlit, adaptive steps", loadBenchScene, false, true},
        {"bench volume, lit, fixed steps", loadBenchScene, true, false},
        {"head CT with CT bone, lit, adaptive steps", loadCtScene, true, true},
    };
    std::unique_ptr<Scene> scene;
    void (*loaded)(Scene&) = nullptr;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.load != loaded) {
            scene = std::make_unique<Scene>();
            testing::internal::CaptureStdout();  // the load's progress lines
            c.load(*scene);
            testing::internal::GetCapturedStdout();
            if (HasFatalFailure())
                return;
            loaded = c.load;
        }
        RayOptions options;
        options.lighting = c.lighting;
        options.adaptiveStep = c.adaptive;
        FastPathCache cache;
        const std::vector<unsigned char> exact = castScene(*scene, options, false, cache);
        const std::vector<unsigned char> moving = castScene(*scene, options, true, cache);
        EXPECT_GT(litPixels(exact), side * side / 40);
        const double decibels = psnr(exact, moving);
        EXPECT_GE(decibels, 40.0);
        // The approximation is in use (else the bound says nothing).
        EXPECT_TRUE(exact != moving);
        std::printf("%s: %.1f dB\n", c.name, decibels);
    }
}
