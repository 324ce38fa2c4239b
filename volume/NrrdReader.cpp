// NRRD files (.nrrd, .nhdr with their data files) read into a scalar
// volume (volume/NrrdReader.h).
//
// Sections:
//   library        teemError, LoadedNrrd
//   data files     dataFileBytes, smallestEncodedSize, headerLines,
//                  fieldName, DataPlace, checkDataFileFields, gzipDataHolds
//   orientation    readNrrdOrientation
//   reading        checkVersionLine, HeaderSizes, checkHeaderFields,
//                  checkDataHolds, readSpacing, convertSamples: the steps of
//                  hasNrrdExtension, readNrrdVolume

#include "volume/NrrdReader.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <vector>

#include <teem/biff.h>
#include <teem/nrrd.h>
#include <zlib.h>
#include <bzlib.h>

#include "base/PathNames.h"
#include "base/RegularFile.h"
#include "volume/LoadBudget.h"
#include "volume/ScanAxes.h"

namespace {

// The innermost reason of teem's account of a failed load (its last
// "[nrrd] function: reason" entry), on one line.
std::string teemError()
{
    char* text = biffGetDone(NRRD);
    std::string message = text ? text : "unknown reason";
    std::free(text);
    for (char& c : message) {
        if (c == '\n' || c == '\t')
            c = ' ';
    }
    size_t entry = message.rfind("[nrrd]");
    if (entry != std::string::npos) {
        size_t colon = message.find(": ", entry);
        message = message.substr(colon == std::string::npos ? entry : colon + 2);
    }
    while (!message.empty() && message.back() == ' ')
        message.pop_back();
    return message;
}

// A loaded (or header-only) nrrd and the state of its reading, freed
// together.
struct LoadedNrrd {
    Nrrd* nrrd = nrrdNew();
    NrrdIoState* io = nrrdIoStateNew();
    ~LoadedNrrd()
    {
        nrrdNuke(nrrd);
        nrrdIoStateNix(io);
    }
};

// The bytes the data files hold: the files named by the header (relative
// to the header's folder), or the header file itself for attached data.
bool dataFileBytes(const std::string& path, const NrrdIoState* io, uint64_t& bytes, std::string& error)
{
    bytes = 0;
    unsigned count = io->dataFNArr ? io->dataFNArr->len : 0;
    struct stat info;
    if (count == 0) {
        if (::stat(path.c_str(), &info) != 0) {
            error = path + ": cannot open: " + std::strerror(errno);
            return false;
        }
        bytes = uint64_t(info.st_size);
        return true;
    }
    for (unsigned i = 0; i < count; ++i) {
        std::string name = io->dataFN[i] ? io->dataFN[i] : "";
        if (!name.empty() && name[0] != '/' && io->path && io->path[0] != '\0')
            name = std::string(io->path) + "/" + name;
        if (::stat(name.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
            error = path + ": its data file " + name + " is missing or not a regular file";
            return false;
        }
        bytes += uint64_t(info.st_size);
    }
    return true;
}

// The smallest number of file bytes that can encode needed bytes of data.
uint64_t smallestEncodedSize(std::string encoding, uint64_t needed, uint64_t values)
{
    for (char& c : encoding)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    if (encoding == "raw")
        return needed;
    if (encoding == "hex")
        return 2 * needed;
    if (encoding == "ascii" || encoding == "text" || encoding == "txt")
        return values; // at least one character per value
    if (encoding == "gzip" || encoding == "gz")
        return needed / 1032; // deflate shrinks by at most about 1032:1
    return 0;                 // bzip2: no useful bound; memory decides
}

// The header's lines as the NRRD library splits them: at "\n", "\r\n" or a
// lone "\r", each cut at its first NUL (the library reads C strings), up to
// the first empty line, which ends the header. The whole header is read,
// however long its lines and however many there are.
// rawLengths gets each line's length before the cut (the library's
// messages may carry what follows a NUL).
std::vector<std::string> headerLines(std::FILE* file, std::vector<size_t>& rawLengths)
{
    std::vector<std::string> lines;
    std::string line;
    size_t rawLength = 0;
    bool cut = false;
    int c;
    while ((c = std::getc(file)) != EOF) {
        if (c == '\n' || c == '\r') {
            if (c == '\r') {
                const int next = std::getc(file);
                if (next != '\n' && next != EOF)
                    std::ungetc(next, file);
            }
            if (line.empty())
                return lines;
            lines.push_back(line);
            rawLengths.push_back(rawLength);
            line.clear();
            rawLength = 0;
            cut = false;
            continue;
        }
        ++rawLength;
        if (c == '\0')
            cut = true;
        if (!cut)
            line += char(c);
    }
    if (!line.empty()) {
        lines.push_back(line);
        rawLengths.push_back(rawLength);
    }
    return lines;
}

// The field name of a header line in lower case, its value in value: the
// library takes the text before the first colon as the name, in any case,
// when a space follows the colon (":=" starts a key/value pair instead).
// Spaces around the name are dropped here, so no spelling slips by.
std::string fieldName(const std::string& line, std::string& value)
{
    const size_t colon = line.find(':');
    if (colon == std::string::npos || line[0] == '#' || (colon + 1 < line.size() && line[colon + 1] == '='))
        return std::string();
    std::string name;
    for (char c : line.substr(0, colon))
        if (c != ' ' && c != '\t')
            name += char(std::tolower(static_cast<unsigned char>(c)));
    const size_t start = line.find_first_not_of(" \t", colon + 1);
    value = start == std::string::npos ? std::string() : line.substr(start);
    return name;
}

// Every "data file" field of the header (the library takes "data file" and
// "datafile" in any case, anywhere in the header, and opens the files they
// name while it reads the header, so a FIFO would make it wait for a writer
// for ever). Only single named data files are accepted (not a LIST or a
// numbered sequence), and each must be a regular file.
// Where the data is: the header file after its empty line, or the one
// detached data file from its start. lineSkip is true when the header
// moves the data by lines (then its position is the library's to find).
struct DataPlace {
    std::string file;
    uint64_t offset = 0;
    bool lineSkip = false;
};

// The longest field line read (see checkDataFileFields).
const size_t nrrdFieldLineLimit = 320;

bool checkDataFileFields(const std::string& path, DataPlace& place, std::string& error)
{
    uint64_t size = 0;
    std::FILE* file = openRegularFile(path, size, error);
    if (!file)
        return false;
    std::vector<size_t> rawLengths;
    const std::vector<std::string> lines = headerLines(file, rawLengths);
    const off_t end = ::ftello(file);
    std::fclose(file);
    place.file = path;
    place.offset = end > 0 ? uint64_t(end) : 0;
    // The library leaks on its way out of some malformed headers: a field
    // of one value per axis before the dimension or with another number of
    // values, axis kinds that need another number of samples than the
    // sizes give (a 3-vector axis of 2). Those are checked here first.
    std::vector<std::string> sizes, kinds;
    std::string dimension;
    for (size_t number = 0; number < lines.size(); ++number) {
        const std::string& line = lines[number];
        // The library formats its messages about a field line into a stack
        // buffer of about a thousand characters without a bound, so a long
        // line it does not take overwrites its stack. Comments and key/value
        // pairs are not echoed; any other line is bounded here.
        // (A key/value pair is a line whose first colon is followed by "=",
        // as fieldName reads it; a ":=" after an earlier colon is a field's.)
        const size_t colon = line.find(':');
        const bool keyValue = colon != std::string::npos && colon + 1 < line.size() && line[colon + 1] == '=';
        const bool echoed = !line.empty() && line[0] != '#' && !keyValue;
        if (echoed && rawLengths[number] > nrrdFieldLineLimit) {
            error = path + ": NRRD header line " + std::to_string(number + 1) + " is " + std::to_string(rawLengths[number]) +
                    " characters long (at most " + std::to_string(nrrdFieldLineLimit) + " are read)";
            return false;
        }
        std::string value;
        const std::string field = fieldName(line, value);
        std::vector<std::string> words;
        size_t at = 0;
        while ((at = value.find_first_not_of(" \t", at)) != std::string::npos) {
            const size_t end = value.find_first_of(" \t", at);
            words.push_back(value.substr(at, end == std::string::npos ? std::string::npos : end - at));
            at = end;
        }
        if (field == "dimension") {
            dimension = words.size() == 1 ? words[0] : "?";
            continue;
        }
        const bool perAxis = field == "sizes" || field == "spacings" || field == "thicknesses" || field == "axismins" ||
                             field == "axismaxs" || field == "centers" || field == "centerings" || field == "kinds";
        if (!perAxis)
            continue;
        if (dimension.empty() || std::to_string(words.size()) != dimension) {
            error = path + ": NRRD field " + line.substr(0, line.find(':')) +
                    (dimension.empty() ? ": comes before the dimension field"
                                       : ": parsed " + std::to_string(words.size()) + " values, but dimension is " +
                                             dimension);
            return false;
        }
        if (field == "sizes")
            sizes = words;
        if (field == "kinds")
            kinds = words;
    }
    for (size_t axis = 0; axis < kinds.size() && axis < sizes.size(); ++axis) {
        const int kind = airEnumVal(nrrdKind, kinds[axis].c_str());
        const unsigned needed = kind == nrrdKindUnknown ? 0 : nrrdKindSize(kind);
        if (needed > 0 && sizes[axis] != std::to_string(needed)) {
            error = path + ": NRRD field kinds: axis " + std::to_string(axis) + " is " + kinds[axis] + ", which needs " +
                    std::to_string(needed) + " samples, but its size is " + sizes[axis];
            return false;
        }
    }
    for (const std::string& line : lines) {
        std::string name;
        const std::string field = fieldName(line, name);
        if (field == "lineskip" || field == "line_skip")
            place.lineSkip = true;
        if (field != "datafile")
            continue;
        bool plain = !name.empty() && name.compare(0, 4, "LIST") != 0 && name.find('%') == std::string::npos;
        for (char c : name)
            plain = plain && static_cast<unsigned char>(c) > ' ';
        if (!plain) {
            error = path + ": NRRD field data file '" + name + "': only a single named data file is read";
            return false;
        }
        if (name[0] != '/') {
            size_t slash = path.find_last_of('/');
            name = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + name;
        }
        std::string problem;
        if (!checkRegularFile(name, problem)) {
            error = path + ": its data file " + name + " is missing or not a regular file";
            return false;
        }
        place.file = name;
        place.offset = 0;
    }
    return true;
}

// The data file of place opened at the data's start, or null.
std::FILE* openDataAt(const DataPlace& place)
{
    uint64_t size = 0;
    std::string error;
    std::FILE* file = openRegularFile(place.file, size, error);
    if (file && ::fseeko(file, off_t(place.offset), SEEK_SET) != 0) {
        std::fclose(file);
        return nullptr;
    }
    return file;
}

// Whether the gzip data at place (members one after the other, as gzip
// writes them) is whole, to its last check sum, and inflates to at least
// limit bytes. The NRRD library leaks its decoder on a damaged
// stream, so such data is refused before the library reads it.
bool gzipDataHolds(const DataPlace& place, uint64_t limit)
{
    std::FILE* file = openDataAt(place);
    if (!file)
        return false;
    z_stream stream = {};
    if (inflateInit2(&stream, 15 + 16) != Z_OK) {
        std::fclose(file);
        return false;
    }
    // Read to the end: a stream that holds enough bytes but is damaged
    // after them (its check sum, its trailer) fails in the library too.
    std::vector<unsigned char> in(1 << 16), out(1 << 16);
    uint64_t inflated = 0;
    bool damaged = false, ended = false;
    while (!damaged) {
        if (stream.avail_in == 0) {
            stream.avail_in = unsigned(std::fread(in.data(), 1, in.size(), file));
            stream.next_in = in.data();
            if (stream.avail_in == 0)
                break;
        }
        stream.next_out = out.data();
        stream.avail_out = unsigned(out.size());
        const int status = inflate(&stream, Z_NO_FLUSH);
        inflated += out.size() - stream.avail_out;
        ended = status == Z_STREAM_END;
        if (ended)
            damaged = inflateReset(&stream) != Z_OK;
        else if (status != Z_OK && status != Z_BUF_ERROR)
            damaged = true;
    }
    inflateEnd(&stream);
    std::fclose(file);
    return !damaged && ended && inflated >= limit;
}

// The same for bzip2 data (streams one after the other), whose decoder the
// NRRD library leaks likewise.
bool bzip2DataHolds(const DataPlace& place, uint64_t limit)
{
    std::FILE* file = openDataAt(place);
    if (!file)
        return false;
    bz_stream stream = {};
    if (BZ2_bzDecompressInit(&stream, 0, 0) != BZ_OK) {
        std::fclose(file);
        return false;
    }
    std::vector<char> in(1 << 16), out(1 << 16);
    uint64_t inflated = 0;
    bool damaged = false, ended = false;
    while (!damaged) {
        if (stream.avail_in == 0) {
            stream.avail_in = unsigned(std::fread(in.data(), 1, in.size(), file));
            stream.next_in = in.data();
            if (stream.avail_in == 0)
                break;
        }
        stream.next_out = out.data();
        stream.avail_out = unsigned(out.size());
        const int status = BZ2_bzDecompress(&stream);
        inflated += out.size() - stream.avail_out;
        ended = status == BZ_STREAM_END;
        if (ended) {
            // The next stream, if any, starts with what is left.
            char* rest = stream.next_in;
            const unsigned left = stream.avail_in;
            BZ2_bzDecompressEnd(&stream);
            stream = bz_stream();
            damaged = BZ2_bzDecompressInit(&stream, 0, 0) != BZ_OK;
            stream.next_in = rest;
            stream.avail_in = left;
        } else if (status != BZ_OK) {
            damaged = true;
        }
    }
    BZ2_bzDecompressEnd(&stream);
    std::fclose(file);
    return !damaged && ended && inflated >= limit;
}

// The orientation of the first three axes from their space directions, for
// the patient spaces (right/left-anterior/posterior-superior, with or
// without time); other spaces (scanner-xyz, 3D-right-handed, ...) and axes
// without a direction leave the scan unoriented. LPS flips the axes that
// point right or anterior.
void readNrrdOrientation(const Nrrd* nrrd, ScanMeta& meta)
{
    double flip[3] = {1.0, 1.0, 1.0};
    switch (nrrd->space) {
    case nrrdSpaceRightAnteriorSuperior:
    case nrrdSpaceRightAnteriorSuperiorTime:
        flip[0] = flip[1] = -1.0;
        break;
    case nrrdSpaceLeftAnteriorSuperior:
    case nrrdSpaceLeftAnteriorSuperiorTime:
        flip[1] = -1.0;
        break;
    case nrrdSpaceLeftPosteriorSuperior:
    case nrrdSpaceLeftPosteriorSuperiorTime:
        break;
    default:
        return;
    }
    if (nrrd->dim < 3 || nrrd->spaceDim < 3)
        return;
    double directions[3][3];
    for (unsigned axis = 0; axis < 3; ++axis)
        for (int c = 0; c < 3; ++c)
            directions[axis][c] = flip[c] * nrrd->axis[axis].spaceDirection[c];
    setScanAxes(meta, directions);
}

} // namespace

bool hasNrrdExtension(const std::string& path)
{
    return endsWith(path, ".nrrd") || endsWith(path, ".nhdr") || endsWith(path, ".NRRD") || endsWith(path, ".NHDR");
}

namespace {

// The whole first line is checked: with anything but a version line
// ("NRRD0001" to "NRRD0005") teem tries its other formats by content, and
// one of them leaks on its error path.
bool checkVersionLine(const std::string& path, std::string& error)
{
    char magic[10] = {};
    uint64_t fileBytes = 0;
    std::FILE* file = openRegularFile(path, fileBytes, error);
    if (!file)
        return false;
    const size_t magicBytes = std::fread(magic, 1, sizeof magic, file);
    std::fclose(file);
    const bool versionLine = magicBytes >= 9 && std::memcmp(magic, "NRRD000", 7) == 0 && magic[7] >= '1' &&
                             magic[7] <= '5' &&
                             (magic[8] == '\n' || (magic[8] == '\r' && magicBytes == 10 && magic[9] == '\n'));
    if (!versionLine) {
        error = path + ": not a NRRD file (it must start with a line NRRD0001 to NRRD0005)";
        return false;
    }
    return true;
}

// What the header announces: the first three axes' extents, the bytes of a
// sample, the samples of one volume and the number of volumes.
struct HeaderSizes {
    int64_t extent[3] = {1, 1, 1};
    uint64_t sampleBytes = 0;
    uint64_t perVolume = 0;
    uint64_t volumes = 1;
};

// A scalar sample type, a dimension teem takes, scalar voxels, extents a
// volume may have and a data size below any file's.
bool checkHeaderFields(const std::string& path, const Nrrd* nrrd, HeaderSizes& sizes, std::string& error)
{
    if (nrrd->type <= nrrdTypeUnknown || nrrd->type >= nrrdTypeBlock) {
        error = path + ": NRRD field type is not a scalar sample type";
        return false;
    }
    if (nrrd->dim < 1 || nrrd->dim > NRRD_DIM_MAX) {
        error = path + ": NRRD field dimension is " + std::to_string(nrrd->dim);
        return false;
    }
    if (nrrd->dim > 3 && nrrd->axis[0].kind != nrrdKindUnknown && !nrrdKindIsDomain(nrrd->axis[0].kind)) {
        error = path + ": holds " + std::to_string(nrrd->axis[0].size)
            + " values per voxel along its first axis; only scalar scans are read";
        return false;
    }
    for (unsigned axis = 0; axis < 3 && axis < nrrd->dim; ++axis)
        sizes.extent[axis] = nrrd->axis[axis].size > size_t(INT64_MAX) ? -1 : int64_t(nrrd->axis[axis].size);
    if (!checkDatDimensions(path, sizes.extent[0], sizes.extent[1], sizes.extent[2], error))
        return false;
    sizes.sampleBytes = nrrdTypeSize[nrrd->type];
    sizes.perVolume = uint64_t(sizes.extent[0] * sizes.extent[1] * sizes.extent[2]);
    sizes.volumes = 1;
    for (unsigned axis = 3; axis < nrrd->dim; ++axis) {
        uint64_t size = nrrd->axis[axis].size;
        if (size < 1 || size > (uint64_t(1) << 62) / (sizes.perVolume * sizes.sampleBytes * sizes.volumes)) {
            error = path + ": NRRD field sizes: axis " + std::to_string(axis) + " has " + std::to_string(size)
                + " samples; the data would be larger than any file";
            return false;
        }
        sizes.volumes *= size;
    }
    return true;
}

// The data can hold what the header announces (needed bytes): enough bytes
// for its encoding, and gzip or bzip2 data that decodes to at least that much.
bool checkDataHolds(const std::string& path, const LoadedNrrd& header, const DataPlace& place, uint64_t needed,
                    uint64_t values, const std::string& encoding, std::string& error)
{
    uint64_t available = 0;
    if (!dataFileBytes(path, header.io, available, error))
        return false;
    uint64_t smallest = smallestEncodedSize(encoding, needed, values);
    if (smallest > available) {
        error = path + ": data cut short: the header announces " + std::to_string(needed) + " bytes, more than "
            + std::to_string(available) + " bytes of " + encoding + "-encoded data can hold";
        return false;
    }
    const bool gzip = encoding == "gzip" || encoding == "gz";
    const bool bzip2 = encoding == "bzip2" || encoding == "bz2";
    if (((gzip && !gzipDataHolds(place, needed)) || (bzip2 && !bzip2DataHolds(place, needed))) && !place.lineSkip) {
        error = path + ": the " + encoding + "-compressed data is damaged or holds fewer than the " +
                std::to_string(needed) + " bytes the header announces";
        return false;
    }
    return true;
}

// Spacing from the space directions or the spacings field.
void readSpacing(const Nrrd* nrrd, ScalarVolume& volume)
{
    volume.spacingKnown = true;
    for (unsigned axis = 0; axis < 3 && axis < nrrd->dim; ++axis) {
        double spacing = 1.0;
        double direction[NRRD_SPACE_DIM_MAX];
        int status = nrrdSpacingCalculate(nrrd, axis, &spacing, direction);
        bool usable = (status == nrrdSpacingStatusScalarNoSpace || status == nrrdSpacingStatusScalarWithSpace
                       || status == nrrdSpacingStatusDirection)
            && std::isfinite(spacing) && spacing != 0.0;
        volume.spacing[axis] = usable ? std::fabs(spacing) : 1.0;
        usable = usable || nrrd->axis[axis].size == 1; // a single voxel needs no spacing
        volume.spacingKnown = volume.spacingKnown && usable;
    }
}

// The first volume's samples as floats, in units of a power of two where
// the largest is beyond the float range (info.valueShift).
void convertSamples(const Nrrd* loaded, const HeaderSizes& sizes, ScalarVolume& volume, NrrdInfo& info)
{
    volume.width = int(sizes.extent[0]);
    volume.height = int(sizes.extent[1]);
    volume.depth = int(sizes.extent[2]);
    volume.values.resize(size_t(sizes.perVolume));
    info.valueShift = floatRangeShift(nrrdLargestMagnitude(loaded->type, loaded->data, volume.values.size()));
    convertNrrdSamples(loaded->type, loaded->data, volume.values.size(), info.valueShift, volume.values.data());
}

// What every read of a NRRD file starts with: the file, its version line
// (the library would also take images of other formats; only NRRD is meant
// here), its data file fields, then the header alone (the library allocates
// what the header announces, so the data waits for the checks) and its
// fields.
bool loadNrrdHeader(const std::string& path, DataPlace& place, LoadedNrrd& header, HeaderSizes& sizes,
                    std::string& error)
{
    if (!checkRegularFile(path, error) || !checkVersionLine(path, error))
        return false;
    if (!checkDataFileFields(path, place, error))
        return false;
    nrrdStateVerboseIO = 0;
    nrrdIoStateSet(header.io, nrrdIoStateSkipData, AIR_TRUE);
    if (nrrdLoad(header.nrrd, path.c_str(), header.io) != 0) {
        error = path + ": not a valid NRRD header: " + teemError();
        return false;
    }
    return checkHeaderFields(path, header.nrrd, sizes, error);
}

} // namespace

double nrrdLargestMagnitude(int type, const void* data, size_t count)
{
    const uint64_t sampleBytes = nrrdTypeSize[type];
    const char* bytes = static_cast<const char*>(data);
    double (*load)(const void*) = nrrdDLoad[type];
    double largest = 0.0;
    for (size_t i = 0; i < count; ++i) {
        const double value = std::fabs(load(bytes + i * sampleBytes));
        if (std::isfinite(value) && value > largest)
            largest = value;
    }
    return largest;
}

void convertNrrdSamples(int type, const void* data, size_t count, int shift, float* out)
{
    const uint64_t sampleBytes = nrrdTypeSize[type];
    const char* bytes = static_cast<const char*>(data);
    double (*load)(const void*) = nrrdDLoad[type];
    for (size_t i = 0; i < count; ++i)
        out[i] = float(shift == 0 ? load(bytes + i * sampleBytes) : std::ldexp(load(bytes + i * sampleBytes), -shift));
}

bool describeNrrdStream(const std::string& path, StreamedScan& scan, std::string& error)
{
    scan = StreamedScan();
    DataPlace place;
    LoadedNrrd header;
    HeaderSizes sizes;
    if (!loadNrrdHeader(path, place, header, sizes, error))
        return false;
    const Nrrd* nrrd = header.nrrd;
    const uint64_t needed = sizes.perVolume * sizes.volumes * sizes.sampleBytes;
    scan.encodingName = header.io->encoding ? header.io->encoding->name : "?";
    scan.typeName = airEnumStr(nrrdType, nrrd->type);
    const std::string& encoding = scan.encodingName;
    if (encoding == "raw")
        scan.encoding = SampleEncoding::raw;
    else if (encoding == "gzip" || encoding == "gz")
        scan.encoding = SampleEncoding::gzip;
    else if (encoding == "bzip2" || encoding == "bz2")
        scan.encoding = SampleEncoding::bzip2;
    else {
        error = path + ": " + encoding + "-encoded data is read in memory only";
        return false;
    }
    if (place.lineSkip || header.io->byteSkip != 0 || header.io->dataFSkip != nullptr) {
        error = path + ": data placed by a line or byte skip is read in memory only";
        return false;
    }
    const bool little = airMyEndian() == airEndianLittle;
    if (sizes.sampleBytes > 1 && header.io->endian != airEndianLittle && header.io->endian != airEndianBig) {
        error = path + ": NRRD field endian is missing";
        return false;
    }
    // Compressed data is checked as it is decoded (the conversion stops at
    // damaged or short data), not decoded once more here.
    if (scan.encoding == SampleEncoding::raw &&
        !checkDataHolds(path, header, place, needed, sizes.perVolume * sizes.volumes, encoding, error))
        return false;
    scan.format = StreamedFormat::nrrd;
    scan.type = nrrd->type;
    scan.sampleBytes = int(sizes.sampleBytes);
    scan.dataFile = place.file;
    scan.dataOffset = place.offset;
    scan.swapBytes = sizes.sampleBytes > 1 && (header.io->endian == airEndianLittle) != little;
    scan.sampleCount = sizes.perVolume;
    readSpacing(nrrd, scan.shape);
    readNrrdOrientation(nrrd, scan.shape.meta);
    scan.shape.width = int(sizes.extent[0]);
    scan.shape.height = int(sizes.extent[1]);
    scan.shape.depth = int(sizes.extent[2]);
    LoadFootprint& footprint = scan.footprint;
    footprint.width = sizes.extent[0];
    footprint.height = sizes.extent[1];
    footprint.depth = sizes.extent[2];
    std::copy(scan.shape.spacing, scan.shape.spacing + 3, footprint.spacing);
    footprint.spacingKnown = scan.shape.spacingKnown;
    footprint.readerBytes = needed;
    scan.volumeCount = sizes.volumes > uint64_t(INT32_MAX) ? INT32_MAX : int(sizes.volumes);
    return true;
}

bool readNrrdVolume(const std::string& path, ScalarVolume& volume, NrrdInfo& info, std::string& error)
{
    volume = ScalarVolume();
    info = NrrdInfo();
    DataPlace place;
    LoadedNrrd header;
    HeaderSizes sizes;
    if (!loadNrrdHeader(path, place, header, sizes, error))
        return false;
    const Nrrd* nrrd = header.nrrd;
    const uint64_t needed = sizes.perVolume * sizes.volumes * sizes.sampleBytes;
    info.encoding = header.io->encoding ? header.io->encoding->name : "?";
    info.typeName = airEnumStr(nrrdType, nrrd->type);
    if (!checkDataHolds(path, header, place, needed, sizes.perVolume * sizes.volumes, info.encoding, error))
        return false;

    readSpacing(nrrd, volume);
    readNrrdOrientation(nrrd, volume.meta);

    // The library holds every volume of the file while the floats of the
    // first are made.
    LoadFootprint footprint;
    footprint.width = sizes.extent[0];
    footprint.height = sizes.extent[1];
    footprint.depth = sizes.extent[2];
    std::copy(volume.spacing, volume.spacing + 3, footprint.spacing);
    footprint.spacingKnown = volume.spacingKnown;
    footprint.readerBytes = needed;
    if (!checkScanLoadBudget(path, footprint, error)) {
        volume = ScalarVolume();
        return false;
    }

    LoadedNrrd loaded;
    if (nrrdLoad(loaded.nrrd, path.c_str(), loaded.io) != 0 || !loaded.nrrd->data) {
        error = path + ": cannot read the data: " + teemError();
        volume = ScalarVolume();
        return false;
    }
    if (loaded.nrrd->type != nrrd->type || nrrdElementNumber(loaded.nrrd) != sizes.perVolume * sizes.volumes) {
        error = path + ": the data read differs from its header";
        volume = ScalarVolume();
        return false;
    }
    convertSamples(loaded.nrrd, sizes, volume, info);
    info.volumeCount = sizes.volumes > uint64_t(INT32_MAX) ? INT32_MAX : int(sizes.volumes);
    return true;
}
