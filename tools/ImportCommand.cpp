/*
 * Runs the scan converter's command line from arguments to exit code. importSyntax builds a table
 * of options whose handlers write straight into an ImportArguments, and printUsage takes its
 * option lines from the same table. runImportCommand parses, then checks the combination of
 * options and file names, and only then reads the scan into a DatGrid and saves it. Rules that
 * span several options are checked after parsing, so the options may come in any order.
 */
#include "tools/ImportCommand.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/CommandLineOptions.h"
#include "tools/ToolMessages.h"
#include "volume/ScanImport.h"

namespace {

const char* const program = "lumora-import";

// These two fix the program name and pass on the exit code, so callers can return them directly.
int usageError(const std::string& message) { return toolUsageError(program, message); }
int failure(const std::string& message) { return toolFailure(program, message); }

// Takes the whole text or fails: end must reach the terminator, so "1.5mm" is refused. errno is
// cleared first because strtod sets it on overflow but does not reset it on success. "inf" and
// "nan" do parse, so callers that need finite numbers test for that themselves. value is
// overwritten even on failure.
bool parseDouble(const std::string& text, double& value)
{
    char* end = nullptr;
    errno = 0;
    value = std::strtod(text.c_str(), &end);
    return !text.empty() && end && *end == '\0' && errno == 0;
}

// Reads a decimal count from 0 to INT64_MAX and leaves value alone on failure.
bool parseCount(const std::string& text, int64_t& value)
{
    // strtoull skips leading blanks and accepts a sign, turning "-1" into a huge number, so the
    // first character must be a digit.
    if (text.empty() || text[0] < '0' || text[0] > '9')
        return false;
    char* end = nullptr;
    errno = 0;
    unsigned long long parsed = std::strtoull(text.c_str(), &end, 10);
    // strtoull reports values beyond 64 bits through errno; the last test refuses those that fit
    // unsigned but not int64_t, such as 9223372036854775808.
    if (!end || *end != '\0' || errno != 0 || parsed > uint64_t(INT64_MAX))
        return false;
    value = int64_t(parsed);
    return true;
}

// "256x256x128" into three counts; each is checked against the .dat limits
// later, where the message can name the axis.
bool parseDims(const std::string& text, RawLayout& layout)
{
    // For "256x256x128" first is 3 and second is 7, which gives the parts 0-2, 4-6 and 8 onward. A
    // further x would end up in the last part, where parseCount refuses it.
    size_t first = text.find('x');
    size_t second = first == std::string::npos ? first : text.find('x', first + 1);
    if (second == std::string::npos)
        return false;
    return parseCount(text.substr(0, first), layout.width)
        && parseCount(text.substr(first + 1, second - first - 1), layout.height)
        && parseCount(text.substr(second + 1), layout.depth);
}

// "0.5,0.5,1.5" into three positive finite spacings.
bool parseSpacing(const std::string& text, double spacing[3])
{
    size_t first = text.find(',');
    size_t second = first == std::string::npos ? first : text.find(',', first + 1);
    if (second == std::string::npos)
        return false;
    // An empty part, as in "0.5,,1.5", fails in parseDouble, and a fourth number leaves a comma in
    // the last part, which fails too.
    const std::string parts[3] = {text.substr(0, first), text.substr(first + 1, second - first - 1),
                                  text.substr(second + 1)};
    for (int axis = 0; axis < 3; ++axis) {
        // The finite test is needed besides the sign test because infinity is above 0.
        if (!parseDouble(parts[axis], spacing[axis]) || !std::isfinite(spacing[axis]) || !(spacing[axis] > 0.0))
            return false;
    }
    return true;
}

// The options of lumora-import, in the order of the usage text. Each row
// says all there is to say about its option: adding one is adding a row.
struct ImportArguments {
    ScanImportOptions options;
    // Set by the options that describe a raw file; --dims sets options.raw instead, and
    // runImportCommand compares the two.
    bool rawOptionGiven = false;
    bool force = false;
    bool help = false;
};

// The handlers capture arguments and its members by reference, so arguments must outlive the
// returned syntax. A handler returns false to refuse its values.
CommandLineSyntax importSyntax(ImportArguments& arguments)
{
    ScanImportOptions& options = arguments.options;
    RawLayout& layout = options.rawLayout;
    CommandLineSyntax syntax;
    syntax.unknownOption = [](const std::string& option) { return "unknown option '" + option + "'"; };
    syntax.options = {
        {"dims", 0, 1, "", "  --dims WxHxD         raw input of W x H x D samples, x fastest (e.g. 256x256x128)\n",
         "--dims needs three counts as WxHxD, e.g. 256x256x128",
         [&options, &layout](const std::vector<std::string>& values, std::string&) {
             // Giving --dims is what marks the input as raw; no other option here does.
             options.raw = true;
             return parseDims(values[0], layout);
         }},
        {"type", 0, 1, "",
         "  --type TYPE          raw sample type: uint8, int8, uint16, int16 or float32\n"
         "                       (or u8, s8, u16, s16, f32); default uint16\n",
         "--type needs uint8, int8, uint16, int16 or float32",
         [&arguments, &layout](const std::vector<std::string>& values, std::string&) {
             arguments.rawOptionGiven = true;
             return parseRawSampleType(values[0], layout.type);
         }},
        {"byte-order", 0, 1, "", "  --byte-order ORDER   raw byte order: little or big; default little\n",
         "--byte-order needs little or big",
         [&arguments, &layout](const std::vector<std::string>& values, std::string&) {
             arguments.rawOptionGiven = true;
             if (values[0] == "little")
                 layout.byteOrder = ByteOrder::Little;
             else if (values[0] == "big")
                 layout.byteOrder = ByteOrder::Big;
             else
                 return false;
             return true;
         }},
        {"skip", 0, 1, "", "  --skip BYTES         raw header bytes to skip before the samples; default 0\n",
         "--skip needs a byte count",
         [&arguments, &layout](const std::vector<std::string>& values, std::string&) {
             arguments.rawOptionGiven = true;
             int64_t bytes = 0;
             if (!parseCount(values[0], bytes))
                 return false;
             layout.headerBytes = uint64_t(bytes);
             return true;
         }},
        {"spacing", 0, 1, "",
         "  --spacing SX,SY,SZ   raw voxel spacing along x, y, z (e.g. 0.5,0.5,1.5);\n"
         "                       default: cubic voxels, no resampling\n",
         "--spacing needs three positive numbers as SX,SY,SZ, e.g. 0.5,0.5,1.5",
         [&arguments, &options](const std::vector<std::string>& values, std::string&) {
             arguments.rawOptionGiven = true;
             // Tells a spacing from the command line apart from the default, which is cubic
             // voxels.
             options.spacingGiven = true;
             return parseSpacing(values[0], options.spacing);
         }},
        {"keep-grid", 0, 0, "", "  --keep-grid          keep the stored grid; do not resample to cubic voxels\n", "",
         [&options](const std::vector<std::string>&, std::string&) {
             // Leaves rawOptionGiven alone, so this option is accepted without --dims.
             options.keepGrid = true;
             return true;
         }},
        {"window", 0, 2, "",
         "  --window LOW HIGH    map LOW to 0 and HIGH to 4095 (finite, LOW < HIGH),\n"
         "                       clamping outside; default: -1024 .. 3071 HU for a CT\n"
         "                       (DICOM Modality CT, or NIfTI/NRRD values that look like\n"
         "                       Hounsfield units), else the data's own minimum and maximum\n"
         "  --window auto        the data's own minimum and maximum, for a CT too\n",
         "--window needs two numbers, LOW and HIGH",
         [&options](const std::vector<std::string>& values, std::string& error) {
             // One value is the "auto" form, named at the end of this row. Each form clears the
             // other's flag, so the last --window given decides.
             if (values.size() == 1) {
                 options.windowDataRange = true;
                 options.windowGiven = false;
                 return true;
             }
             ValueWindow& window = options.window;
             if (!parseDouble(values[0], window.low) || !parseDouble(values[1], window.high))
                 return false;
             // This test and the next set their own error text, more exact than the row's general
             // one.
             if (!std::isfinite(window.low) || !std::isfinite(window.high)) {
                 error = "--window needs two finite numbers (not inf or nan)";
                 return false;
             }
             // Equal bounds are refused too, as a window of no width cannot be stretched linearly
             // over 0..4095.
             if (!(window.high > window.low)) {
                 error = "--window needs HIGH above LOW";
                 return false;
             }
             options.windowGiven = true;
             options.windowDataRange = false;
             return true;
         },
         "auto"},
        flagOption("force", 0, "  --force              replace OUTPUT if it exists (otherwise it is kept)\n",
                   arguments.force),
        flagOption("help", 'h', "  --help               show this text\n", arguments.help),
    };
    return syntax;
}

void printUsage(std::FILE* stream)
{
    // Needed only because the table binds to an ImportArguments; no handler runs here.
    ImportArguments unused;
    const std::string options = optionUsageLines(importSyntax(unused));
    std::fprintf(stream,
                 "Usage: lumora-import [options] INPUT OUTPUT.dat\n"
                 "Converts a scan into the viewer's .dat format: 16-bit samples whose values\n"
                 "are rescaled linearly to 0..4095.\n"
                 "\n"
                 "INPUT is a NIfTI-1 or NIfTI-2 file (.nii, .nii.gz or .hdr with its .img),\n"
                 "a NRRD file (.nrrd, or .nhdr with its data file), a DICOM series (its\n"
                 "folder, or any one file of it), or a raw file described with --dims.\n"
                 "NIfTI values are scaled by the header's scl_slope and scl_inter, DICOM\n"
                 "values by each slice's rescale slope and intercept; of a time series only\n"
                 "the first volume is taken. Voxel order is kept as stored; DICOM slices are\n"
                 "ordered by their position.\n"
                 "\n"
                 "Voxels that are not cubes (e.g. 0.5 mm pixels and 1.5 mm slices) are\n"
                 "resampled (trilinear) to cubes of the smallest spacing, so the viewer shows\n"
                 "true proportions; the grid is kept within the .dat limits.\n"
                 "\n"
                 "Options:\n"
                 "%s"
                 "\n"
                 "Each axis may have at most 65535 voxels. The output is written to a\n"
                 "temporary file first, so a failed import never leaves a partial OUTPUT.\n"
                 "\n"
                 "Examples:\n"
                 "  lumora-import scan.nii.gz dat/skewed_head.dat --force\n"
                 "  lumora-import --dims 256x256x128 --type int16 --byte-order big --skip 512 \\\n"
                 "                scan.raw dat/lobster.dat --force\n"
                 "  lumora-import ct-series/ dat/skewed_head.dat --force\n",
                 options.c_str());
}

} // namespace

int runImportCommand(int argc, const char* const* argv)
{
    ImportArguments arguments;
    std::vector<std::string> files;
    std::string message;
    // files collects the arguments that are not options, here INPUT and OUTPUT.
    const bool parsed = parseOptions(importSyntax(arguments), argc, argv, files, message);
    // --help wins over what comes after it (parsing stops at the first error).
    if (arguments.help) {
        printUsage(stdout);
        return 0;
    }
    if (!parsed)
        return usageError(message);
    const ScanImportOptions& options = arguments.options;
    if (files.size() > 2)
        return usageError("too many file names; give INPUT and OUTPUT");
    if (files.size() < 2)
        return usageError("give INPUT and OUTPUT");
    const std::string& input = files[0];
    const std::string& output = files[1];
    const bool force = arguments.force;
    // With "--type int16 scan.nii out.dat" the command stops here, while --type ahead of --dims
    // passes, since both flags are final by now.
    if (arguments.rawOptionGiven && !options.raw)
        return usageError("--type, --byte-order, --skip and --spacing describe a raw file and need --dims");
    // A raw file may have any name, so the name is tested only without --dims.
    if (!options.raw && !isReadableScan(input))
        return usageError(input + ": not a NIfTI, NRRD or DICOM name (.nii, .nii.gz, .hdr, .nrrd, .nhdr, .dcm, a "
                                  "folder); for a raw file give --dims WxHxD");
    // Checked before the long read; saveDatFile checks again when it moves
    // the result into place.
    if (!force && fileExists(output))
        return failure(output + ": already exists; it was kept (pass --force to replace it)");

    DatGrid grid;
    std::string report;
    std::string error;
    bool read = readScanAsGrid(input, options, grid, report, error);
    // The report is printed even when reading failed, and flushed so that it comes before the
    // error text on standard error.
    std::fputs(report.c_str(), stdout);
    std::fflush(stdout);
    if (!read)
        return failure(error);
    // force goes along because the file may have appeared during the read.
    if (!saveDatFile(output, grid, force, error))
        return failure(error);
    std::printf("- Wrote %s (%d x %d x %d)\n", output.c_str(), grid.width, grid.height, grid.depth);
    return 0;
}
