#include "tools/ImportCommand.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tools/NiftiImport.h"
#include "tools/RawImport.h"

namespace {

void printUsage(std::FILE* stream)
{
    std::fprintf(stream,
                 "Usage: lumora-import [options] INPUT OUTPUT.dat\n"
                 "Converts a scan into the viewer's .dat format: 16-bit samples whose values\n"
                 "are rescaled linearly to 0..4095.\n"
                 "\n"
                 "INPUT is a NIfTI-1 or NIfTI-2 file (.nii, .nii.gz or .hdr with its .img),\n"
                 "or a raw file described with --dims. NIfTI values are scaled by the\n"
                 "header's scl_slope and scl_inter first; of a time series only the first\n"
                 "volume is taken. Voxel order is kept as stored.\n"
                 "\n"
                 "Options:\n"
                 "  --dims WxHxD         raw input of W x H x D samples, x fastest (e.g. 256x256x128)\n"
                 "  --type TYPE          raw sample type: uint8, int8, uint16, int16 or float32\n"
                 "                       (or u8, s8, u16, s16, f32); default uint16\n"
                 "  --byte-order ORDER   raw byte order: little or big; default little\n"
                 "  --skip BYTES         raw header bytes to skip before the samples; default 0\n"
                 "  --window LOW HIGH    map LOW to 0 and HIGH to 4095, clamping outside;\n"
                 "                       default: the data's own minimum and maximum\n"
                 "  --force              replace OUTPUT if it exists (otherwise it is kept)\n"
                 "  --help               show this text\n"
                 "\n"
                 "Each axis may have at most 65535 voxels. The output is written to a\n"
                 "temporary file first, so a failed import never leaves a partial OUTPUT.\n"
                 "\n"
                 "Examples:\n"
                 "  lumora-import scan.nii.gz dat/skewed_head.dat --force\n"
                 "  lumora-import --dims 256x256x128 --type int16 --byte-order big --skip 512 \\\n"
                 "                scan.raw dat/lobster.dat --force\n");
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

} // namespace

int runImportCommand(int argc, const char* const* argv)
{
    std::string input;
    std::string output;
    RawLayout layout;
    bool raw = false;
    bool rawOptionGiven = false;
    bool windowGiven = false;
    ValueWindow window;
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
            raw = true;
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
        } else if (argument == "--window") {
            if (i + 2 >= argc || !parseDouble(argv[i + 1], window.low) || !parseDouble(argv[i + 2], window.high))
                return usageError("--window needs two numbers, LOW and HIGH");
            i += 2;
            if (!(window.high > window.low))
                return usageError("--window needs HIGH above LOW");
            windowGiven = true;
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
    if (rawOptionGiven && !raw)
        return usageError("--type, --byte-order and --skip describe a raw file and need --dims");
    if (!raw && !hasNiftiExtension(input))
        return usageError(input + ": not a NIfTI name (.nii, .nii.gz, .hdr); for a raw file give --dims WxHxD");
    // Checked before the long read; saveDatFile checks again when it moves
    // the result into place.
    if (!force && fileExists(output))
        return failure(output + ": already exists; it was kept (pass --force to replace it)");

    ScalarVolume volume;
    std::string error;
    if (raw) {
        if (!readRawVolume(input, layout, volume, error))
            return failure(error);
        std::printf("- Read %s: %d x %d x %d %s samples (%s-endian, %" PRIu64 "-byte header skipped)\n", input.c_str(),
                    volume.width, volume.height, volume.depth, rawSampleTypeName(layout.type),
                    layout.byteOrder == ByteOrder::Little ? "little" : "big", layout.headerBytes);
    } else {
        NiftiInfo info;
        if (!readNiftiVolume(input, volume, info, error))
            return failure(error);
        std::printf("- Read %s: %d x %d x %d %s samples\n", input.c_str(), volume.width, volume.height, volume.depth,
                    info.typeName.c_str());
        if (info.scaled && (info.slope != 1.0 || info.intercept != 0.0))
            std::printf("\t- values scaled by slope %g and intercept %g from the header\n", info.slope, info.intercept);
        if (info.volumeCount > 1)
            std::printf("\t- the file holds %d volumes; only the first is imported\n", info.volumeCount);
    }
    std::fflush(stdout);

    if (!windowGiven) {
        if (!findValueRange(volume, window))
            return failure(input + ": holds no finite value to import");
        if (!(window.high > window.low))
            std::printf("\t- every voxel has the value %g; all samples are written as 0\n", window.low);
    }
    DatGrid grid = rescaleToDat(volume, window);
    volume = ScalarVolume();
    std::printf("- Values %g .. %g mapped to 0 .. 4095\n", window.low, window.high);
    if (!saveDatFile(output, grid, force, error))
        return failure(error);
    std::printf("- Wrote %s (%d x %d x %d)\n", output.c_str(), grid.width, grid.height, grid.depth);
    return 0;
}
