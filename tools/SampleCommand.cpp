#include "tools/SampleCommand.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tools/SampleSets.h"

namespace {

void printUsage(std::FILE* stream)
{
    std::fprintf(stream,
                 "Usage: lumora-samples [options] FOLDER\n"
                 "Writes synthetic stand-ins for the viewer's seven data sets into FOLDER\n"
                 "(the viewer reads them from \"dat\"). A file that already exists is kept\n"
                 "as it is, so real data put in a stand-in's place is never overwritten.\n"
                 "\n"
                 "Options:\n"
                 "  --only NAME   generate only this set; NAME is its name in the viewer\n"
                 "                (\"skewed head\"), its file name or file stem; repeatable\n"
                 "  --scale S     shrink every axis by the factor S (0 < S <= 1), for quick\n"
                 "                tests; the file names stay the same\n"
                 "  --threads N   number of worker threads (default: one per core)\n"
                 "  --help        show this text\n"
                 "\n"
                 "Data sets:\n");
    for (const SampleSet& set : sampleSets())
        std::fprintf(stream, "  %-13s %-26s %d x %d x %d\n", set.name, set.fileName, set.width, set.height, set.depth);
}

int usageError(const std::string& message)
{
    std::fprintf(stderr, "lumora-samples: %s\n", message.c_str());
    std::fprintf(stderr, "Run 'lumora-samples --help' for the options.\n");
    return 2;
}

// A number from an option value, refusing trailing garbage.
bool parseNumber(const std::string& text, double& value)
{
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    return !text.empty() && end && *end == '\0';
}

} // namespace

int runSamplesCommand(int argc, const char* const* argv)
{
    std::string folder;
    std::vector<int> chosen;
    double scale = 1.0;
    int threadCount = int(std::thread::hardware_concurrency());
    if (threadCount < 1)
        threadCount = 2;

    for (int i = 1; i < argc; ++i) {
        std::string argument = argv[i];
        bool hasValue = i + 1 < argc;
        if (argument == "--help" || argument == "-h") {
            printUsage(stdout);
            return 0;
        } else if (argument == "--only") {
            if (!hasValue)
                return usageError("--only needs a data set name");
            int index = findSampleSet(argv[++i]);
            if (index < 0)
                return usageError(std::string("no data set is called '") + argv[i] + "'");
            chosen.push_back(index);
        } else if (argument == "--scale") {
            if (!hasValue || !parseNumber(argv[++i], scale) || !(scale > 0.0 && scale <= 1.0))
                return usageError("--scale needs a factor above 0 and at most 1");
        } else if (argument == "--threads") {
            double count = 0.0;
            if (!hasValue || !parseNumber(argv[++i], count) || count < 1.0 || count > 256.0 || count != double(int(count)))
                return usageError("--threads needs a whole number from 1 to 256");
            threadCount = int(count);
        } else if (!argument.empty() && argument[0] == '-') {
            return usageError("unknown option '" + argument + "'");
        } else if (folder.empty()) {
            folder = argument;
        } else {
            return usageError("only one FOLDER may be given");
        }
    }
    if (folder.empty())
        return usageError("no FOLDER given");
    if (chosen.empty())
        for (size_t i = 0; i < sampleSets().size(); ++i)
            chosen.push_back(int(i));

    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) {
        std::fprintf(stderr, "lumora-samples: %s: cannot create the folder: %s\n", folder.c_str(), error.message().c_str());
        return 1;
    }

    int failures = 0;
    for (int index : chosen) {
        const SampleSet& set = sampleSets()[size_t(index)];
        std::string path = (std::filesystem::path(folder) / set.fileName).string();
        if (fileExists(path)) {
            std::printf("- Kept %s (already there)\n", path.c_str());
            std::fflush(stdout);
            continue;
        }
        auto start = std::chrono::steady_clock::now();
        DatGrid grid = generateSample(set, scale, threadCount);
        std::string message;
        if (!saveDatFile(path, grid, false, message)) {
            std::fprintf(stderr, "lumora-samples: %s\n", message.c_str());
            ++failures;
            continue;
        }
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        double megabytes = double(6 + 2 * grid.voxelCount()) / (1024.0 * 1024.0);
        std::printf("- Generated %s (%s, %d x %d x %d, %.1f MB) in %.2f s\n", path.c_str(), set.name, grid.width,
                    grid.height, grid.depth, megabytes, seconds);
        std::fflush(stdout);
    }
    return failures == 0 ? 0 : 1;
}
