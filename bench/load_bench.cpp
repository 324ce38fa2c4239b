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
// With --stages the program instead times each stage from a NIfTI file to
// the first picture of a 301 x 370 x 316 MRI at 0.5 mm (a generated head:
// skin, skull, brain with smooth folds, a little noise; 16-bit samples,
// gzip-compressed): reading and decompression, conversion of the stored
// samples to floats, the value range and the window to 12 bits,
// resampling (none: the voxels are cubic), the volume's passes
// (normalisation with the intensity histogram, gradients with theirs,
// statistics, brick grid) and the texture upload (with a display), on one
// thread and on every core, wall clock and processor time of all threads:
//   xvfb-run -a build/release/bench/lumora-load-bench --stages [repeats]
//
// The files are written once into a private temporary folder and removed at
// the end; the load's progress lines go to /dev/null while the benchmark
// runs so they do not bury the results.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <zlib.h>

#include "base/CommandLineOptions.h"
#include "base/ThreadPool.h"
#include "bench/BenchScene.h"
#include "volume/CubicResample.h"
#include "volume/NiftiReader.h"
#include "volume/ScalarVolume.h"
#include "settings/SettingsFormat.h"
#include "transfer/TransferFunction.h"
#include "volume/Volume.h"

#ifdef LUMORA_LOAD_BENCH_UPLOAD
#include <GL/glew.h>
#include <GL/freeglut.h>

#include "state/AppState.h"
#include "views/SliceRenderer.h"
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
    setThreadCount(state.range(1) > 0 ? int(state.range(1)) : availableCores());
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
    setThreadCount(availableCores());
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


// --- Stages from a NIfTI file to the first picture -------------------------

const int mriWidth = 301, mriHeight = 370, mriDepth = 316;

// A head-like MRI: an ellipsoid of skin and fat, a darker skull band, a
// brain with smooth folds, dark ventricles, and a little noise, as int16
// samples in 0..~1200 (the range of a T1 scan).
int16_t mriSample(int x, int y, int z)
{
    const float cx = (x - mriWidth * 0.5f) / (mriWidth * 0.45f);
    const float cy = (y - mriHeight * 0.5f) / (mriHeight * 0.46f);
    const float cz = (z - mriDepth * 0.48f) / (mriDepth * 0.47f);
    const float r = std::sqrt(cx * cx + cy * cy + cz * cz);
    uint32_t h = uint32_t(x) * 73856093u ^ uint32_t(y) * 19349663u ^ uint32_t(z) * 83492791u;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    const float noise = float(h & 31) - 15.5f;
    float value;
    if (r > 1.0f)
        value = 0.0f;
    else if (r > 0.93f)
        value = 900.0f; // skin and fat
    else if (r > 0.86f)
        value = 150.0f; // skull
    else {
        const float folds = std::sin(x * 0.21f) * std::sin(y * 0.17f) * std::sin(z * 0.19f);
        const float ventricles = std::max(0.0f, 1.0f - 12.0f * (cx * cx * 4.0f + cy * cy + cz * cz * 2.0f));
        value = 620.0f + 180.0f * folds - 500.0f * ventricles;
    }
    return int16_t(value > 0.0f ? value + noise + 16.0f : 0.0f);
}

void putInt16(unsigned char* at, int value)
{
    at[0] = (unsigned char)(value & 0xff);
    at[1] = (unsigned char)((value >> 8) & 0xff);
}

void putFloat(unsigned char* at, float value)
{
    std::memcpy(at, &value, 4); // little-endian hosts only, as the rest of the bench
}

// A single-file NIfTI-1 (.nii.gz): 348-byte header, 4 bytes of no
// extension, then the int16 samples, gzip-compressed at zlib's default level.
bool writeMriNifti(const std::string& path)
{
    unsigned char header[352] = {};
    const int32_t headerSize = 348;
    std::memcpy(header, &headerSize, 4);
    const int dims[8] = {3, mriWidth, mriHeight, mriDepth, 1, 1, 1, 1};
    for (int i = 0; i < 8; ++i)
        putInt16(header + 40 + 2 * i, dims[i]);
    putInt16(header + 70, 4);  // datatype: signed 16-bit
    putInt16(header + 72, 16); // bits per voxel
    const float pixdim[8] = {1.0f, 0.5f, 0.5f, 0.5f, 1.0f, 1.0f, 1.0f, 1.0f};
    for (int i = 0; i < 8; ++i)
        putFloat(header + 76 + 4 * i, pixdim[i]);
    putFloat(header + 108, 352.0f); // vox_offset
    header[123] = 2;                // millimetres
    std::memcpy(header + 344, "n+1", 4);
    gzFile file = gzopen(path.c_str(), "wb");
    if (!file)
        return false;
    bool ok = gzwrite(file, header, sizeof header) == int(sizeof header);
    std::vector<int16_t> slice(size_t(mriWidth) * mriHeight);
    for (int z = 0; z < mriDepth && ok; ++z) {
        for (int y = 0; y < mriHeight; ++y)
            for (int x = 0; x < mriWidth; ++x)
                slice[size_t(y) * mriWidth + x] = mriSample(x, y, z);
        const unsigned bytes = unsigned(slice.size() * sizeof(int16_t));
        ok = gzwrite(file, slice.data(), bytes) == int(bytes);
    }
    return gzclose(file) == Z_OK && ok;
}

struct StageTime {
    double seconds = 0.0;
    double cpuSeconds = 0.0;
};

struct StageClock {
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    double cpuStart = processCpuSeconds();
    StageTime stop() const { return StageTime{secondsSince(start), processCpuSeconds() - cpuStart}; }
};

const int stageCount = 12;
const char* stageNames[stageCount] = {
    "gzip decompression alone (zlib, 1 thread)",
    "read + decompress + samples to floats",
    "value range",
    "window to 12 bits",
    "resampling (cubic voxels: none)",
    "volume: fresh arrays",
    "volume: normalisation + intensity histogram",
    "volume: gradients + gradient histogram",
    "volume: statistics",
    "volume: brick grid",
    "texture upload (glTexImage3D, glFinish)",
    "first picture (all but the first line)",
};

// One pass through the stages; false when a stage fails.
bool runStages(const std::string& path, StageTime* times, bool withUpload)
{
    (void)withUpload;
    {
        StageClock clock;
        gzFile file = gzopen(path.c_str(), "rb");
        if (!file)
            return false;
        gzbuffer(file, 1 << 20);
        std::vector<unsigned char> buffer(size_t(1) << 24);
        size_t total = 0;
        int got;
        while ((got = gzread(file, buffer.data(), unsigned(buffer.size()))) > 0)
            total += size_t(got);
        gzclose(file);
        times[0] = clock.stop();
        if (total < size_t(mriWidth) * mriHeight * mriDepth * 2)
            return false;
    }
    StageClock whole;
    ScalarVolume scan;
    NiftiInfo info;
    std::string error;
    StageClock clock;
    if (!readNiftiVolume(path, scan, info, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return false;
    }
    times[1] = clock.stop();
    clock = StageClock();
    ValueWindow window;
    findValueRange(scan, window);
    times[2] = clock.stop();
    clock = StageClock();
    DatGrid grid = rescaleToDat(scan, window);
    scan.values.clear();
    scan.values.shrink_to_fit();
    times[3] = clock.stop();
    clock = StageClock();
    CubicPlan plan = planCubicGrid(grid.width, grid.height, grid.depth, scan.spacing);
    if (plan.needed)
        grid = resampleToCubic(grid, scan.spacing, plan);
    times[4] = clock.stop();
    Volume& target = benchVolume();
    {
        QuietStdout quiet;
        if (!target.loadSamples(path, grid.width, grid.height, grid.depth, std::move(grid.samples)))
            return false;
    }
    const Volume::LoadPassTimes& passes = target.getLoadPassTimes();
    const Volume::PassTime* passList[5] = {&passes.allocate, &passes.normalise, &passes.gradients, &passes.statistics,
                                           &passes.bricks};
    for (int k = 0; k < 5; ++k)
        times[5 + k] = StageTime{passList[k]->seconds, passList[k]->cpuSeconds};
    times[10] = StageTime();
#ifdef LUMORA_LOAD_BENCH_UPLOAD
    if (withUpload) {
        clock = StageClock();
        uploadVolumeTexture();
        glFinish();
        times[10] = clock.stop();
    }
#endif
    times[11] = whole.stop();
    return target.getWidth() == mriWidth && target.getDepth() == mriDepth;
}

// Best of repeats per stage, on one thread and on every core.
int reportStages(int repeats, bool withUpload)
{
    std::string pattern = (std::filesystem::temp_directory_path() / "lumora-stages-XXXXXX").string();
    std::vector<char> folder(pattern.begin(), pattern.end());
    folder.push_back('\0');
    if (!::mkdtemp(folder.data())) {
        std::fprintf(stderr, "lumora-load-bench: cannot create a temporary folder\n");
        return 1;
    }
    const std::string path = std::string(folder.data()) + "/mri.nii.gz";
    int status = 0;
    if (!writeMriNifti(path)) {
        std::fprintf(stderr, "%s: cannot write the generated MRI\n", path.c_str());
        status = 1;
    }
    const int cores = availableCores();
    StageTime best[2][stageCount];
    for (int column = 0; column < 2 && status == 0; ++column) {
        setThreadCount(column == 0 ? 1 : cores);
        for (int r = 0; r < repeats && status == 0; ++r) {
            StageTime times[stageCount];
            if (!runStages(path, times, withUpload)) {
                std::fprintf(stderr, "%s: a stage failed\n", path.c_str());
                status = 1;
                break;
            }
            for (int k = 0; k < stageCount; ++k)
                if (r == 0 || times[k].seconds < best[column][k].seconds)
                    best[column][k] = times[k];
        }
    }
    if (status == 0) {
        std::printf("stages of a %d x %d x %d int16 NIfTI (.nii.gz, %.1f MB) to the first picture, best of %d; "
                    "load average %.2f\n",
                    mriWidth, mriHeight, mriDepth, double(std::filesystem::file_size(path)) / 1e6, repeats,
                    loadAverage());
        std::printf("%-46s %10s %10s %10s %10s\n", "stage", "1 thr wall", "1 thr cpu", "all wall", "all cpu");
        for (int k = 0; k < stageCount; ++k)
            std::printf("%-46s %10.3f %10.3f %10.3f %10.3f\n", stageNames[k], best[0][k].seconds,
                        best[0][k].cpuSeconds, best[1][k].seconds, best[1][k].cpuSeconds);
        std::printf("(seconds; all = %d threads; cpu = processor time of all threads; the texture upload is 0 "
                    "without a display)\n",
                    cores);
    }
    std::error_code ignored;
    std::filesystem::remove_all(folder.data(), ignored);
    return status;
}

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
    std::string threadsError;
    if (!takeThreadsArgument(argc, argv, threadsError)) {
        std::fprintf(stderr, "%s: %s\n", "lumora-load-bench", threadsError.c_str());
        return 2;
    }
    bool withUpload = false;
#ifdef LUMORA_LOAD_BENCH_UPLOAD
    withUpload = openWindow(argc, argv);
    if (!withUpload)
        std::fprintf(stderr, "lumora-load-bench: no display, so the texture upload is not timed\n");
#endif
    if (argc > 1 && std::string(argv[1]) == "--stages")
        return reportStages(argc > 2 ? std::max(1, std::atoi(argv[2])) : 2, withUpload);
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
