// Speed of Volume::load on generated data sets: 256 x 256 x 256 and
// 301 x 370 x 316 (the size of a 0.5 mm MRI scan), once on one thread and
// once on every core. Reports seconds per load and voxels per second. Also
// the load of a tf file of 10,000 intensity and 10,000 gradient points in
// shuffled order with repeats (TransferFunction::loadFromFile).
//
// Built with the viewer, the program also times what a data-set switch in
// the viewer costs after the load: the volume texture upload
// (uploadVolumeTexture, finished with glFinish) in a GLUT window, and the
// load and upload together. That part needs an X display; run it under Xvfb:
//   xvfb-run -a build/release/bench/lumora-load-bench
// Without a display (or built without the viewer) only the load is timed.
//
// The files are written once into a private temporary folder and removed at
// the end; the load's progress lines go to /dev/null while the benchmark
// runs so they do not bury the results.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include "base/ThreadPool.h"
#include "settings/SettingsFormat.h"
#include "transfer/TransferFunction.h"
#include "volume/Volume.h"

#ifdef LUMORA_LOAD_BENCH_UPLOAD
#include <GL/glew.h>
#include <GL/freeglut.h>

#include "app/AppState.h"
#include "render/gl/SliceRenderer.h"
#endif

namespace {

struct DataSet {
    const char* name;
    int width, height, depth;
    std::string path;
};

const int tfPoints = 10000;
std::string tfFile;

DataSet dataSets[] = {
    {"256x256x256", 256, 256, 256, ""},
    {"301x370x316", 301, 370, 316, ""},
};

// A smooth blob with some ripple, so gradients and both histograms are busy.
bool writeGeneratedDataSet(const DataSet& set)
{
    std::vector<uint16_t> samples(size_t(set.width) * size_t(set.height) * size_t(set.depth));
    size_t i = 0;
    for (int z = 0; z < set.depth; ++z)
        for (int y = 0; y < set.height; ++y)
            for (int x = 0; x < set.width; ++x, ++i) {
                int dx = x - set.width / 2, dy = y - set.height / 2, dz = z - set.depth / 2;
                int distance2 = dx * dx + dy * dy + dz * dz;
                int value = 4095 - distance2 / 4 + ((x ^ y ^ z) & 63);
                samples[i] = uint16_t(value < 0 ? 0 : value > 4095 ? 4095 : value);
            }
    FILE* file = std::fopen(set.path.c_str(), "wb");
    if (!file)
        return false;
    const unsigned char header[6] = {
        (unsigned char)(set.width & 0xff),  (unsigned char)(set.width >> 8), (unsigned char)(set.height & 0xff),
        (unsigned char)(set.height >> 8), (unsigned char)(set.depth & 0xff), (unsigned char)(set.depth >> 8)};
    bool ok = std::fwrite(header, 1, 6, file) == 6 &&
              std::fwrite(samples.data(), sizeof(uint16_t), samples.size(), file) == samples.size();
    return std::fclose(file) == 0 && ok;
}

// tfPoints records of each kind at shuffled positions, one in ten repeating
// an earlier position.
bool writeTransferFunctionFile(const std::string& path)
{
    std::string content;
    uint32_t state = 1u;
    for (int k = 0; k < 2 * tfPoints; ++k) {
        state = state * 1664525u + 1013904223u;
        const float position = float(state >> 8) / float(1u << 24);
        const std::string record = formatSettingsNumber(position) + ";" + formatSettingsNumber(float(k % 97) / 96.0f);
        content += k % 2 == 0 ? "I2CO;" + record + ";10;20;30;255\n" : "G2O;" + record + "\n";
        if (k % 10 == 9)
            content += k % 2 == 0 ? "I2CO;" + record + ";0;0;0;0\n" : "G2O;" + record + "\n";
    }
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    bool ok = std::fwrite(content.data(), 1, content.size(), file) == content.size();
    return std::fclose(file) == 0 && ok;
}

class QuietStdout {
public:
    QuietStdout()
    {
        std::fflush(stdout);
        saved = ::dup(STDOUT_FILENO);
        int devNull = ::open("/dev/null", O_WRONLY);
        if (devNull >= 0) {
            ::dup2(devNull, STDOUT_FILENO);
            ::close(devNull);
        }
    }
    ~QuietStdout()
    {
        std::fflush(stdout);
        if (saved >= 0) {
            ::dup2(saved, STDOUT_FILENO);
            ::close(saved);
        }
    }
    QuietStdout(const QuietStdout&) = delete;
    QuietStdout& operator=(const QuietStdout&) = delete;

private:
    int saved;
};

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// User and system time of the whole process, every thread included: on a
// busy machine the wall time says more about the other programs than about
// the load, while this sum (divided by the threads) tells what an idle
// machine would take.
double processCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

#ifdef LUMORA_LOAD_BENCH_UPLOAD
Volume& benchVolume()
{
    return volume; // the viewer's own instance, which the texture upload reads
}
#else
Volume& benchVolume()
{
    static Volume instance;
    return instance;
}
#endif

// Arguments: data set index, thread count (0: every core).
void loadVolume(benchmark::State& state)
{
    const DataSet& set = dataSets[state.range(0)];
    setThreadCount(state.range(1) > 0 ? int(state.range(1)) : std::max(1, int(std::thread::hardware_concurrency())));
    Volume& target = benchVolume();
    double seconds = 0.0;
    double cpuSeconds = 0.0;
    bool loaded = true;
    {
        QuietStdout quiet;
        for (auto _ : state) {
            auto start = std::chrono::steady_clock::now();
            const double cpuStart = processCpuSeconds();
            loaded = target.load(set.path) && loaded;
            seconds += secondsSince(start);
            cpuSeconds += processCpuSeconds() - cpuStart;
            benchmark::DoNotOptimize(target.getGradientHistogramMax());
        }
    }
    if (!loaded || target.getWidth() != set.width) {
        state.SkipWithError("the generated data set did not load");
        return;
    }
    const double voxels = double(set.width) * set.height * set.depth;
    state.counters["threads"] = threadCount();
    state.counters["seconds_per_load"] = benchmark::Counter(seconds, benchmark::Counter::kAvgIterations);
    state.counters["cpu_seconds_all_threads"] = benchmark::Counter(cpuSeconds, benchmark::Counter::kAvgIterations);
    state.counters["voxels_per_second"] = benchmark::Counter(voxels * double(state.iterations()) / seconds);
}

void loadTransferFunctionFile(benchmark::State& state)
{
    TransferFunction tf;
    for (auto _ : state) {
        tf.loadFromFile(tfFile.c_str());
        benchmark::DoNotOptimize(tf.getI2COControlPointCount());
    }
    state.counters["i2co_points"] = tf.getI2COControlPointCount();
    state.counters["g2o_points"] = tf.getG2OControlPointCount();
}

#ifdef LUMORA_LOAD_BENCH_UPLOAD
// Arguments: data set index, 1 to time the load and the upload together,
// 0 for the upload alone (the volume loaded once beforehand).
void uploadTexture(benchmark::State& state)
{
    const DataSet& set = dataSets[state.range(0)];
    const bool withLoad = state.range(1) != 0;
    setThreadCount(std::max(1, int(std::thread::hardware_concurrency())));
    double seconds = 0.0;
    double cpuSeconds = 0.0;
    {
        QuietStdout quiet;
        if (!withLoad)
            volume.load(set.path);
        for (auto _ : state) {
            auto start = std::chrono::steady_clock::now();
            const double cpuStart = processCpuSeconds();
            if (withLoad)
                volume.load(set.path);
            uploadVolumeTexture();
            glFinish();
            seconds += secondsSince(start);
            cpuSeconds += processCpuSeconds() - cpuStart;
        }
    }
    if (volume.getWidth() != set.width || volumeTexture == 0) {
        state.SkipWithError("the generated data set did not load or upload");
        return;
    }
    state.counters["threads"] = threadCount();
    state.counters["seconds"] = benchmark::Counter(seconds, benchmark::Counter::kAvgIterations);
    state.counters["cpu_seconds_all_threads"] = benchmark::Counter(cpuSeconds, benchmark::Counter::kAvgIterations);
}

bool openWindow(int& argc, char** argv)
{
    if (!std::getenv("DISPLAY"))
        return false;
    glutInit(&argc, argv);
    glutInitDisplayMode(GLUT_RGBA | GLUT_DOUBLE | GLUT_DEPTH);
    glutInitWindowSize(256, 256);
    glutCreateWindow("lumora-load-bench");
    glutDisplayFunc([] {});
    return glewInit() == GLEW_OK;
}
#endif

void registerBenchmarks(bool withUpload)
{
    benchmark::RegisterBenchmark("tf_file/10000_points", loadTransferFunctionFile)->Unit(benchmark::kMillisecond);
    for (int set = 0; set < int(sizeof dataSets / sizeof dataSets[0]); ++set)
        for (int threads : {1, 0})
            benchmark::RegisterBenchmark((std::string("load/") + dataSets[set].name +
                                          (threads == 1 ? "/one_thread" : "/all_cores"))
                                             .c_str(),
                                         loadVolume)
                ->Args({set, threads})
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
#ifdef LUMORA_LOAD_BENCH_UPLOAD
    if (withUpload)
        for (int set = 0; set < int(sizeof dataSets / sizeof dataSets[0]); ++set)
            for (int withLoad : {0, 1})
                benchmark::RegisterBenchmark((std::string(withLoad ? "load_and_upload/" : "upload/") +
                                              dataSets[set].name)
                                                 .c_str(),
                                             uploadTexture)
                    ->Args({set, withLoad})
                    ->Unit(benchmark::kMillisecond)
                    ->UseRealTime();
#else
    (void)withUpload;
#endif
}

} // namespace

int main(int argc, char** argv)
{
    bool withUpload = false;
#ifdef LUMORA_LOAD_BENCH_UPLOAD
    withUpload = openWindow(argc, argv);
    if (!withUpload)
        std::fprintf(stderr, "lumora-load-bench: no display, so the texture upload is not timed\n");
#endif
    benchmark::Initialize(&argc, argv);
    std::string pattern = (std::filesystem::temp_directory_path() / "lumora-bench-XXXXXX").string();
    std::vector<char> folder(pattern.begin(), pattern.end());
    folder.push_back('\0');
    if (!::mkdtemp(folder.data())) {
        std::fprintf(stderr, "lumora-load-bench: cannot create a temporary folder under %s\n",
                     std::filesystem::temp_directory_path().c_str());
        return 1;
    }
    int status = 0;
    for (DataSet& set : dataSets) {
        set.path = std::string(folder.data()) + "/" + set.name + ".dat";
        if (!writeGeneratedDataSet(set)) {
            std::fprintf(stderr, "%s: cannot write the generated data set\n", set.path.c_str());
            status = 1;
        }
    }
    tfFile = std::string(folder.data()) + "/points.tf";
    if (!writeTransferFunctionFile(tfFile)) {
        std::fprintf(stderr, "%s: cannot write the transfer function file\n", tfFile.c_str());
        status = 1;
    }
    if (status == 0) {
        registerBenchmarks(withUpload);
        benchmark::RunSpecifiedBenchmarks();
    }
    std::error_code ignored;
    std::filesystem::remove_all(folder.data(), ignored);
    return status;
}
