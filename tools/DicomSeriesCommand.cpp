/*
 * Runs the command that writes the synthetic head CT into a folder of its own.
 * runDicomSeriesCommand fills a SeriesArguments with defaults and hands it to seriesSyntax, whose
 * handlers write the parsed values straight back into it; then it checks the folder and passes the
 * options to writeCtHeadSeries. The same table of options supplies the option lines of the usage
 * text, so parsing and help stay in step. A step that fails ends the run at once with its exit
 * code.
 */
#include "tools/DicomSeriesCommand.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "base/CommandLineOptions.h"
#include "base/ThreadPool.h"
#include "tools/CtHeadSeries.h"
#include "tools/ToolMessages.h"

namespace {

const char* const program = "lumora-dicom-series";

// The result is the command's exit code, 2 from here and 1 from failure, so a caller can return it
// directly.
int usageError(const std::string& message) { return toolUsageError(program, message); }
int failure(const std::string& message) { return toolFailure(program, message); }

// A whole number from low to high, refusing trailing garbage.
bool parseWhole(const std::string& text, int low, int high, int& value)
{
    char* end = nullptr;
    const long parsed = std::strtol(text.c_str(), &end, 10);
    // For an empty text strtol leaves end on the terminator, as after a good number, so that case
    // has its own check; "12x" stops at the x. A number too big for long comes back clamped to the
    // limit of long, which the range test refuses.
    if (text.empty() || !end || *end != '\0' || parsed < low || parsed > high)
        return false;
    // Reached only for an accepted number, so a refused one leaves the default in value.
    value = int(parsed);
    return true;
}

struct SeriesArguments {
    CtHeadSeriesOptions options;
    bool help = false;
};

// The options of lumora-dicom-series, in the order of the usage text.
CommandLineSyntax seriesSyntax(SeriesArguments& arguments)
{
    // The handlers below keep references into arguments, so the caller's object must outlive the
    // returned syntax.
    CtHeadSeriesOptions& options = arguments.options;
    CommandLineSyntax syntax;
    syntax.unknownOption = [](const std::string& option) { return "unknown option '" + option + "'"; };
    syntax.options = {
        {"size", 0, 1, "",
         "  --size N      pixels per row and column (default 256: 0.8 mm pixels)\n",
         "--size needs a whole number from " + std::to_string(ctHeadMinimumSize) + " to " +
             std::to_string(ctHeadMaximumSize),
         [&options](const std::vector<std::string>& values, std::string&) {
             return parseWhole(values[0], ctHeadMinimumSize, ctHeadMaximumSize, options.size);
         }},
        {"slices", 0, 1, "",
         "  --slices N    number of slices (default 128: 1.5 mm apart)\n",
         "--slices needs a whole number from " + std::to_string(ctHeadMinimumSlices) + " to " +
             std::to_string(ctHeadMaximumSlices),
         [&options](const std::vector<std::string>& values, std::string&) {
             return parseWhole(values[0], ctHeadMinimumSlices, ctHeadMaximumSlices, options.slices);
         }},
        {"threads", 0, 1, "", "  --threads N   number of worker threads (default: one per core)\n",
         "--threads needs a whole number from 1 to 256",
         [&options](const std::vector<std::string>& values, std::string&) {
             return parseWhole(values[0], 1, 256, options.threadCount);
         }},
        flagOption("help", 'h', "  --help        show this text\n", arguments.help),
    };
    return syntax;
}

void printUsage(std::FILE* stream)
{
    // Gives the handlers something to refer to; only the usage lines of the syntax are wanted
    // here.
    SeriesArguments unused;
    std::fprintf(stream,
                 "Usage: lumora-dicom-series [options] FOLDER\n"
                 "Writes a synthetic head CT into FOLDER (created when missing, else it must\n"
                 "be empty) as a DICOM series of axial slices, one file per slice: Modality\n"
                 "CT, signed 16-bit samples with rescale intercept -1024, -3024 HU outside the\n"
                 "circular field of view, 204.8 mm across and 192 mm from the crown down.\n"
                 "\n"
                 "Options:\n"
                 "%s",
                 optionUsageLines(seriesSyntax(unused)).c_str());
}

} // namespace

int runDicomSeriesCommand(int argc, const char* const* argv)
{
    SeriesArguments arguments;
    // Set before parsing, so that --threads can replace it.
    arguments.options.threadCount = availableCores();
    std::vector<std::string> folders;
    std::string message;
    const bool parsed = parseOptions(seriesSyntax(arguments), argc, argv, folders, message);
    // Tested before the parse result, so a help flag that was set ends with 0 even if parsing
    // failed.
    if (arguments.help) {
        printUsage(stdout);
        return 0;
    }
    if (!parsed)
        return usageError(message);
    if (folders.size() != 1)
        return usageError(folders.empty() ? "no FOLDER given" : "only one FOLDER may be given");
    const std::string& folder = folders[0];

    // A series written among other files would mix with them when read.
    std::error_code error;
    // A folder that already exists is no error here, and missing parents are created too.
    std::filesystem::create_directories(folder, error);
    if (error)
        return failure(folder + ": cannot create the folder: " + error.message());
    // is_empty returns false when it fails, so the message looks at error to tell an unreadable
    // folder from one with files in it.
    if (!std::filesystem::is_empty(folder, error) || error)
        return failure(folder + (error ? ": " + error.message() : ": not empty; the series goes into a new or empty folder"));

    const CtHeadSeriesOptions& options = arguments.options;
    const auto start = std::chrono::steady_clock::now();
    if (!writeCtHeadSeries(folder, options, message))
        return failure(message);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("- Wrote %d CT slices of %d x %d pixels (%g mm, slices %g mm apart) to %s in %.2f s\n",
                options.slices, options.size, options.size, ctHeadPixelSpacing(options), ctHeadSliceStep(options),
                folder.c_str(), seconds);
    return 0;
}
