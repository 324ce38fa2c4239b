#include "tools/ImportCommand.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "volume/ScanImport.h"

namespace {

void printUsage(std::FILE* stream)
{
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
                 "  --dims WxHxD         raw input of W x H x D samples, x fastest (e.g. 256x256x128)\n"
                 "  --type TYPE          raw sample type: uint8, int8, uint16, int16 or float32\n"
                 "                       (or u8, s8, u16, s16, f32); default uint16\n"
                 "  --byte-order ORDER   raw byte order: little or big; default little\n"
                 "  --skip BYTES         raw header bytes to skip before the samples; default 0\n"
                 "  --spacing SX,SY,SZ   raw voxel spacing along x, y, z (e.g. 0.5,0.5,1.5);\n"
                 "                       default: cubic voxels, no resampling\n"
                 "  --keep-grid          keep the stored grid; do not resample to cubic voxels\n"
                 "  --window LOW HIGH    map LOW to 0 and HIGH to 4095 (finite, LOW < HIGH),\n"
                 "                       clamping outside; default: -1024 .. 3071 HU for a CT\n"
                 "                       (DICOM Modality CT, or NIfTI/NRRD values that look like\n"
                 "                       Hounsfield units), else the data's own minimum and maximum\n"
                 "  --window auto        the data's own minimum and maximum, for a CT too\n"
                 "  --force              replace OUTPUT if it exists (otherwise it is kept)\n"
                 "  --help               show this text\n"
                 "\n"
                 "Each axis may have at most 65535 voxels. The output is written to a\n"
                 "temporary file first, so a failed import never leaves a partial OUTPUT.\n"
                 "\n"
                 "Examples:\n"
                 "  lumora-import scan.nii.gz dat/skewed_head.dat --force\n"
                 "  lumora-import --dims 256x256x128 --type int16 --byte-order big --skip 512 \\\n"
                 "                scan.raw dat/lobster.dat --force\n"
                 "  lumora-import ct-series/ dat/skewed_head.dat --force\n");
}

int usageError(const std::string& message)
{
    std::fprintf(stderr, "lumora-import: %s\n", message.c_str());
    std::fprintf(stderr, "Run 'lumora-import --help' for the options.\n");
    return 2;
}

int failure(const std::string& message)
{
    std::fprintf(stderr, "lumora-import: %s\n", message.c_str());
    return 1;
}

bool parseDouble(const std::string& text, double& value)
{
    char* end = nullptr;
    errno = 0;
    value = std::strtod(text.c_str(), &end);
    return !text.empty() && end && *end == '\0' && errno == 0;
}

bool parseCount(const std::string& text, int64_t& value)
{
    if (text.empty() || text[0] < '0' || text[0] > '9')
        return false;
    char* end = nullptr;
    errno = 0;
    unsigned long long parsed = std::strtoull(text.c_str(), &end, 10);
    if (!end || *end != '\0' || errno != 0 || parsed > uint64_t(INT64_MAX))
        return false;
    value = int64_t(parsed);
    return true;
}

// "256x256x128" into three counts; each is checked against the .dat limits
// later, where the message can name the axis.
bool parseDims(const std::string& text, RawLayout& layout)
{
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
    const std::string parts[3] = {text.substr(0, first), text.substr(first + 1, second - first - 1),
                                  text.substr(second + 1)};
    for (int axis = 0; axis < 3; ++axis) {
        if (!parseDouble(parts[axis], spacing[axis]) || !std::isfinite(spacing[axis]) || !(spacing[axis] > 0.0))
            return false;
    }
    return true;
}

} // namespace

int runImportCommand(int argc, const char* const* argv)
{
    std::string input;
    std::string output;
    ScanImportOptions options;
    RawLayout& layout = options.rawLayout;
    bool rawOptionGiven = false;
    bool force = false;

    for (int i = 1; i < argc; ++i) {
        std::string argument = argv[i];
        bool hasValue = i + 1 < argc;
        if (argument == "--help" || argument == "-h") {
            printUsage(stdout);
            return 0;
        } else if (argument == "--force") {
            force = true;
        } else if (argument == "--dims") {
            if (!hasValue || !parseDims(argv[++i], layout))
                return usageError("--dims needs three counts as WxHxD, e.g. 256x256x128");
            options.raw = true;
        } else if (argument == "--type") {
            if (!hasValue || !parseRawSampleType(argv[++i], layout.type))
                return usageError("--type needs uint8, int8, uint16, int16 or float32");
            rawOptionGiven = true;
        } else if (argument == "--byte-order") {
            std::string order = hasValue ? argv[++i] : "";
            if (order == "little")
                layout.byteOrder = ByteOrder::Little;
            else if (order == "big")
                layout.byteOrder = ByteOrder::Big;
            else
                return usageError("--byte-order needs little or big");
            rawOptionGiven = true;
        } else if (argument == "--skip") {
            int64_t bytes = 0;
            if (!hasValue || !parseCount(argv[++i], bytes))
                return usageError("--skip needs a byte count");
            layout.headerBytes = uint64_t(bytes);
            rawOptionGiven = true;
        } else if (argument == "--window" && hasValue && std::string(argv[i + 1]) == "auto") {
            options.windowDataRange = true;
            options.windowGiven = false;
            ++i;
        } else if (argument == "--window") {
            ValueWindow& window = options.window;
            if (i + 2 >= argc || !parseDouble(argv[i + 1], window.low) || !parseDouble(argv[i + 2], window.high))
                return usageError("--window needs two numbers, LOW and HIGH");
            i += 2;
            if (!std::isfinite(window.low) || !std::isfinite(window.high))
                return usageError("--window needs two finite numbers (not inf or nan)");
            if (!(window.high > window.low))
                return usageError("--window needs HIGH above LOW");
            options.windowGiven = true;
            options.windowDataRange = false;
        } else if (argument == "--spacing") {
            if (!hasValue || !parseSpacing(argv[++i], options.spacing))
                return usageError("--spacing needs three positive numbers as SX,SY,SZ, e.g. 0.5,0.5,1.5");
            options.spacingGiven = true;
            rawOptionGiven = true;
        } else if (argument == "--keep-grid") {
            options.keepGrid = true;
        } else if (argument.size() > 1 && argument[0] == '-') {
            return usageError("unknown option '" + argument + "'");
        } else if (input.empty()) {
            input = argument;
        } else if (output.empty()) {
            output = argument;
        } else {
            return usageError("too many file names; give INPUT and OUTPUT");
        }
    }
    if (input.empty() || output.empty())
        return usageError("give INPUT and OUTPUT");
    if (rawOptionGiven && !options.raw)
        return usageError("--type, --byte-order, --skip and --spacing describe a raw file and need --dims");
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
    std::fputs(report.c_str(), stdout);
    std::fflush(stdout);
    if (!read)
        return failure(error);
    if (!saveDatFile(output, grid, force, error))
        return failure(error);
    std::printf("- Wrote %s (%d x %d x %d)\n", output.c_str(), grid.width, grid.height, grid.depth);
    return 0;
}
