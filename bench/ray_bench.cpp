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
// With LUMORA_BENCH_IMAGES set to a folder, each configuration's image is
// also written there as a PPM file (top row first) to look at.
// With LUMORA_BENCH_FAST_ONLY set, the reference path is left out (its
// columns show 0), for quick turns while tuning the fast path.
// The replayed loops are repeated (default 2) and the fastest run reported;
// the whole frame runs once per path and configuration, its progress lines
// sent to /dev/null, after one untimed fast frame that builds the data set's
// brick grid and gradient vectors (once per data set in the viewer too). The data set is written to a private temporary file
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

#include "app/AppState.h"
#include "bench/BenchVolume.h"
#include "app/Display.h"
#include "render/FastPath.h"
#include "render/ImageLoop.h"
#include "render/gl/RayCaster.h"
#include "base/ThreadPool.h"
#include "render/gl/Projection.h"

namespace {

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
    const int repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 2;
    // LUMORA_BENCH_FAST_ONLY set: the fast path alone (reference columns 0,
    // "same" compares the fast frame with the fast replays only), for quick
    // turns while tuning.
    const bool fastOnly = std::getenv("LUMORA_BENCH_FAST_ONLY") != nullptr;
    const std::string dir = std::filesystem::temp_directory_path().string() + "/lumora-bench-" + std::to_string(getpid());
    std::filesystem::create_directories(dir);
    const std::string path = dir + "/bench.dat";
    if (!writeBenchDataSet(path)) {
        std::fprintf(stderr, "lumora-bench: %s: cannot write the generated data set\n", path.c_str());
        return 1;
    }
    std::fflush(stdout);
    {
        int saved = dup(1);
        int devNull = open("/dev/null", O_WRONLY);
        dup2(devNull, 1);
        volume.load(path);
        std::fflush(stdout);
        dup2(saved, 1);
        close(saved);
        close(devNull);
    }
    std::filesystem::remove_all(dir);
    if (volume.getWidth() != benchWidth) {
        std::fprintf(stderr, "lumora-bench: the generated data set did not load\n");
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
    setBenchView();
    lightVector = new Vector3(0.0f, 3.0f, 5.0f);
    ambientTerm = 0.2f;
    stepSize = 1.0f;
    enableAdaptStepSize = 1;
    enableProgressRefine = 1;
    renderMode = renderModeAccumulate;
    setPerspectiveProjection();

    if (argc > 2)
        setThreadCount(std::atoi(argv[2]));
    std::printf("lumora-bench: %d x %d x %d voxels, %d x %d pixels, step size 1, trilinear, refinement on, %d threads\n",
                benchWidth, benchHeight, benchDepth, windowSize, windowSize, threadCount());
    std::printf("load average at the start: %.2f\n", loadAverage());
    std::printf("%-10s %-8s %-8s %9s %9s %7s %9s %9s %7s %9s %9s %7s %11s %11s %8s %4s\n", "mode", "shading",
                "adaptive", "ref frame", "fast frame", "ratio", "ref cast", "fast cast", "ratio", "ref cpu", "fast cpu",
                "ratio", "samples", "skipped", "stopped", "same");
    const char* modeNames[] = {"accumulate", "MIP", "average"};
    const size_t pixels = size_t(windowSize) * windowSize;
    std::vector<unsigned char> entry(pixels * 4), exit(pixels * 3), referenceImage(pixels * 3),
        fastImage(pixels * 3), image(pixels * 3);
    FastPathCache cache;
    enableTrilinInterpol = 1;
    // One untimed lit frame on the fast path first: it builds the viewer's
    // brick grid and gradient vectors, which a data set needs only once.
    renderMode = renderModeAccumulate;
    enablePreshading = 1;
    enableLight = 1;
    rayCasterReferencePath = false;
    timeWholeFrame();
    for (int mode = 3; mode <= 5; ++mode)
        for (int shaded = 1; shaded >= 0; --shaded)
            for (int adaptive = 1; adaptive >= 0; --adaptive) {
                renderMode = mode;
                enablePreshading = shaded;
                enableLight = shaded;
                enableAdaptStepSize = adaptive;
                rayCasterReferencePath = true;
                const double referenceFrameMs = fastOnly ? 0.0 : timeWholeFrame();
                std::copy(frameBuffer, frameBuffer + pixels * 3, referenceImage.begin());
                rayCasterReferencePath = false;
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
                bool same = referenceImage == fastImage;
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
                }
                std::printf("%-10s %-8s %-8s %9.1f %9.1f %7.1f %9.1f %9.1f %7.1f %9.1f %9.1f %7.1f %11llu %11llu "
                            "%8llu %4s\n",
                            modeNames[mode - 3], shaded ? "lit" : "unshaded", adaptive ? "on" : "off",
                            referenceFrameMs, fastFrameMs, referenceFrameMs / fastFrameMs, bestReference, bestFast,
                            bestReference / bestFast, bestReferenceCpu, bestFastCpu, bestReferenceCpu / bestFastCpu,
                            stats.rays.samples, stats.rays.skipped, stats.rays.stoppedEarly, same ? "yes" : "NO");
                std::fflush(stdout);
            }
    std::printf("(times in ms; ref = single-thread reference path, fast = fast path on %d threads; frame and cast\n"
                " are wall-clock times, cpu the processor time of all threads during the cast)\n",
                threadCount());
    std::printf("load average at the end: %.2f\n", loadAverage());
    return 0;
}
