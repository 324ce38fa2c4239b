// lumora-moving-bench: the cost of frames cast while the view moves, GL-free,
// on the scenes that bound their quality (bench/MovingScenes.h: the
// benchmarks' volume, the generated head CT with "CT bone", and that CT
// resampled and shown as picking "CT bone" shows it), lit, with
// adaptive steps. For the window side 768 over k = 1, 2, 3, 4, 6 and 8 it
// casts each scene's frame exact and while moving, as the live view casts
// them (rays from the camera, the fast loop on the worker threads, no
// refinement), and prints the best time of the repeats, microseconds of
// processor per ray (the time times the threads over the rays), march
// steps per ray, the share of the steps in bricks of zero opacity and the
// share of the rays stopped early, and for the moving frame the least
// processor time of the whole process per ray ("cpu us": unlike the clock
// time, not raised by other programs that take the same cores); at the end the PSNR of the moving frame
// at 768 x 768 against the exact one.
//   build/release/bench/lumora-moving-bench [--threads N] [--repeats R] [--k LIST] [--smooth]
//       [--moving-only] [--only TEXT] [--viewed-ct SIZE,SLICES] [--volume FILE.dat [--preset NAME]]
// --viewed-ct: the size of the generated CT series that is resampled and
// shown as picking "CT bone" shows it (default 192,96, the quality test's);
// --smooth: "Smooth surfaces" on (the CT presets turn it on); --moving-only:
// the moving frames alone, for profiling them (no PSNR); --only: the scenes
// whose name holds TEXT ("bench", "resampled"); --volume: that file
// too, with the preset's tables (default "CT bone"), the benchmarks'
// rotation, framed. Pin it with taskset for figures that compare builds.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "base/CommandLineOptions.h"
#include "base/ThreadPool.h"
#include "bench/BenchScene.h"
#include "bench/MovingScenes.h"

namespace {

double seconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

} // namespace

int main(int argc, char** argv)
{
    std::string threadsError;
    if (!takeThreadsArgument(argc, argv, threadsError)) {
        std::fprintf(stderr, "lumora-moving-bench: %s\n", threadsError.c_str());
        return 2;
    }
    int repeats = 5;
    bool smooth = false, movingOnly = false;
    std::string volumeFile, presetName = "CT bone", only;
    std::vector<int> ks = {1, 2, 3, 4, 6, 8};
    int ctSize = viewedCtSize, ctSlices = viewedCtSlices;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--repeats" && i + 1 < argc) {
            repeats = std::max(1, std::atoi(argv[++i]));
        } else if (argument == "--k" && i + 1 < argc) {
            ks.clear();
            for (const char* p = argv[++i]; *p;) {
                ks.push_back(std::max(1, std::atoi(p)));
                while (*p && *p != ',')
                    ++p;
                if (*p == ',')
                    ++p;
            }
        } else if (argument == "--volume" && i + 1 < argc) {
            volumeFile = argv[++i];
        } else if (argument == "--preset" && i + 1 < argc) {
            presetName = argv[++i];
        } else if (argument == "--viewed-ct" && i + 1 < argc) {
            if (std::sscanf(argv[++i], "%d,%d", &ctSize, &ctSlices) != 2) {
                std::fprintf(stderr, "lumora-moving-bench: --viewed-ct wants SIZE,SLICES\n");
                return 2;
            }
        } else if (argument == "--moving-only") {
            movingOnly = true;
        } else if (argument == "--smooth") {
            smooth = true;
        } else if (argument == "--only" && i + 1 < argc) {
            only = argv[++i];
        } else {
            std::fprintf(stderr, "usage: lumora-moving-bench [--threads N] [--repeats R] [--k 1,2,3] [--smooth] [--moving-only] [--only TEXT] [--viewed-ct SIZE,SLICES] [--volume F.dat [--preset NAME]]\n");
            return 2;
        }
    }
    std::printf("lumora-moving-bench: %d threads, load average %.2f\n", threadCount(), loadAverage());
    struct SceneSource {
        std::string name;
        std::function<bool(MovingScene&, std::string&)> load;
    };
    std::vector<SceneSource> scenes = {{"bench 256x256x170", loadBenchMovingScene},
                                       {"head CT, CT bone", loadCtMovingScene},
                                       {"head CT " + std::to_string(ctSize) + "x" + std::to_string(ctSlices) +
                                            " resampled, as picking CT bone shows it",
                                        [&](MovingScene& scene, std::string& error) {
                                            return loadViewedCtMovingScene(scene, ctSize, ctSlices, error);
                                        }}};
    if (!volumeFile.empty())
        scenes.push_back({volumeFile + ", " + presetName, [&](MovingScene& scene, std::string& error) {
                              return loadFileMovingScene(scene, volumeFile, presetName, error);
                          }});
    for (const auto& s : scenes) {
        if (!only.empty() && s.name.find(only) == std::string::npos)
            continue;
        MovingScene scene;
        std::string error;
        // The load's progress lines go to /dev/null.
        std::fflush(stdout);
        const int saved = dup(1), devNull = open("/dev/null", O_WRONLY);
        dup2(devNull, 1);
        const bool loaded = s.load(scene, error);
        std::fflush(stdout);
        dup2(saved, 1);
        close(saved);
        close(devNull);
        if (!loaded) {
            std::fprintf(stderr, "lumora-moving-bench: %s\n", error.c_str());
            return 1;
        }
        std::printf("%s\n%4s %5s %10s %8s %8s %6s %6s %10s %8s %8s %6s %6s %8s\n", s.name.c_str(), "k", "side",
                    "exact ms", "us/ray", "steps", "empty", "stop", "moving ms", "us/ray", "steps", "empty", "stop",
                    "cpu us");
        RayOptions options;
        options.smoothSurfaces = smooth;
        options.preciseRays = smooth;
        FastPathCache cache;
        castMovingScene(scene, options, false, 64, cache);
        for (int k : ks) {
            const int side = std::max(1, 768 / k);
            double best[2] = {movingOnly ? 0.0 : 1e30, 1e30};
            double bestCpu[2] = {movingOnly ? 0.0 : 1e30, 1e30};
            double steps[2] = {0, 0}, skipped[2] = {0, 0}, stopped[2] = {0, 0};
            for (int moving = movingOnly ? 1 : 0; moving < 2; ++moving)
                for (int r = 0; r < repeats; ++r) {
                    ImageLoopStats stats;
                    const double start = seconds(), startCpu = processCpuMs();
                    castMovingScene(scene, options, moving != 0, side, cache, &stats);
                    best[moving] = std::min(best[moving], seconds() - start);
                    bestCpu[moving] = std::min(bestCpu[moving], processCpuMs() - startCpu);
                    steps[moving] = double(stats.rays.samples) / double(std::max(1LL, stats.raysCast));
                    skipped[moving] = double(stats.rays.skipped) / double(std::max(1ULL, stats.rays.samples));
                    stopped[moving] = double(stats.rays.stoppedEarly) / double(std::max(1LL, stats.raysCast));
                }
            const double rays = double(side) * side;
            std::printf("%4d %5d %10.2f %8.3f %8.1f %6.2f %6.2f %10.2f %8.3f %8.1f %6.2f %6.2f %8.3f\n", k, side,
                        best[0] * 1e3, best[0] * 1e6 * threadCount() / rays, steps[0], skipped[0], stopped[0],
                        best[1] * 1e3, best[1] * 1e6 * threadCount() / rays, steps[1], skipped[1], stopped[1],
                        bestCpu[1] * 1e3 / rays);
        }
        if (movingOnly)
            continue;
        const std::vector<unsigned char> exact = castMovingScene(scene, options, false, 768, cache);
        const std::vector<unsigned char> moving = castMovingScene(scene, options, true, 768, cache);
        std::printf("moving frame at 768 x 768 against the exact one: %.2f dB PSNR\n", imagePsnr(exact, moving));
    }
    std::printf("load average at the end: %.2f\n", loadAverage());
    return 0;
}
