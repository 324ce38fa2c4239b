/*
 * Generates the sample data sets that a folder still lacks. runSamplesCommand sets the defaults
 * and lets the handlers of samplesSyntax fill a SampleArguments with indexes into sampleSets(), a
 * scale and a thread count; then it creates the folder and goes through the chosen sets one by
 * one. A set whose file exists is left alone, and a set that fails to save does not stop the rest,
 * so running the command again fills in what is missing.
 */
#include "tools/SampleCommand.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "base/CommandLineOptions.h"
#include "base/ThreadPool.h"
#include "tools/SampleSets.h"
#include "tools/ToolMessages.h"

namespace {

const char* const program = "lumora-samples";

int usageError(const std::string& message) { return toolUsageError(program, message); }

// A number from an option value, refusing trailing garbage.
bool parseNumber(const std::string& text, double& value)
{
    char* end = nullptr;
    // value is written even when the text is then refused, for example 0.5 for "0.5x", so callers
    // must go by the result.
    value = std::strtod(text.c_str(), &end);
    return !text.empty() && end && *end == '\0';
}

// The options of lumora-samples, in the order of the usage text. Each row
// says all there is to say about its option: adding one is adding a row.
struct SampleArguments {
    // Indexes into sampleSets() in the order given; left empty it means all sets, and a name given
    // twice appears twice.
    std::vector<int> chosen;
    double scale = 1.0;
    int threadCount = 0;
    bool help = false;
};

// The handlers write into arguments by reference, so it must outlive the returned syntax.
CommandLineSyntax samplesSyntax(SampleArguments& arguments)
{
    CommandLineSyntax syntax;
    syntax.unknownOption = [](const std::string& option) { return "unknown option '" + option + "'"; };
    syntax.options = {
        {"only", 0, 1, "",
         "  --only NAME   generate only this set; NAME is its name in the viewer\n"
         "                (\"skewed head\"), its file name or file stem; repeatable\n",
         "--only needs a data set name",
         [&arguments](const std::vector<std::string>& values, std::string& error) {
             const int index = findSampleSet(values[0]);
             if (index < 0) {
                 error = "no data set is called '" + values[0] + "'";
                 return false;
             }
             arguments.chosen.push_back(index);
             return true;
         }},
        {"scale", 0, 1, "",
         "  --scale S     shrink every axis by the factor S (0 < S <= 1), for quick\n"
         "                tests; the file names stay the same\n",
         "--scale needs a factor above 0 and at most 1",
         [&arguments](const std::vector<std::string>& values, std::string&) {
             double& scale = arguments.scale;
             // Both comparisons are false for a NaN, which strtod reads from "nan", so it is
             // refused just like 0 or 1.5.
             return parseNumber(values[0], scale) && scale > 0.0 && scale <= 1.0;
         }},
        {"threads", 0, 1, "", "  --threads N   number of worker threads (default: one per core)\n",
         "--threads needs a whole number from 1 to 256",
         [&arguments](const std::vector<std::string>& values, std::string&) {
             double count = 0.0;
             // The range tests come before the cast, so 1e300 never reaches int. The last test
             // refuses fractions: 2.5 becomes 2 and differs, while 1e2 passes as 100.
             if (!parseNumber(values[0], count) || count < 1.0 || count > 256.0 || count != double(int(count)))
                 return false;
             arguments.threadCount = int(count);
             return true;
         }},
        flagOption("help", 'h', "  --help        show this text\n", arguments.help),
    };
    return syntax;
}

void printUsage(std::FILE* stream)
{
    SampleArguments unused;
    std::fprintf(stream,
                 "Usage: lumora-samples [options] FOLDER\n"
                 "Writes synthetic stand-ins for the viewer's seven data sets into FOLDER\n"
                 "(the viewer reads them from \"dat\"). A file that already exists is kept\n"
                 "as it is, so real data put in a stand-in's place is never overwritten.\n"
                 "\n"
                 "Options:\n"
                 "%s"
                 "\n"
                 "Data sets:\n",
                 optionUsageLines(samplesSyntax(unused)).c_str());
    // These are the sizes from the table; a --scale on the same command line does not change them.
    for (const SampleSet& set : sampleSets())
        std::fprintf(stream, "  %-13s %-26s %d x %d x %d\n", set.name, set.fileName, set.width, set.height, set.depth);
}

} // namespace

int runSamplesCommand(int argc, const char* const* argv)
{
    SampleArguments arguments;
    arguments.threadCount = availableCores();
    if (arguments.threadCount < 1)
        arguments.threadCount = 2;
    std::vector<std::string> folders;
    std::string message;
    const bool parsed = parseOptions(samplesSyntax(arguments), argc, argv, folders, message);
    // Comes before the parse result, so a help flag that was set ends with 0 even if parsing
    // failed.
    if (arguments.help) {
        printUsage(stdout);
        return 0;
    }
    if (!parsed)
        return usageError(message);
    if (folders.size() > 1)
        return usageError("only one FOLDER may be given");
    if (folders.empty())
        return usageError("no FOLDER given");
    const std::string& folder = folders[0];
    std::vector<int>& chosen = arguments.chosen;
    const double scale = arguments.scale;
    const int threadCount = arguments.threadCount;
    if (chosen.empty())
        for (size_t i = 0; i < sampleSets().size(); ++i)
            chosen.push_back(int(i));

    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) {
        std::fprintf(stderr, "lumora-samples: %s: cannot create the folder: %s\n", folder.c_str(), error.message().c_str());
        return 1;
    }

    // Counts failed saves so that the loop can go on; a single one is enough for exit code 1.
    int failures = 0;
    for (int index : chosen) {
        const SampleSet& set = sampleSets()[size_t(index)];
        std::string path = (std::filesystem::path(folder) / set.fileName).string();
        // Tested before generating, so a kept file costs no computing and does not count as a
        // failure. It also covers a set named twice: the second round finds the file that the
        // first one saved.
        if (fileExists(path)) {
            std::printf("- Kept %s (already there)\n", path.c_str());
            // Shows progress as it happens even when standard output is a pipe or a file, which is
            // usually buffered in blocks.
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
        // The size is worked out from the grid, 6 bytes plus 2 per voxel: 256 x 256 x 128 voxels
        // make 16777222 bytes, shown as 16.0 MB.
        double megabytes = double(6 + 2 * grid.voxelCount()) / (1024.0 * 1024.0);
        std::printf("- Generated %s (%s, %d x %d x %d, %.1f MB) in %.2f s\n", path.c_str(), set.name, grid.width,
                    grid.height, grid.depth, megabytes, seconds);
        std::fflush(stdout);
    }
    return failures == 0 ? 0 : 1;
}
