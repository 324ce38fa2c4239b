// Speed of Volume::load on a generated 256 x 256 x 256 data set: seconds per
// load and voxels per second. The file is written once into a private
// temporary folder and removed at the end; the load's progress lines go to
// /dev/null while the benchmark runs so they do not bury the results.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "volume/Volume.h"

namespace {

const int side = 256;
std::string benchFile;

// A smooth blob with some ripple, so gradients and both histograms are busy.
bool writeGeneratedDataSet(const std::string& path)
{
    std::vector<uint16_t> samples(size_t(side) * side * side);
    size_t i = 0;
    for (int z = 0; z < side; ++z)
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x, ++i) {
                int dx = x - side / 2, dy = y - side / 2, dz = z - side / 2;
                int distance2 = dx * dx + dy * dy + dz * dz;
                int value = 4095 - distance2 / 4 + ((x ^ y ^ z) & 63);
                samples[i] = uint16_t(value < 0 ? 0 : value > 4095 ? 4095 : value);
            }
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    const unsigned char header[6] = {0, 1, 0, 1, 0, 1}; // 256 little-endian, three times
    bool ok = std::fwrite(header, 1, 6, file) == 6 &&
              std::fwrite(samples.data(), sizeof(uint16_t), samples.size(), file) == samples.size();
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

void loadVolume(benchmark::State& state)
{
    static Volume volume;
    double seconds = 0.0;
    {
        QuietStdout quiet;
        for (auto _ : state) {
            auto start = std::chrono::steady_clock::now();
            volume.load(benchFile);
            seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            benchmark::DoNotOptimize(volume.getGradientHistogramMax());
        }
    }
    if (volume.getWidth() != side) {
        state.SkipWithError("the generated data set did not load");
        return;
    }
    const double voxels = double(side) * side * side;
    state.counters["seconds_per_load"] = benchmark::Counter(seconds, benchmark::Counter::kAvgIterations);
    state.counters["voxels_per_second"] =
        benchmark::Counter(voxels * double(state.iterations()) / seconds);
}
BENCHMARK(loadVolume)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    std::string pattern = (std::filesystem::temp_directory_path() / "lumora-bench-XXXXXX").string();
    std::vector<char> folder(pattern.begin(), pattern.end());
    folder.push_back('\0');
    if (!::mkdtemp(folder.data())) {
        std::fprintf(stderr, "lumora-load-bench: cannot create a temporary folder under %s\n",
                     std::filesystem::temp_directory_path().c_str());
        return 1;
    }
    benchFile = std::string(folder.data()) + "/bench256.dat";
    int status = 0;
    if (!writeGeneratedDataSet(benchFile)) {
        std::fprintf(stderr, "%s: cannot write the generated data set\n", benchFile.c_str());
        status = 1;
    } else {
        benchmark::RunSpecifiedBenchmarks();
    }
    std::error_code ignored;
    std::filesystem::remove_all(folder.data(), ignored);
    return status;
}
