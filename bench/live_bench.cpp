// lumora-live-bench: the live view under a scripted drag, in the real
// viewer (both windows, the background frames, the render window's mouse
// handlers), at 768 x 768. For the generated bench data set and every .dat
// file named on the command line it
//   - times a plain "Render Volume" (the whole frame on the GL thread, the
//     second of two, so the fast path's caches are built);
//   - turns "Live" on and replays a drag: a left press, then 60 motions of
//     8 pixels (about 1.5 degrees of the trackball each) 16 ms apart, then
//     the button held still until the full image shows (the view rests
//     after 150 ms without input, button held or not), then 10 more
//     motions and the release;
//   - reports, per input, the time from the input to the first image of a
//     frame started at or after it, drawn in the window (median and 95th
//     percentile; "miss": inputs whose frame never showed before the next
//     one did); the images drawn per second during the drag and k, the
//     window's side over the median side of the images cast while moving
//     (768 / k rays a side); the time from the last motion to the full
//     image while the button is held; the time from the release to the full
//     image and its ratio to the plain frame; the processor use of the idle
//     program for the 2 s after it; and the GL thread's time per input (the
//     motion's callbacks: change test, frame start, redraw) and per image
//     drawn (the redraw that shows it).
// With --preset NAME the files get that preset (as picked in the list, with
// its options), with --smooth-off then "Smooth surfaces" off again; the
// bench data set keeps its own tables.
// The GLUT loop is run by hand (glutMainLoopEvent, then 0.5 ms of sleep).
//
// Needs an X display; run it under Xvfb:
//   xvfb-run -a -s "-screen 0 1280x1024x24" build/release/bench/lumora-live-bench [FILE.dat ...]

#include <GL/glew.h>
#include <GL/freeglut.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "base/CommandLineOptions.h"
#include "state/AppState.h"
#include "app/Display.h"
#include "app/LiveView.h"
#include "app/PresetChoice.h"
#include "app/Startup.h"
#include "app/WindowNavigation.h"
#include "bench/BenchVolume.h"
#include "controls/Controls.h"
#include "render/BackgroundFrame.h"
#include "transfer/TransferFunctionPresets.h"
#include "base/ThreadPool.h"
#include "views/Projection.h"
#include "views/SliceRenderer.h"

namespace {

// Standard output muted (progress lines, load messages) while alive.
struct Muted {
    int saved;
    int devNull;
    Muted()
    {
        std::fflush(stdout);
        saved = dup(1);
        devNull = open("/dev/null", O_WRONLY);
        dup2(devNull, 1);
    }
    ~Muted()
    {
        std::fflush(stdout);
        dup2(saved, 1);
        close(saved);
        close(devNull);
    }
};

double now()
{
    return frameClockSeconds();
}

// One round of the event loop.
void pump()
{
    glutMainLoopEvent();
    usleep(500);
}

struct Shown {
    unsigned generation;
    double at;
    bool coarse;
    bool final;
    double startedAt;
    int side;  // the frame's image side in rays
    double passSeconds;
};

// The GL thread's time in steps that drew an image.
std::vector<double> drawMs;

// Runs step (one pump, or an input whose callbacks may draw) and records
// the image it drew, if any. Returns the step's time in ms.
template <typename Step>
double recording(std::vector<Shown>& shown, Step step)
{
    const long long before = liveFrameLog().imagesShown;
    const double start = frameClockSeconds();
    step();
    const double ms = (frameClockSeconds() - start) * 1e3;
    const LiveFrameLog& log = liveFrameLog();
    if (log.imagesShown != before) {
        shown.push_back({log.shownGeneration, log.shownAt, log.shownCoarse, log.shownFinal, log.shownStartedAt,
                         log.shownSide, log.shownPassSeconds});
        drawMs.push_back(ms);
    }
    return ms;
}

// Pumps until time `until`, recording every image drawn.
void pumpUntil(double until, std::vector<Shown>& shown)
{
    do
        recording(shown, pump);
    while (now() < until);
}

bool finalShown()
{
    const LiveFrameLog& log = liveFrameLog();
    return log.shownGeneration == log.startedGeneration && log.shownFinal && !log.startedCoarse;
}

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return -1.0;
    std::sort(values.begin(), values.end());
    const size_t i = std::min(values.size() - 1, size_t(p * double(values.size() - 1) + 0.5));
    return values[i];
}

// The preset for the files (-1: none) and whether smooth surfaces go off after it.
int presetIndex = -1;
bool smoothOff = false;

void benchDataSet(const std::string& name, int index, bool benchTables)
{
    {
        Muted quiet;
        backgroundRendering = false;
        liveViewBox->set_int_val(0);
        userSetInt(volumeFileGroup, index);
        userSetInt(renderModeGroup, renderModeAccumulate);
        if (benchTables)
            fillBenchTables();
        else if (presetIndex >= 0)
            choosePreset(presetIndex);
        if (!benchTables && smoothOff)
            userSetInt(enableSmoothSurfacesBox, 0);
        setBenchView();
        camRotControl->set_float_array_val(camRot);
        glutSetWindow(renderWindowId);
        setPerspectiveProjection();
    }
    // The plain frame, twice; the second one counts.
    double plainMs = 0.0;
    for (int i = 0; i < 2; ++i) {
        Muted quiet;
        const double start = now();
        renderRequested = true;
        displayCallback();
        glFinish();
        plainMs = (now() - start) * 1e3;
    }

    std::vector<Shown> shown;
    std::vector<double> inputAt;
    // Per input: the last frame started before it.
    std::vector<unsigned> generationAtInput;
    double backgroundMs = 0.0, dragStart = 0.0, dragEnd = 0.0, fullMs = 0.0, idleCpu = 0.0, heldMs = 0.0;
    std::vector<double> inputMs;
    drawMs.clear();
    backgroundRendering = true;
    {
        Muted quiet;
        // "Live" on casts the view once in full.
        userSetInt(liveViewBox, 1);
        while (!finalShown())
            pump();
        // A background "Render Volume", for comparison.
        double start = now();
        onRenderVolume(0);
        while (!finalShown())
            pump();
        backgroundMs = (now() - start) * 1e3;

        // The drag.
        const int x0 = 384 - 240, y = 300, steps = 60;
        const double period = 0.016;
        onRenderWindowMouse(GLUT_LEFT_BUTTON, GLUT_DOWN, x0, y);
        dragStart = now();
        for (int i = 0; i < steps; ++i) {
            pumpUntil(dragStart + i * period, shown);
            generationAtInput.push_back(liveFrameLog().startedGeneration);
            inputAt.push_back(now());
            inputMs.push_back(recording(shown, [&] { onRenderWindowMotion(x0 + 8 * (i + 1), y); }));
        }
        const double lastMotion = inputAt.back();
        pumpUntil(dragStart + steps * period, shown);
        dragEnd = now();
        // Held still, the button down: the full image comes once the view rests.
        while (!finalShown())
            pumpUntil(now(), shown);
        heldMs = (liveFrameLog().shownAt - lastMotion) * 1e3;
        // A few more motions, so the release ends a drag.
        const int more = 10;
        const double moreStart = now();
        for (int i = 0; i < more; ++i) {
            pumpUntil(moreStart + i * period, shown);
            recording(shown, [&] { onRenderWindowMotion(x0 + 8 * (steps - i - 1), y); });
        }
        pumpUntil(moreStart + more * period, shown);
        const double releaseAt = now();
        recording(shown, [&] { onRenderWindowMouse(GLUT_LEFT_BUTTON, GLUT_UP, x0 + 8 * (steps - more), y); });
        while (!finalShown())
            pumpUntil(now(), shown);
        fullMs = (liveFrameLog().shownAt - releaseAt) * 1e3;

        const double idleCpuStart = processCpuMs();
        const double idleStart = now();
        while (now() < idleStart + 2.0) {
            glutMainLoopEvent();
            usleep(10000);
        }
        idleCpu = (processCpuMs() - idleCpuStart) / ((now() - idleStart) * 1e3) * 100.0;
        liveViewBox->set_int_val(0);
        backgroundRendering = false;
    }

    std::vector<double> latencies;
    int unanswered = 0;
    for (size_t i = 0; i < inputAt.size(); ++i) {
        bool found = false;
        for (const Shown& s : shown)
            if (s.generation > generationAtInput[i] && s.at >= inputAt[i]) {
                latencies.push_back((s.at - inputAt[i]) * 1e3);
                found = true;
                break;
            }
        unanswered += found ? 0 : 1;
    }
    // LUMORA_LIVE_BENCH_TRACE set: every input and every image drawn.
    if (std::getenv("LUMORA_LIVE_BENCH_TRACE") != nullptr) {
        for (size_t i = 0; i < inputAt.size(); ++i)
            std::printf("input %2zu at %8.1f ms, last frame started %u\n", i, (inputAt[i] - dragStart) * 1e3,
                        generationAtInput[i]);
        for (const Shown& s : shown)
            std::printf("image of frame %u at %8.1f ms%s%s (frame started at %8.1f ms, side %d)\n", s.generation,
                        (s.at - dragStart) * 1e3, s.coarse ? " coarse" : "", s.final ? " final" : "",
                        (s.startedAt - dragStart) * 1e3, s.side);
    }
    int imagesDuringDrag = 0;
    std::vector<double> frameMs, passMs, sides;
    for (const Shown& s : shown) {
        if (s.at < dragStart || s.at > dragEnd)
            continue;
        ++imagesDuringDrag;
        if (s.coarse && s.final) {
            frameMs.push_back((s.at - s.startedAt) * 1e3);
            passMs.push_back(s.passSeconds * 1e3);
            sides.push_back(s.side);
        }
    }
    const double side = percentile(sides, 0.5);
    std::printf("%-22s %9.0f %9.0f %8.1f %8.1f %8.1f %5.2f %8.0f %9.0f %7.2f %8.1f %5d\n", name.c_str(), plainMs,
                backgroundMs, percentile(latencies, 0.5), percentile(latencies, 0.95),
                imagesDuringDrag / (dragEnd - dragStart), side > 0 ? 768.0 / side : 0.0, heldMs, fullMs,
                fullMs / plainMs, idleCpu, unanswered);
    std::printf("%-22s frames while moving: %.0f x %.0f rays (median; %.0f to %.0f), %.1f ms start to image "
                "(median), %.2f ms of it on the GL thread; GL thread per input %.2f ms (median, 95th %.2f), per "
                "image drawn %.2f ms\n",
                "", side, side, percentile(sides, 0.0), percentile(sides, 1.0), percentile(frameMs, 0.5),
                percentile(passMs, 0.5), percentile(inputMs, 0.5), percentile(inputMs, 0.95),
                percentile(drawMs, 0.5));
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    std::string threadsError;
    if (!takeThreadsArgument(argc, argv, threadsError)) {
        std::fprintf(stderr, "%s: %s\n", "lumora-live-bench", threadsError.c_str());
        return 2;
    }
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--preset" && i + 1 < argc) {
            const TransferFunctionPreset* preset = findTransferFunctionPreset(argv[++i]);
            if (preset == nullptr) {
                std::fprintf(stderr, "lumora-live-bench: no preset \"%s\" (the presets: %s)\n", argv[i],
                             transferFunctionPresetNames().c_str());
                return 2;
            }
            presetIndex = int(preset - transferFunctionPresets().data());
        } else if (argument == "--smooth-off") {
            smoothOff = true;
        } else {
            files.push_back(argument);
        }
    }
    const std::string dir =
        std::filesystem::temp_directory_path().string() + "/lumora-live-bench-" + std::to_string(getpid());
    std::filesystem::create_directories(dir);
    const std::string benchFile = dir + "/bench.dat";
    if (!writeBenchDataSet(benchFile)) {
        std::fprintf(stderr, "lumora-live-bench: %s: cannot write the generated data set\n", benchFile.c_str());
        return 1;
    }
    files.insert(files.begin(), benchFile);
    {
        Muted quiet;
        initData(files);
        int glutArgc = 1;
        char* glutArgv[] = {argv[0], nullptr};
        if (initGraphics(glutArgc, glutArgv) != 0)
            return 1;
        uploadVolumeTexture();
        appPhase = appPhaseRunning;
        for (int i = 0; i < 30; ++i)
            pump();
    }
    std::printf("lumora-live-bench: %d threads, 768 x 768, load average %.2f\n", threadCount(), loadAverage());
    std::printf("%-22s %9s %9s %8s %8s %8s %5s %8s %9s %7s %8s %5s\n", "data set", "plain ms", "bg ms", "first50",
                "first95", "img/s", "k", "held ms", "full ms", "/plain", "idle cpu", "miss");
    for (size_t i = 0; i < files.size(); ++i)
        benchDataSet(i == 0 ? "bench 256x256x170" : std::filesystem::path(files[i]).filename().string(),
                     builtInVolumeCount + int(i), i == 0);
    std::printf("load average at the end: %.2f\n", loadAverage());
    std::filesystem::remove_all(dir);
    return 0;
}
