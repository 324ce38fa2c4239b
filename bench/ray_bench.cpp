// lumora-bench: speed of the ray caster on full 768 x 768 frames of a
// generated 256 x 256 x 170 data set (a soft-edged shell around a denser
// core, with noise), a fixed oblique view and a fixed transfer function.
// For each compositing mode, lit (preshading + lighting, the start-up
// options) and unshaded, with adaptive steps on (start-up) and off
// (trilinear, step size 1, progressive refinement on), it prints
//   - ref frame / fast frame: the whole renderVolume in a GLUT window (box
//     passes, read-backs, casting, the partial image and progress line at
//     display rate) on the reference path and on the fast path, and their
//     ratio;
//   - ref cast / fast cast: the GL-free image loop alone, replayed from the
//     entry and exit buffers of the frame's box passes (best of the repeats),
//     and the processor time of all threads during it (ref cpu / fast cpu),
//     which other programs on the machine disturb far less than the clock;
//   - samples (march steps), of them skipped in empty bricks, rays stopped
//     early (fast path), and whether the two paths gave the same bytes.
//
// It needs an X display; run it under Xvfb:
//   xvfb-run -a -s "-screen 0 1280x1024x24" build/<dir>/bench/lumora-bench [cpu repeats] [threads]
//       [--volume FILE.dat] [--fill] [--fast-only] [--only CONFIG] [--write-volume FILE.dat]
// --only casts just the configurations whose "mode-shading-adaptive" name
// (for example "accumulate-lit-on") begins with CONFIG, for profiling one
// configuration (perf record) without the others around it; --volume casts FILE.dat instead of the generated data set; --fill sets
// the zoom at which the turned box just fills the frame (the view that
// bench/peer_compare.py gives the peer renderer); --fast-only is
// LUMORA_BENCH_FAST_ONLY; --write-volume writes the generated data set to
// FILE.dat and exits (so another renderer can cast the same voxels). Each configuration is also cast with
// progressive refinement off ("norefine" columns: whole frame, replayed
// cast and its processor time), which the peer comparison uses and which
// shows what refinement costs. At the end the program counts the bytes per
// voxel the volume and the ray caster keep.
// --turn Y,X turns the camera Y degrees about y, then X about x, instead of
// the oblique 35,20 (0,0 looks along z, 90,0 along x, 0,90 along y), and
// --cache-mb N sets the float cache's budget as the viewer's option does
// (a data set whose floats take more is cast from floats made on demand).
// With LUMORA_BENCH_IMAGES set to a folder, each configuration's image is
// also written there as a PPM file (top row first) to look at.
// With LUMORA_BENCH_FAST_ONLY set, the reference path is left out (its
// columns show 0), for quick turns while tuning the fast path.
// The replayed loops are repeated (default 2) and the fastest run reported;
// the whole frame runs once per path and configuration, its progress lines
// sent to /dev/null, after one untimed fast frame that builds the data set's
// brick grid and flat bricks (once per data set in the viewer too). The data set is written to a private temporary file
// and removed.

#include <GL/glew.h>
#include <GL/freeglut.h>

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "base/CommandLineOptions.h"
#include "state/AppState.h"
#include "bench/BenchVolume.h"
#include "app/Display.h"
#include "render/FastPath.h"
#include "render/ImageLoop.h"
#include "views/RayCaster.h"
#include "base/ThreadPool.h"
#include "views/Projection.h"
#include "volume/VoxelCache.h"

namespace {

// The zoom at which the box, turned by camRot and seen from 5 units away
// (the camera of drawVolumeBox), just fills the square frame: the field of
// view reaches the corner that lies farthest out in x or y.
float fillingZoom(int width, int height, int depth)
{
    const float maxDim = float(std::max(width, std::max(height, depth)));
    const float half[3] = {float(width) / maxDim, float(height) / maxDim, float(depth) / maxDim};
    double widest = 0.0;
    for (int corner = 0; corner < 8; ++corner) {
        const double p[3] = {corner & 1 ? half[0] : -half[0], corner & 2 ? half[1] : -half[1],
                             corner & 4 ? half[2] : -half[2]};
        double eye[3];
        for (int r = 0; r < 3; ++r)
            eye[r] = camRot[r] * p[0] + camRot[4 + r] * p[1] + camRot[8 + r] * p[2];
        const double distance = 5.0 - eye[2];
        widest = std::max(widest, std::max(std::fabs(eye[0]), std::fabs(eye[1])) / distance);
    }
    const double fieldOfView = 2.0 * std::atan(widest) * 180.0 / M_PI;
    return float(45.0 / fieldOfView);
}

// Bytes a data set keeps per voxel in the volume (the floats, all of them
// where they are made in full, else its 16-bit samples and the cache's
// pages present; brick ranges) and in the fast path's cache (brick
// flags), as the arrays hold them after the lit frames.
void printMemoryPerVoxel(const FastPathCache& cache)
{
    const double voxels = double(volume.getWidth()) * volume.getHeight() * volume.getDepth();
    const BrickGrid& grid = volume.getBrickGrid();
    // Floats made in full let the samples go.
    const double samples = volume.voxelsOnDemand() ? voxels * sizeof(uint16_t) : 0.0;
    const double floats = volume.voxelsOnDemand() ? double(voxelCacheStats().residentBytes)
                                                  : voxels * 2 * sizeof(float);
    const double bricks = double(grid.minimum.size() + grid.maximum.size()) * sizeof(float) + double(grid.flat.size()) +
                          double(cache.ownGrid.minimum.size() + cache.ownGrid.maximum.size()) * sizeof(float) +
                          double(cache.flatBricks.size() + cache.emptyBricks.size());
    const double total = samples + floats + bricks;
    std::printf("memory per voxel: samples %.2f, floats %.2f (%s, cache budget %.0f MB), brick data %.3f; total %.2f "
                "bytes, %.2f beyond the floats' cache (%.0f MB in all)\n",
                samples / voxels, floats / voxels, volume.voxelsOnDemand() ? "made on demand" : "made in full",
                double(voxelCacheBudget()) / 1048576.0, bricks / voxels, total / voxels, (samples + bricks) / voxels,
                total / 1048576.0);
    if (volume.voxelsOnDemand()) {
        const VoxelCacheStats stats = voxelCacheStats();
        std::printf("float cache: %llu chunks of %llu KiB made, %llu dropped\n", (unsigned long long)stats.chunksMade,
                    (unsigned long long)(voxelCacheChunkBytes >> 10), (unsigned long long)stats.chunksDropped);
    }
}

double msSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// The whole frame as the display callback runs it, progress lines muted.
double timeWholeFrame()
{
    std::fflush(stdout);
    int saved = dup(1);
    int devNull = open("/dev/null", O_WRONLY);
    dup2(devNull, 1);
    auto start = std::chrono::steady_clock::now();
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    glLoadIdentity();
    renderVolume();
    glFinish();
    double ms = msSince(start);
    std::fflush(stdout);
    dup2(saved, 1);
    close(saved);
    close(devNull);
    return ms;
}

// frameBuffer as a binary PPM; OpenGL's row 0 is the bottom row.
void writeImage(const std::string& path)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        std::fprintf(stderr, "lumora-bench: %s: cannot write the image\n", path.c_str());
        return;
    }
    std::fprintf(file, "P6\n%d %d\n255\n", windowSize, windowSize);
    for (int row = windowSize - 1; row >= 0; --row)
        std::fwrite(frameBuffer + size_t(row) * windowSize * 3, 1, size_t(windowSize) * 3, file);
    std::fclose(file);
}

} // namespace

int main(int argc, char** argv)
{
    std::string threadsError;
    if (!takeThreadsArgument(argc, argv, threadsError)) {
        std::fprintf(stderr, "%s: %s\n", "lumora-bench", threadsError.c_str());
        return 2;
    }
    // Flags first; the numbers that remain keep their old places.
    std::string volumeFile;
    std::string only;
    bool fill = false;
    double turnY = 35.0, turnX = 20.0;
    bool fastOnly = std::getenv("LUMORA_BENCH_FAST_ONLY") != nullptr;
    std::vector<char*> numbers;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--volume" && i + 1 < argc) {
            volumeFile = argv[++i];
        } else if (argument == "--write-volume" && i + 1 < argc) {
            const char* target = argv[++i];
            if (!writeBenchDataSet(target)) {
                std::fprintf(stderr, "lumora-bench: %s: cannot write the generated data set\n", target);
                return 1;
            }
            return 0;
        } else if (argument == "--turn" && i + 1 < argc) {
            if (std::sscanf(argv[++i], "%lf,%lf", &turnY, &turnX) != 2) {
                std::fprintf(stderr, "lumora-bench: --turn takes Y,X in degrees\n");
                return 2;
            }
        } else if (argument == "--cache-mb" && i + 1 < argc) {
            const long megabytes = std::atol(argv[++i]);
            if (megabytes < 1) {
                std::fprintf(stderr, "lumora-bench: --cache-mb takes a number of megabytes, at least 1\n");
                return 2;
            }
            setVoxelCacheBudget(uint64_t(megabytes) << 20);
        } else if (argument == "--only" && i + 1 < argc) {
            only = argv[++i];
        } else if (argument == "--fill") {
            fill = true;
        } else if (argument == "--fast-only") {
            fastOnly = true;
        } else if (argument.size() > 1 && argument[0] == '-') {
            std::fprintf(stderr, "usage: lumora-bench [cpu repeats] [threads] [--threads N] [--volume FILE.dat] [--fill] "
                                 "[--fast-only] [--only CONFIG] [--turn Y,X] [--cache-mb N] [--write-volume FILE.dat]\n");
            return 2;
        } else {
            numbers.push_back(argv[i]);
        }
    }
    const int repeats = numbers.size() > 0 ? std::max(1, std::atoi(numbers[0])) : 2;
    // Fast only: the fast path alone (reference columns 0, "same" compares
    // the fast frame with the fast replays only), for quick turns while
    // tuning and for the peer comparison.
    const std::string dir = std::filesystem::temp_directory_path().string() + "/lumora-bench-" + std::to_string(getpid());
    std::filesystem::create_directories(dir);
    // The data set cast: FILE of --volume, else the generated one.
    const std::string path = volumeFile.empty() ? dir + "/bench.dat" : volumeFile;
    if (volumeFile.empty() && !writeBenchDataSet(path)) {
        std::fprintf(stderr, "lumora-bench: %s: cannot write the generated data set\n", path.c_str());
        return 1;
    }
    std::fflush(stdout);
    bool loaded;
    {
        int saved = dup(1);
        int devNull = open("/dev/null", O_WRONLY);
        dup2(devNull, 1);
        loaded = volume.load(path);
        std::fflush(stdout);
        dup2(saved, 1);
        close(saved);
        close(devNull);
    }
    std::filesystem::remove_all(dir);
    if (!loaded || (volumeFile.empty() && volume.getWidth() != benchWidth)) {
        std::fprintf(stderr, "lumora-bench: %s: the data set did not load\n", path.c_str());
        return 1;
    }

    glutInit(&argc, argv);
    glutInitDisplayMode(GLUT_RGBA | GLUT_DOUBLE | GLUT_ALPHA | GLUT_DEPTH);
    glutInitWindowPosition(320, 50);
    glutInitWindowSize(windowSize, windowSize);
    renderWindowId = glutCreateWindow("Lumora");
    // freeglut insists on a display function; frames are drawn by hand here.
    glutDisplayFunc([] {});
    if (glewInit() != GLEW_OK) {
        std::fprintf(stderr, "lumora-bench: cannot initialise GLEW\n");
        return 1;
    }
    glViewport(0, 0, windowSize, windowSize);
    glClearDepth(1.0);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glFrontFace(GL_CCW);
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    for (int i = 0; i < 20; ++i) {
        glutMainLoopEvent();
        usleep(10000);
    }

    fillBenchTables();
    benchViewRotation(camRot, turnY, turnX);
    lightVector = new Vector3(0.0f, 3.0f, 5.0f);
    ambientTerm = 0.2f;
    stepSize = 1.0f;
    enableAdaptStepSize = 1;
    enableProgressRefine = 1;
    renderMode = renderModeAccumulate;
    if (fill)
        camZoom = fillingZoom(volume.getWidth(), volume.getHeight(), volume.getDepth());
    setPerspectiveProjection();

    if (numbers.size() > 1)
        setThreadCount(std::atoi(numbers[1]));
    std::printf("lumora-bench: %s, %d x %d x %d voxels, %d x %d pixels, step size 1, trilinear, refinement on, %d threads, "
                "zoom %.6f, turned %g,%g, cache %llu MB\n",
                volumeFile.empty() ? "generated data set" : volumeFile.c_str(), volume.getWidth(), volume.getHeight(),
                volume.getDepth(), windowSize, windowSize, threadCount(), camZoom, turnY, turnX,
                (unsigned long long)(voxelCacheBudget() >> 20));
    std::printf("load average at the start: %.2f\n", loadAverage());
    std::printf("%-10s %-8s %-8s %9s %9s %7s %9s %9s %7s %9s %9s %7s %11s %11s %8s %4s %9s %9s %9s %8s %8s %11s\n",
                "mode", "shading", "adaptive", "ref frame", "fast frame", "ratio", "ref cast", "fast cast", "ratio",
                "ref cpu", "fast cpu", "ratio", "samples", "skipped", "stopped", "same", "nr frame", "nr cast", "nr cpu",
                "rays", "nr rays", "nr samples");
    const char* modeNames[] = {"accumulate", "MIP", "average"};
    const size_t pixels = size_t(windowSize) * windowSize;
    std::vector<unsigned char> entry(pixels * 4), exit(pixels * 3), referenceImage(pixels * 3),
        fastImage(pixels * 3), image(pixels * 3);
    FastPathCache cache;
    enableTrilinInterpol = 1;
    // One untimed lit frame on the fast path first: it builds the viewer's
    // brick grid and flat bricks, which a data set needs only once.
    renderMode = renderModeAccumulate;
    enablePreshading = 1;
    enableLight = 1;
    rayCasterReferencePath = false;
    timeWholeFrame();
    for (int mode = renderModeAccumulate; mode <= renderModeAverage; ++mode)
        for (int shaded = 1; shaded >= 0; --shaded)
            for (int adaptive = 1; adaptive >= 0; --adaptive) {
                const std::string name = std::string(modeNames[mode - 3]) + (shaded ? "-lit" : "-unshaded") +
                                         (adaptive ? "-on" : "-off");
                if (name.compare(0, only.size(), only) != 0)
                    continue;
                renderMode = mode;
                enablePreshading = shaded;
                enableLight = shaded;
                enableAdaptStepSize = adaptive;
                rayCasterReferencePath = true;
                const double referenceFrameMs = fastOnly ? 0.0 : timeWholeFrame();
                std::copy(frameBuffer, frameBuffer + pixels * 3, referenceImage.begin());
                rayCasterReferencePath = false;
                enableProgressRefine = 0;
                const double plainFrameMs = timeWholeFrame();
                std::vector<unsigned char> plainImage(frameBuffer, frameBuffer + pixels * 3);
                enableProgressRefine = 1;
                const double fastFrameMs = timeWholeFrame();
                std::copy(frameBuffer, frameBuffer + pixels * 3, fastImage.begin());
                if (fastOnly)
                    referenceImage = fastImage;
                if (const char* imageDir = std::getenv("LUMORA_BENCH_IMAGES"))
                    writeImage(std::string(imageDir) + "/" + modeNames[mode - 3] + (shaded ? "-lit" : "-unshaded") +
                               (adaptive ? "-adaptive" : "-fixed") + ".ppm");

                std::copy(entryBuffer, entryBuffer + entry.size(), entry.begin());
                std::copy(exitBuffer, exitBuffer + exit.size(), exit.begin());
                const RayFrame frame = currentRayFrame();
                RayFrame fastFrame = frame;
                prepareFastPath(fastFrame, cache, nullptr);
                const RayCastFunction referenceCast = selectRayCaster(frame.options, RayPath::reference);
                const RayCastFunction fastCast = selectRayCaster(frame.options, RayPath::fast);
                double bestReference = 1e300, bestFast = 1e300, bestReferenceCpu = 1e300, bestFastCpu = 1e300;
                ImageLoopStats stats;
                bool same = referenceImage == fastImage && plainImage == fastImage;
                double bestPlain = 1e300, bestPlainCpu = 1e300;
                ImageLoopStats plainStats;
                for (int r = 0; r < repeats; ++r) {
                    auto start = std::chrono::steady_clock::now();
                    double cpuStart = processCpuMs();
                    if (!fastOnly) {
                        runImageLoop(frame, referenceCast, entry.data(), exit.data(), image.data(), windowSize,
                                     windowSize, true, ImageLoopObserver());
                        bestReference = std::min(bestReference, msSince(start));
                        bestReferenceCpu = std::min(bestReferenceCpu, processCpuMs() - cpuStart);
                        same = same && image == referenceImage;
                    } else {
                        bestReference = bestReferenceCpu = 0.0;
                    }
                    start = std::chrono::steady_clock::now();
                    cpuStart = processCpuMs();
                    stats = runFastImageLoop(fastFrame, fastCast, entry.data(), exit.data(), image.data(), windowSize,
                                             windowSize, true, ImageLoopObserver());
                    bestFast = std::min(bestFast, msSince(start));
                    bestFastCpu = std::min(bestFastCpu, processCpuMs() - cpuStart);
                    same = same && image == referenceImage;
                    start = std::chrono::steady_clock::now();
                    cpuStart = processCpuMs();
                    plainStats = runFastImageLoop(fastFrame, fastCast, entry.data(), exit.data(), image.data(),
                                                  windowSize, windowSize, false, ImageLoopObserver());
                    bestPlain = std::min(bestPlain, msSince(start));
                    bestPlainCpu = std::min(bestPlainCpu, processCpuMs() - cpuStart);
                    same = same && image == referenceImage;
                }
                std::printf("%-10s %-8s %-8s %9.1f %9.1f %7.1f %9.1f %9.1f %7.1f %9.1f %9.1f %7.1f %11llu %11llu "
                            "%8llu %4s %9.1f %9.1f %9.1f %8lld %8lld %11llu\n",
                            modeNames[mode - 3], shaded ? "lit" : "unshaded", adaptive ? "on" : "off",
                            referenceFrameMs, fastFrameMs, referenceFrameMs / fastFrameMs, bestReference, bestFast,
                            bestReference / bestFast, bestReferenceCpu, bestFastCpu, bestReferenceCpu / bestFastCpu,
                            stats.rays.samples, stats.rays.skipped, stats.rays.stoppedEarly, same ? "yes" : "NO", plainFrameMs,
                            bestPlain, bestPlainCpu, stats.raysCast, plainStats.raysCast, plainStats.rays.samples);
                std::fflush(stdout);
            }
    std::printf("(times in ms; ref = single-thread reference path, fast = fast path on %d threads; frame and cast\n"
                " are wall-clock times, cpu the processor time of all threads during the cast; nr = the fast path with\n"
                " progressive refinement off; rays = rays cast, the rest copied from an equal neighbour or background)\n",
                threadCount());
    printMemoryPerVoxel(cache);
    std::printf("load average at the end: %.2f\n", loadAverage());
    return 0;
}
