/*
 * Prepares scenes and casts single frames of them without a window. Each loader fills a
 * MovingScene with a volume, three tables and a rotation; the two that end in showWithPreset also
 * set zoom, translation and light from the preset's tables and the view. castMovingScene turns
 * such a scene into a frame request and returns the pixels, and imagePsnr compares two such
 * images. A loader must have succeeded before a cast, since the cast reads the tables and rotation
 * unchecked.
 */
#include "bench/MovingScenes.h"

#include <algorithm>
#include <cmath>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <utility>

#include "bench/BenchScene.h"
#include "render/CastRay.h"
#include "render/FrameCast.h"
#include "render/Framing.h"
#include "render/LightDirection.h"
#include "render/VolumeRays.h"
#include "tools/CtHeadSeries.h"
#include "volume/ScanImport.h"
#include "transfer/TransferFunctionPresets.h"
#include "transfer/TransferTables.h"

bool loadBenchMovingScene(MovingScene& scene, std::string& error)
{
    // On failure the tables and rotation are not written, so the scene is not ready to cast.
    if (!scene.volume.loadSamples("bench", benchWidth, benchHeight, benchDepth, benchSamples())) {
        error = "the bench volume does not load";
        return false;
    }
    scene.opacity.resize(1024);
    scene.color.resize(3072);
    scene.gradientOpacity.resize(1024);
    benchTables(scene.opacity.data(), scene.color.data(), scene.gradientOpacity.data());
    benchViewRotation(scene.rotation);
    return true;
}

// The head CT as the importer stores a CT: Hounsfield units + 1024, slice 0
// (the top) last, so z runs from the neck up.
bool loadCtMovingScene(MovingScene& scene, std::string& error)
{
    CtHeadSeriesOptions options;
    std::vector<uint16_t> samples(size_t(options.size) * options.size * options.slices);
    for (int z = 0; z < options.slices; ++z) {
        // Reverses the slice order: with 128 slices, z = 0 takes slice 127 and z = 127 takes slice
        // 0.
        const std::vector<int> slice = ctHeadSliceValues(options, options.slices - 1 - z);
        // Clamping to 0 to 4095 keeps the cast to uint16_t from wrapping: -1000 becomes 24, while
        // 3100 would be 4124 and becomes 4095.
        for (size_t i = 0; i < slice.size(); ++i)
            samples[size_t(z) * slice.size() + i] = uint16_t(std::min(4095, std::max(0, slice[i] + 1024)));
    }
    if (!scene.volume.loadSamples("ct", options.size, options.size, options.slices, samples)) {
        error = "the head CT does not load";
        return false;
    }
    // The volume is already replaced at this point, so a missing preset leaves it beside the
    // scene's earlier tables and rotation.
    const TransferFunctionPreset* preset = findTransferFunctionPreset("CT bone");
    if (preset == nullptr) {
        error = "no preset \"CT bone\"";
        return false;
    }
    // The tables are local, so their values are copied into the scene's own vectors, which outlive
    // this call.
    const TransferTables tables = buildTransferTables(makePresetTransferFunction(*preset));
    scene.opacity.assign(tables.opacity.get(), tables.opacity.get() + 1024);
    scene.color.assign(tables.color.get(), tables.color.get() + 3072);
    scene.gradientOpacity.assign(tables.gradientOpacity.get(), tables.gradientOpacity.get() + 1024);
    // Seen from the front, a little from the left and above.
    const double a = -30.0 * M_PI / 180.0, b = -70.0 * M_PI / 180.0;
    // Column-major, the same product as benchViewRotation with turnY = -30 and turnX = -70: first
    // about y, then about x.
    const float r[16] = {float(std::cos(a)), float(std::sin(a) * std::sin(b)), float(-std::sin(a) * std::cos(b)), 0,
                         0, float(std::cos(b)), float(std::sin(b)), 0,
                         float(std::sin(a)), float(-std::cos(a) * std::sin(b)), float(std::cos(a) * std::cos(b)), 0,
                         0, 0, 0, 1};
    std::copy(r, r + 16, scene.rotation);
    return true;
}

namespace {

// Tables, view, framing and light of presetName on the loaded volume.
bool showWithPreset(MovingScene& scene, const std::string& presetName, std::string& error)
{
    const TransferFunctionPreset* preset = findTransferFunctionPreset(presetName);
    if (preset == nullptr) {
        error = "no preset \"" + presetName + "\"";
        return false;
    }
    const TransferTables tables = buildTransferTables(makePresetTransferFunction(*preset));
    scene.opacity.assign(tables.opacity.get(), tables.opacity.get() + 1024);
    scene.color.assign(tables.color.get(), tables.color.get() + 3072);
    scene.gradientOpacity.assign(tables.gradientOpacity.get(), tables.gradientOpacity.get() + 1024);
    // The rotation and the opacity table must be in place before the framing below, which uses
    // both; the light further down needs the rotation too.
    benchViewRotation(scene.rotation);
    RayCamera camera;
    std::copy(scene.rotation, scene.rotation + 16, camera.rotation);
    RayBox box;
    box.size[0] = scene.volume.getWidth();
    box.size[1] = scene.volume.getHeight();
    box.size[2] = scene.volume.getDepth();
    // Framing works from the voxels visible under this opacity table, so another preset can give
    // another zoom and shift on the same volume.
    const RayCamera framed = framedCamera(
        camera, box, visibleVoxelPoints(rayVolumeOf(scene.volume), scene.opacity.data(), box), framedShare);
    scene.zoom = framed.zoom;
    scene.translationX = framed.translationX;
    scene.translationY = framed.translationY;
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // The identity stands for a light that has not been turned by itself; the scene's rotation
    // alone carries the start vector into the volume's frame.
    scene.lightDir = volumeLightDirection(startLightVector(), identity, scene.rotation, true);
    return true;
}

} // namespace

bool loadViewedCtMovingScene(MovingScene& scene, int size, int slices, std::string& error)
{
    // Written as a series and read back through the importer, as the
    // viewer reads a folder.
    const char* tmp = std::getenv("TMPDIR");
    // An unset or empty TMPDIR falls back to /tmp. mkdtemp overwrites the six X in place, so
    // pattern holds the real folder name afterwards.
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/lumora-moving-ct-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
        error = pattern + ": cannot make the folder: " + std::strerror(errno);
        return false;
    }
    CtHeadSeriesOptions options;
    options.size = size;
    options.slices = slices;
    DatGrid grid;
    std::string report;
    // The import runs only if the series was written, so error comes from the step that failed.
    const bool read = writeCtHeadSeries(pattern, options, error) &&
                      readScanAsGrid(pattern, ScanImportOptions(), grid, report, error);
    std::error_code ignored;
    // The folder goes before read is tested, so a failed import leaves no series behind either.
    // The separate error code keeps a failed removal from throwing or replacing the reason in
    // error.
    std::filesystem::remove_all(pattern, ignored);
    if (!read)
        return false;
    // The samples are handed over with std::move, so grid.samples must not be read after this
    // call.
    if (!scene.volume.loadSamples("ct", grid.width, grid.height, grid.depth, std::move(grid.samples))) {
        error = "the resampled head CT does not load";
        return false;
    }
    return showWithPreset(scene, "CT bone", error);
}

bool loadFileMovingScene(MovingScene& scene, const std::string& path, const std::string& presetName,
                         std::string& error)
{
    // Loading comes first because showWithPreset needs the volume's size and samples for the
    // framing.
    if (!scene.volume.load(path)) {
        error = path + ": does not load";
        return false;
    }
    return showWithPreset(scene, presetName, error);
}

std::vector<unsigned char> castMovingScene(MovingScene& scene, const RayOptions& options, bool whileMoving, int side,
                                           FastPathCache& cache, ImageLoopStats* stats)
{
    FrameRequest request;
    RayTables tables;
    // These are pointers into the scene's vectors, not copies, so the vectors must not be resized
    // until the cast is done.
    tables.opacity = scene.opacity.data();
    tables.color = scene.color.data();
    tables.gradientOpacity = scene.gradientOpacity.data();
    request.frame =
        makeRayFrame(rayVolumeOf(scene.volume), tables, options, scene.lightDir);
    // Preparation works on the full frame, and the moving frame is then derived from the prepared
    // one, so this order matters. The cache belongs to the caller, who can pass it again for the
    // next frame.
    prepareFastPath(request.frame, cache, &scene.volume.getBrickGrid());
    if (whileMoving)
        request.frame = movingFrameOf(request.frame);
    request.cast = selectRayCaster(options, RayPath::fast);
    request.fastLoop = true;
    request.width = side;
    request.height = side;
    request.progressiveRefinement = false;
    request.raysFromCamera = true;
    // Either option alone asks for the precise rays.
    request.precise = options.preciseRays || options.smoothSurfaces;
    // The frame at rest casts all its passes; a moving frame one.
    request.passes = whileMoving ? 1 : framePasses(options);
    RayCamera camera;
    std::copy(scene.rotation, scene.rotation + 16, camera.rotation);
    camera.zoom = scene.zoom;
    camera.translationX = scene.translationX;
    camera.translationY = scene.translationY;
    request.box.size[0] = scene.volume.getWidth();
    request.box.size[1] = scene.volume.getHeight();
    request.box.size[2] = scene.volume.getDepth();
    request.viewRays = makeViewRays(camera, request.box, side, side);
    // Three bytes per pixel: side = 512 gives 786432. Widening to size_t first keeps a large side
    // from overflowing int.
    std::vector<unsigned char> image(size_t(side) * side * 3);
    ImageLoopObserver quiet;
    quiet.showsPartialImages = false;
    const ImageLoopStats done = castFrame(request, image.data(), quiet);
    if (stats)
        *stats = done;
    return image;
}

double imagePsnr(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b)
{
    double sum = 0.0;
    // Every byte counts by itself, so the three colour channels weigh the same.
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
        const double d = double(a[i]) - double(b[i]);
        sum += d * d;
    }
    // The lower bound of 1 avoids 0 / 0 for empty images, which therefore count as equal.
    const double mse = sum / double(std::max<size_t>(1, a.size()));
    // If every byte differs by 1, the mean square is 1 and the result about 48.1 dB; a difference
    // of 10 gives about 28.1 dB. Zero error is split off because it would divide by zero.
    return mse > 0.0 ? 10.0 * std::log10(255.0 * 255.0 / mse) : INFINITY;
}
