// A DICOM series read into a scalar volume (volume/DicomReader.h).
//
// Sections:
//   file helpers     isFolder, isRegularFile, decimals, trimmed
//   slice headers    SliceHeader, integerField, startLibraryWork,
//                    hasDicomMarker, readSliceHeader, seriesUidByScan
//   the series       listFiles, sizeText, numberText, matchesFirst,
//                    checkSliceLayout
//   pixels           storedSample, storedBits, valueShift, readSlicePixels
//   meta and tilt    readDicomMeta, checkNoTilt
//   reading          isDicomPath; the steps of readSeriesHere: addNote,
//                    collectSeries, orderSlices, evenSliceSpacing,
//                    checkSeriesBudget, readSeriesPixels, describeSeries;
//                    readSeriesHere (in this process), readSeriesCatching,
//                    readDicomSeries (in a child)

#include "volume/DicomReader.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <new>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <gdcmImage.h>
#include <gdcmImageReader.h>
#include <gdcmReader.h>
#include <gdcmStringFilter.h>
#include <gdcmTrace.h>
#include <gdcmTransferSyntax.h>

#include "base/PathNames.h"
#include "base/RegularFile.h"
#include "volume/DicomChild.h"
#include "volume/DicomStreamCheck.h"
#include "volume/LoadBudget.h"
#include "volume/ScanAxes.h"

namespace {

bool isFolder(const std::string& path)
{
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool isRegularFile(const std::string& path)
{
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// The numbers of a DICOM decimal string ("0.5\0.5"); values that do not
// parse as finite numbers end the list.
std::vector<double> decimals(const std::string& text)
{
    std::vector<double> values;
    size_t start = 0;
    while (start <= text.size() && values.size() < 16) {
        size_t end = text.find('\\', start);
        std::string part = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        char* stop = nullptr;
        double value = std::strtod(part.c_str(), &stop);
        bool parsed = stop != part.c_str() && std::string(stop).find_first_not_of(" ") == std::string::npos;
        if (!parsed || !std::isfinite(value))
            break;
        values.push_back(value);
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return values;
}

std::string trimmed(const std::string& text)
{
    size_t first = text.find_first_not_of(" \t\r\n");
    size_t last = text.find_last_not_of(" \t\r\n");
    // DICOM pads odd-length values with a space or a NUL.
    if (first == std::string::npos)
        return "";
    std::string result = text.substr(first, last - first + 1);
    while (!result.empty() && result.back() == '\0')
        result.pop_back();
    return result;
}

// What the first pass learns from each slice's header, before any pixel
// data is read.
struct SliceHeader {
    std::string file;
    std::string series;
    std::string modality; // "CT", "MR", ...
    int rows = 0;
    int columns = 0;
    int bitsAllocated = 0;
    int bitsStored = 0;
    bool isSigned = false;
    int samplesPerPixel = 1;
    int frames = 1;
    std::vector<double> position;    // Image Position (Patient), 3 values
    std::vector<double> orientation; // Image Orientation (Patient), 6 values
    std::vector<double> pixelSpacing;
    double thickness = 0.0;
    double slope = 1.0;
    double intercept = 0.0;
    std::string transferSyntax;
    bool encapsulated = false; // compressed pixel data
    std::string photometric;   // Photometric Interpretation, e.g. "MONOCHROME2"
    bool enhanced = false;     // multi-frame with functional groups (spatial frames)
    uint64_t fileBytes = 0;
    double along = 0.0; // position along the slice normal
};

int integerField(gdcm::StringFilter& filter, uint16_t group, uint16_t element, int fallback)
{
    std::vector<double> values = decimals(filter.ToString(gdcm::Tag(group, element)));
    if (values.empty() || values[0] < -1e9 || values[0] > 1e9)
        return fallback;
    return int(values[0]);
}

// The file GDCM is working on, for messages about failures inside it.
thread_local std::string libraryFile;

void startLibraryWork(const std::string& file)
{
    libraryFile = file;
    if (inSeriesChild()) {
        reportChildFile(file);
        if (dicomChildFault)
            dicomChildFault(file);
    }
}

// True for a file with the DICOM preamble ("DICM" at byte 128).
bool hasDicomMarker(const std::string& path)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return false;
    unsigned char bytes[132];
    bool dicom = std::fread(bytes, 1, sizeof bytes, file) == sizeof bytes && std::memcmp(bytes + 128, "DICM", 4) == 0;
    std::fclose(file);
    return dicom;
}

// Reads the header of one file up to its pixel data. False for files that
// are not DICOM images (a DICOMDIR, a text file beside the slices), with
// problem empty, and for DICOM files that are broken, with problem naming
// the file and the reason. GDCM sees only files whose element stream passed
// checkDicomStream: it trusts announced lengths and asserts on malformed
// structures.
bool readSliceHeader(const std::string& file, SliceHeader& slice, std::string& problem, std::string* brokenSeries = nullptr)
{
    problem.clear();
    // A file that cannot be opened may be a slice: it is broken, of no
    // known series.
    const int opened = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (opened < 0) {
        problem = file + ": cannot open: " + std::strerror(errno);
        return false;
    }
    ::close(opened);
    if (!hasDicomMarker(file))
        return false;
    if (!checkDicomStream(file, problem, brokenSeries))
        return false;
    gdcm::Reader reader;
    reader.SetFileName(file.c_str());
    startLibraryWork(file);
    if (!reader.ReadUpToTag(gdcm::Tag(0x7fe0, 0x0010))) {
        problem = file + ": GDCM cannot read its header";
        return false;
    }
    gdcm::StringFilter filter;
    filter.SetFile(reader.GetFile());
    slice.file = file;
    slice.rows = integerField(filter, 0x0028, 0x0010, 0);
    slice.columns = integerField(filter, 0x0028, 0x0011, 0);
    if (slice.rows <= 0 || slice.columns <= 0)
        return false;
    slice.series = trimmed(filter.ToString(gdcm::Tag(0x0020, 0x000e)));
    slice.modality = trimmed(filter.ToString(gdcm::Tag(0x0008, 0x0060)));
    slice.photometric = trimmed(filter.ToString(gdcm::Tag(0x0028, 0x0004)));
    slice.samplesPerPixel = integerField(filter, 0x0028, 0x0002, 1);
    slice.bitsAllocated = integerField(filter, 0x0028, 0x0100, 0);
    slice.bitsStored = integerField(filter, 0x0028, 0x0101, slice.bitsAllocated);
    slice.isSigned = integerField(filter, 0x0028, 0x0103, 0) == 1;
    slice.frames = integerField(filter, 0x0028, 0x0008, 1);
    slice.position = decimals(filter.ToString(gdcm::Tag(0x0020, 0x0032)));
    slice.orientation = decimals(filter.ToString(gdcm::Tag(0x0020, 0x0037)));
    slice.pixelSpacing = decimals(filter.ToString(gdcm::Tag(0x0028, 0x0030)));
    if (slice.pixelSpacing.size() < 2)
        slice.pixelSpacing = decimals(filter.ToString(gdcm::Tag(0x0018, 0x1164)));
    std::vector<double> thickness = decimals(filter.ToString(gdcm::Tag(0x0018, 0x0050)));
    slice.thickness = thickness.empty() ? 0.0 : thickness[0];
    std::vector<double> slope = decimals(filter.ToString(gdcm::Tag(0x0028, 0x1053)));
    std::vector<double> intercept = decimals(filter.ToString(gdcm::Tag(0x0028, 0x1052)));
    slice.slope = slope.empty() || slope[0] == 0.0 ? 1.0 : slope[0];
    slice.intercept = intercept.empty() ? 0.0 : intercept[0];
    const gdcm::TransferSyntax& syntax = reader.GetFile().GetHeader().GetDataSetTransferSyntax();
    const char* uid = gdcm::TransferSyntax::GetTSString(syntax);
    slice.transferSyntax = uid ? uid : "unknown";
    slice.encapsulated = syntax.IsEncapsulated();
    slice.enhanced = reader.GetFile().GetDataSet().FindDataElement(gdcm::Tag(0x5200, 0x9229));
    struct stat info;
    slice.fileBytes = ::stat(file.c_str(), &info) == 0 ? uint64_t(info.st_size) : 0;
    return true;
}

// The Series Instance UID of a file the element walk could not reach it
// in (a broken element before it): the first (0020,000e) element in the
// file's first MiB, explicit ("UI" and a 2-byte length) or implicit (a
// 4-byte length), taken only when it reads as a UID (digits and dots).
// Empty when there is none.
std::string seriesUidByScan(const std::string& file)
{
    uint64_t size = 0;
    std::string error;
    std::FILE* stream = openRegularFile(file, size, error);
    if (stream == nullptr)
        return std::string();
    std::vector<unsigned char> bytes(size_t(std::min<uint64_t>(size, uint64_t(1) << 20)));
    const size_t got = std::fread(bytes.data(), 1, bytes.size(), stream);
    std::fclose(stream);
    bytes.resize(got);
    static const unsigned char tag[4] = {0x20, 0x00, 0x0e, 0x00};
    for (size_t at = 0; at + 8 <= bytes.size(); ++at) {
        if (std::memcmp(&bytes[at], tag, 4) != 0)
            continue;
        size_t start = at + 8, length = 0;
        if (bytes[at + 4] == 'U' && bytes[at + 5] == 'I')
            length = size_t(bytes[at + 6]) | size_t(bytes[at + 7]) << 8;
        else
            length = size_t(bytes[at + 4]) | size_t(bytes[at + 5]) << 8 | size_t(bytes[at + 6]) << 16 |
                     size_t(bytes[at + 7]) << 24;
        if (length == 0 || length > 64 || start + length > bytes.size())
            continue;
        std::string uid(bytes.begin() + long(start), bytes.begin() + long(start + length));
        while (!uid.empty() && (uid.back() == '\0' || uid.back() == ' '))
            uid.pop_back();
        if (!uid.empty() && uid.find_first_not_of("0123456789.") == std::string::npos)
            return uid;
    }
    return std::string();
}

// The files of a folder, sorted by name so messages are stable.
bool listFiles(const std::string& folder, std::vector<std::string>& files, std::string& error)
{
    DIR* directory = ::opendir(folder.c_str());
    if (!directory) {
        error = folder + ": cannot open the folder: " + std::strerror(errno);
        return false;
    }
    while (dirent* entry = ::readdir(directory)) {
        std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        std::string file = folder == "/" ? "/" + name : folder + "/" + name;
        struct stat info;
        if (::stat(file.c_str(), &info) != 0 && errno != ENOENT) {
            // A folder that may be listed but not searched: its files
            // cannot be told apart, let alone read.
            error = file + ": cannot open: " + std::strerror(errno);
            ::closedir(directory);
            return false;
        }
        if (S_ISREG(info.st_mode))
            files.push_back(file);
    }
    ::closedir(directory);
    std::sort(files.begin(), files.end());
    return true;
}

std::string sizeText(const SliceHeader& slice)
{
    return std::to_string(slice.columns) + " x " + std::to_string(slice.rows) + " pixels of "
        + std::to_string(slice.bitsAllocated) + " bits" + (slice.isSigned ? " signed" : " unsigned");
}

std::string numberText(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

// Checks one slice against the first of its series.
bool matchesFirst(const SliceHeader& first, const SliceHeader& slice, std::string& error)
{
    if (slice.rows != first.rows || slice.columns != first.columns || slice.bitsAllocated != first.bitsAllocated
        || slice.isSigned != first.isSigned) {
        error = slice.file + ": mixed series: " + sizeText(slice) + ", but " + first.file + " has " + sizeText(first);
        return false;
    }
    for (size_t i = 0; i < 6; ++i) {
        if (std::fabs(slice.orientation[i] - first.orientation[i]) > 1e-4) {
            error = slice.file + ": mixed series: its slice orientation differs from that of " + first.file;
            return false;
        }
    }
    return true;
}

// Checks the layout every slice must have to be read as one volume; a file
// of several frames is read only when it is the whole series.
bool checkSliceLayout(const SliceHeader& slice, bool needPosition, std::string& error)
{
    // A palette image has one sample per pixel but is a colour image; GDCM
    // also asserts on palettes whose tables do not match their descriptors.
    if (!slice.photometric.empty() && slice.photometric != "MONOCHROME1" && slice.photometric != "MONOCHROME2") {
        error = slice.file + ": photometric interpretation " + slice.photometric
            + " (a colour image); only greyscale scans (MONOCHROME1, MONOCHROME2) are read";
        return false;
    }
    if (slice.samplesPerPixel != 1) {
        error = slice.file + ": " + std::to_string(slice.samplesPerPixel)
            + " samples per pixel (a colour image); only greyscale scans are read";
        return false;
    }
    if (slice.frames < 1 || (slice.frames > 1 && needPosition)) {
        error = slice.file + ": holds " + std::to_string(slice.frames)
            + " frames within a series of several files; only one multi-frame file, or files of one slice each, "
              "are read";
        return false;
    }
    if (slice.bitsAllocated != 8 && slice.bitsAllocated != 16 && slice.bitsAllocated != 32) {
        error = slice.file + ": " + std::to_string(slice.bitsAllocated)
            + " bits allocated per sample; only 8, 16 and 32 are read";
        return false;
    }
    // Uncompressed pixel data must be in the file before anything is
    // allocated for it; compressed data is checked when it is decoded.
    uint64_t frameBytes = uint64_t(slice.rows) * uint64_t(slice.columns) * uint64_t(slice.bitsAllocated / 8)
        * uint64_t(slice.frames);
    if (!slice.encapsulated && slice.fileBytes < frameBytes) {
        error = slice.file + ": file has " + std::to_string(slice.fileBytes) + " bytes, too few for its "
            + std::to_string(slice.columns) + " x " + std::to_string(slice.rows) + " uncompressed pixels ("
            + std::to_string(frameBytes) + " bytes)";
        return false;
    }
    if (needPosition && (slice.position.size() < 3 || slice.orientation.size() < 6)) {
        error = slice.file + ": no Image Position or Image Orientation, so the slice order is unknown";
        return false;
    }
    return true;
}

// Converts one stored sample to its value: only the stored bits count, a
// signed sample is extended from its top stored bit.
inline double storedSample(const unsigned char* bytes, int bytesPerSample, int bitsStored, bool isSigned)
{
    uint32_t raw = 0;
    for (int i = 0; i < bytesPerSample; ++i)
        raw |= uint32_t(bytes[i]) << (8 * i);
    if (bitsStored < 32)
        raw &= (uint32_t(1) << bitsStored) - 1;
    if (isSigned && bitsStored > 0 && (raw >> (bitsStored - 1)) & 1u)
        return double(int64_t(raw) - (int64_t(1) << bitsStored));
    return double(raw);
}

int storedBits(const SliceHeader& slice)
{
    return slice.bitsStored >= 1 && slice.bitsStored <= slice.bitsAllocated ? slice.bitsStored : slice.bitsAllocated;
}

// Rescaled values are stored * slope + intercept, computed in double. A
// float holds them only between about 1e-38 and 3e38, so a slope like 1e300
// or 1e-300 would turn every value into infinity or 0. Such a series keeps
// its values in units of 2^shift, a power of two that brings the largest
// possible value near 4096 without changing any ratio (the import maps the
// value range to 0 .. 4095 either way). Returns 0 for series in the float's
// comfortable range, so their values stay exactly as before.
int valueShift(const std::vector<SliceHeader>& slices)
{
    int largest = 0;
    for (const SliceHeader& slice : slices) {
        int exponent = std::ilogb(slice.slope) + storedBits(slice);
        if (slice.intercept != 0.0)
            exponent = std::max(exponent, std::ilogb(slice.intercept));
        if (std::abs(exponent) > std::abs(largest))
            largest = exponent;
    }
    return std::abs(largest) > 100 ? largest - 12 : 0;
}

// Reads the pixels of one slice (or of all frames of a multi-frame file)
// into values: columns x rows floats per frame, in units of 2^shift (see
// valueShift; chosen here for a multi-frame file, whose rescale GDCM finds).
bool readSlicePixels(SliceHeader& slice, float* values, int& shift, std::string& error)
{
    gdcm::ImageReader reader;
    reader.SetFileName(slice.file.c_str());
    startLibraryWork(slice.file);
    std::string syntaxText = " (transfer syntax " + slice.transferSyntax + ")";
    if (!reader.Read()) {
        error = slice.file + ": cannot read the image" + syntaxText;
        return false;
    }
    const gdcm::Image& image = reader.GetImage();
    const unsigned int* dims = image.GetDimensions();
    unsigned frames = image.GetNumberOfDimensions() > 2 ? dims[2] : 1;
    if (image.GetNumberOfDimensions() < 2 || dims[0] != unsigned(slice.columns) || dims[1] != unsigned(slice.rows)
        || frames != unsigned(slice.frames) || image.GetPixelFormat().GetSamplesPerPixel() != 1) {
        error = slice.file + ": the image's size or sample layout differs from its header";
        return false;
    }
    int bytesPerSample = slice.bitsAllocated / 8;
    size_t count = size_t(slice.columns) * size_t(slice.rows) * size_t(frames);
    unsigned long length = image.GetBufferLength();
    if (length < count * size_t(bytesPerSample)) {
        error = slice.file + ": the pixel data is shorter than " + std::to_string(slice.columns) + " x "
            + std::to_string(slice.rows) + " samples";
        return false;
    }
    std::vector<unsigned char> buffer(length);
    if (!image.GetBuffer(reinterpret_cast<char*>(buffer.data()))) {
        const gdcm::TransferSyntax& syntax = image.GetTransferSyntax();
        error = slice.file + ": cannot decode its pixel data" + syntaxText
            + (syntax.IsEncapsulated() ? "; this compression is not supported here, convert the series to "
                                         "uncompressed DICOM first"
                                       : "");
        return false;
    }
    if (slice.frames > 1) {
        // An enhanced multi-frame file keeps its rescale and pixel spacing
        // in functional groups, which GDCM resolves. Other multi-frame files
        // (angiography, ultrasound) step their frames in time, so they get
        // no slice spacing and keep their grid.
        slice.slope = image.GetSlope() != 0.0 && std::isfinite(image.GetSlope()) ? image.GetSlope() : 1.0;
        slice.intercept = std::isfinite(image.GetIntercept()) ? image.GetIntercept() : 0.0;
        slice.thickness = 0.0;
        if (slice.enhanced) {
            const double* spacing = image.GetSpacing();
            slice.pixelSpacing = {spacing[1], spacing[0]};
            slice.thickness = spacing[2];
        }
    }
    if (slice.frames > 1)
        shift = valueShift({slice});
    // GDCM hands the samples over in the host's (little-endian) order.
    int bitsStored = storedBits(slice);
    double slope = std::ldexp(slice.slope, -shift), intercept = std::ldexp(slice.intercept, -shift);
    for (size_t i = 0; i < count; ++i) {
        double stored = storedSample(&buffer[i * size_t(bytesPerSample)], bytesPerSample, bitsStored, slice.isSigned);
        double value = stored * slope + intercept;
        if (shift > 0 && !std::isfinite(std::ldexp(value, shift))) {
            error = slice.file + ": rescale slope " + numberText(slice.slope) + " and intercept "
                + numberText(slice.intercept) + " take the stored value " + numberText(stored)
                + " beyond the largest number (not finite)";
            return false;
        }
        values[i] = float(value);
    }
    return true;
}

// What the series says beyond its samples: a CT's values are Hounsfield
// units (after the rescale), and the voxel axes lie along the rows (x), the
// columns (y) and the slice normal (z, the order the slices were sorted in),
// already in LPS patient coordinates. The frames of a single multi-frame
// file may step in time, so only a series of single-frame slices (or one
// slice) is oriented.
void readDicomMeta(const std::vector<SliceHeader>& slices, ScanMeta& meta)
{
    const SliceHeader& first = slices.front();
    meta.hounsfield = first.modality == "CT";
    if (first.frames != 1 || first.orientation.size() < 6)
        return;
    const std::vector<double>& o = first.orientation;
    double directions[3][3] = {{o[0], o[1], o[2]},
                               {o[3], o[4], o[5]},
                               {o[1] * o[5] - o[2] * o[4], o[2] * o[3] - o[0] * o[5], o[0] * o[4] - o[1] * o[3]}};
    setScanAxes(meta, directions);
}

// A gantry-tilted series steps its slice positions at an angle to the slice
// normal; stacked as a grid it would show the anatomy sheared. A drift of
// less than half a pixel from the first slice to the last is rounding in the
// positions and is accepted.
bool checkNoTilt(const std::vector<SliceHeader>& slices, std::string& error)
{
    const SliceHeader& first = slices.front();
    const SliceHeader& last = slices.back();
    const std::vector<double>& o = first.orientation;
    double normal[3] = {o[1] * o[5] - o[2] * o[4], o[2] * o[3] - o[0] * o[5], o[0] * o[4] - o[1] * o[3]};
    double normalLength = std::sqrt(normal[0] * normal[0] + normal[1] * normal[1] + normal[2] * normal[2]);
    double step[3], along = 0.0;
    for (int i = 0; i < 3; ++i) {
        step[i] = last.position[i] - first.position[i];
        along += step[i] * normal[i] / normalLength;
    }
    double across[3];
    for (int i = 0; i < 3; ++i)
        across[i] = step[i] - along * normal[i] / normalLength;
    double rowLength = std::sqrt(o[0] * o[0] + o[1] * o[1] + o[2] * o[2]);
    double columnLength = std::sqrt(o[3] * o[3] + o[4] * o[4] + o[5] * o[5]);
    bool spacingKnown = first.pixelSpacing.size() >= 2 && first.pixelSpacing[0] > 0.0 && first.pixelSpacing[1] > 0.0;
    // Pixel Spacing is the distance between rows, then between columns.
    double columnStep = spacingKnown ? first.pixelSpacing[1] : 1.0;
    double rowStep = spacingKnown ? first.pixelSpacing[0] : 1.0;
    double x = (across[0] * o[0] + across[1] * o[1] + across[2] * o[2]) / rowLength / columnStep;
    double y = (across[0] * o[3] + across[1] * o[4] + across[2] * o[5]) / columnLength / rowStep;
    if (!(std::hypot(x, y) > 0.5))
        return true;
    double acrossLength = std::sqrt(across[0] * across[0] + across[1] * across[1] + across[2] * across[2]);
    double degrees = std::atan2(acrossLength, std::fabs(along)) * 180.0 / M_PI;
    error = folderOf(first.file) + ": gantry tilt of " + numberText(degrees) + " degrees: the slice positions from "
        + first.file + " to " + last.file + " step at that angle to the slice normal, so the volume would be "
        "sheared; resample the series onto an orthogonal grid first";
    return false;
}

} // namespace

bool isDicomPath(const std::string& path)
{
    if (isFolder(path))
        return true;
    if (endsWith(path, ".dcm") || endsWith(path, ".DCM"))
        return true;
    // Only regular files are opened: opening a FIFO would wait for a writer.
    return isRegularFile(path) && hasDicomMarker(path);
}

namespace {

// Adds a clause to the note the viewer shows with the series.
void addNote(DicomInfo& info, const std::string& text)
{
    info.note += (info.note.empty() ? "" : "; ") + text;
}

// First pass: the headers of the folder's files, grouped by series; the
// slices of the one series to read. chosenSeries: the series of the file
// given (empty when a folder was given, which must hold one series). A file
// that is no DICOM image (a text file, a report, a DICOMDIR) is skipped and
// noted. A broken file decides nothing for another series: it is skipped
// and noted when it says (before its fault) that it belongs to another
// series, and refuses the series it belongs to, or may belong to, since the
// series would lose a slice without a word.
bool collectSeries(const std::string& folder, bool folderGiven, const std::string& chosenSeries,
                   std::vector<SliceHeader>& slices, DicomInfo& info, std::string& error)
{
    std::vector<std::string> files;
    if (!listFiles(folder, files, error))
        return false;
    std::map<std::string, std::vector<SliceHeader>> series;
    struct BrokenFile {
        std::string series; // empty when the file does not say
        std::string problem;
    };
    std::vector<BrokenFile> broken;
    std::vector<std::string> noImage;
    int skipped = 0;
    for (const std::string& file : files) {
        SliceHeader slice;
        std::string problem, brokenSeries;
        if (!readSliceHeader(file, slice, problem, &brokenSeries)) {
            if (problem.empty())
                noImage.push_back(file);
            else
                broken.push_back({brokenSeries.empty() ? seriesUidByScan(file) : brokenSeries, problem});
            continue;
        }
        if (!folderGiven && slice.series != chosenSeries) {
            ++skipped;
            continue;
        }
        series[slice.series].push_back(slice);
    }
    const std::string loading = folderGiven ? (series.size() == 1 ? series.begin()->first : std::string()) : chosenSeries;
    std::vector<std::string> brokenSkipped;
    for (const BrokenFile& file : broken) {
        if (file.series.empty() || file.series == loading || (folderGiven && series.count(file.series) != 0) ||
            (folderGiven && series.empty())) {
            error = file.problem;
            return false;
        }
        brokenSkipped.push_back(file.problem);
    }
    if (series.empty()) {
        error = folder + ": holds no DICOM image";
        return false;
    }
    if (series.size() > 1) {
        auto first = series.begin();
        auto second = std::next(first);
        error = folder + ": mixed series: " + std::to_string(series.size()) + " series in one folder (e.g. "
            + first->second.front().file + " of series " + first->first + " and " + second->second.front().file
            + " of series " + second->first + "); give one file of the series to read";
        return false;
    }
    if (skipped > 0)
        addNote(info, std::to_string(skipped) + " file(s) of other series in " + folder + " skipped");
    for (const std::string& problem : brokenSkipped)
        addNote(info, "skipped, of another series: " + problem);
    if (!noImage.empty())
        addNote(info, std::to_string(noImage.size()) + " file(s) without a DICOM image skipped (" + noImage.front() +
                          (noImage.size() > 1 ? ", ..." : "") + ")");
    slices = std::move(series.begin()->second);
    return true;
}

// Every slice: same layout and orientation as the first; then ordered by
// position along the normal (several slices only).
bool orderSlices(std::vector<SliceHeader>& slices, std::string& error)
{
    const bool needPosition = slices.size() > 1;
    for (const SliceHeader& slice : slices) {
        if (!checkSliceLayout(slice, needPosition, error))
            return false;
    }
    if (!needPosition)
        return true;
    for (const SliceHeader& slice : slices) {
        if (!matchesFirst(slices.front(), slice, error))
            return false;
    }
    const std::vector<double>& o = slices.front().orientation;
    double normal[3] = {o[1] * o[5] - o[2] * o[4], o[2] * o[3] - o[0] * o[5], o[0] * o[4] - o[1] * o[3]};
    double length = std::sqrt(normal[0] * normal[0] + normal[1] * normal[1] + normal[2] * normal[2]);
    if (!(length > 0.5)) {
        error = slices.front().file + ": the Image Orientation cosines do not span a plane";
        return false;
    }
    for (SliceHeader& slice : slices)
        slice.along = (slice.position[0] * normal[0] + slice.position[1] * normal[1] + slice.position[2] * normal[2])
            / length;
    std::sort(slices.begin(), slices.end(),
              [](const SliceHeader& a, const SliceHeader& b) { return a.along < b.along; });
    return true;
}

// Slice spacing of ordered slices: the positions must step evenly; a step
// well above the smallest one is a missing slice, a step of zero a doubled
// one; and the slices must not be tilted against the normal.
bool evenSliceSpacing(const std::string& folder, const std::vector<SliceHeader>& slices, double& sliceSpacing,
                      std::string& error)
{
    double smallest = 0.0;
    for (size_t i = 1; i < slices.size(); ++i) {
        double step = slices[i].along - slices[i - 1].along;
        if (step < 1e-4) {
            error = slices[i].file + ": at the same position (" + numberText(slices[i].along) + " along the normal) as "
                + slices[i - 1].file + "; two slices of one place";
            return false;
        }
        smallest = i == 1 ? step : std::min(smallest, step);
    }
    for (size_t i = 1; i < slices.size(); ++i) {
        double step = slices[i].along - slices[i - 1].along;
        if (step > 1.5 * smallest) {
            error = folder + ": missing slice: a gap of " + numberText(step) + " between " + slices[i - 1].file
                + " (at " + numberText(slices[i - 1].along) + ") and " + slices[i].file + " (at "
                + numberText(slices[i].along) + "), where the slices are " + numberText(smallest) + " apart";
            return false;
        }
    }
    sliceSpacing = (slices.back().along - slices.front().along) / double(slices.size() - 1);
    return checkNoTilt(slices, error);
}

// The whole path, counted before any pixel is read: in a child process
// its floats are held twice while they pass to the viewer, beside one
// file's decoded pixels.
bool checkSeriesBudget(const std::string& folder, const std::vector<SliceHeader>& slices, int64_t depth,
                       double sliceSpacing, std::string& error)
{
    const SliceHeader& first = slices.front();
    LoadFootprint footprint;
    footprint.width = first.columns;
    footprint.height = first.rows;
    footprint.depth = depth;
    const bool pixelSpacingKnown = first.pixelSpacing.size() >= 2 && first.pixelSpacing[0] > 0.0 &&
                                   first.pixelSpacing[1] > 0.0;
    footprint.spacingKnown = pixelSpacingKnown && (depth == 1 || sliceSpacing > 0.0) &&
                             !(slices.size() == 1 && first.frames > 1 && !first.enhanced);
    if (footprint.spacingKnown) {
        footprint.spacing[0] = first.pixelSpacing[1];
        footprint.spacing[1] = first.pixelSpacing[0];
        footprint.spacing[2] = depth > 1 ? sliceSpacing : (sliceSpacing > 0.0 ? sliceSpacing : first.pixelSpacing[0]);
    }
    const uint64_t voxels = uint64_t(first.columns) * uint64_t(first.rows) * uint64_t(depth);
    const uint64_t filePixels = uint64_t(first.columns) * uint64_t(first.rows) * uint64_t(first.frames) *
                                uint64_t(std::max(1, first.samplesPerPixel)) *
                                uint64_t(std::max(8, first.bitsAllocated) / 8);
    footprint.readerBytes = (inSeriesChild() ? voxels * sizeof(float) : 0) + filePixels;
    return checkScanLoadBudget(folder, footprint, error);
}

// Second pass: the pixels, one slice after the other, in units of 2^shift.
bool readSeriesPixels(std::vector<SliceHeader>& slices, int64_t depth, int& shift, ScalarVolume& volume,
                      std::string& error)
{
    const SliceHeader& first = slices.front();
    volume.width = first.columns;
    volume.height = first.rows;
    volume.depth = int(depth);
    size_t sliceLength = size_t(first.columns) * size_t(first.rows);
    bool anyCompressed = false;
    for (const SliceHeader& slice : slices)
        anyCompressed = anyCompressed || slice.encapsulated;
    if (!anyCompressed)
        volume.values.reserve(sliceLength * size_t(depth));
    // Grown slice by slice, so compressed slices that announce more than
    // they hold cost only what is decoded before the failure.
    shift = valueShift(slices);
    for (size_t z = 0; z < slices.size(); ++z) {
        volume.values.resize((z + size_t(slices[z].frames)) * sliceLength);
        if (!readSlicePixels(slices[z], &volume.values[z * sliceLength], shift, error)) {
            volume = ScalarVolume();
            return false;
        }
    }
    return true;
}

// The series' meta data, value description, notes and voxel spacing.
void describeSeries(const std::vector<SliceHeader>& slices, int64_t depth, double sliceSpacing, int shift,
                    ScalarVolume& volume, DicomInfo& info)
{
    const SliceHeader& first = slices.front();
    readDicomMeta(slices, volume.meta);
    if (shift != 0)
        addNote(info, "the rescaled values lie beyond the range of single-precision numbers, so they are kept in "
                      "units of 2^" + std::to_string(shift) + " (the value range below is in those units)");
    info.typeName = std::string(first.isSigned ? "int" : "uint") + std::to_string(first.bitsAllocated);
    info.slope = first.slope;
    info.intercept = first.intercept;
    info.scaled = false;
    for (const SliceHeader& slice : slices)
        info.scaled = info.scaled || slice.slope != 1.0 || slice.intercept != 0.0;
    // Pixel Spacing is the distance between rows (y), then between columns (x).
    bool pixelSpacingKnown = first.pixelSpacing.size() >= 2 && first.pixelSpacing[0] > 0.0 && first.pixelSpacing[1] > 0.0;
    volume.spacingKnown = pixelSpacingKnown && (depth == 1 || sliceSpacing > 0.0);
    if (slices.size() == 1 && first.frames > 1 && !first.enhanced)
        addNote(info, "frames taken in stored order; their spacing is not known, so the grid is kept");
    if (volume.spacingKnown) {
        volume.spacing[0] = first.pixelSpacing[1];
        volume.spacing[1] = first.pixelSpacing[0];
        volume.spacing[2] = depth > 1 ? sliceSpacing : (sliceSpacing > 0.0 ? sliceSpacing : first.pixelSpacing[0]);
    }
}

bool readSeriesHere(const std::string& path, ScalarVolume& volume, DicomInfo& info, std::string& error)
{
    volume = ScalarVolume();
    info = DicomInfo();
    // Our messages name the file and the reason; GDCM's own would repeat it.
    gdcm::Trace::SetWarning(false);
    gdcm::Trace::SetError(false);
    gdcm::Trace::SetDebug(false);

    bool folderGiven = isFolder(path);
    std::string chosenSeries;
    if (!folderGiven) {
        if (!checkRegularFile(path, error))
            return false;
        SliceHeader chosen;
        std::string problem;
        if (!readSliceHeader(path, chosen, problem)) {
            error = problem.empty() ? path + ": not a DICOM image (no readable header with rows and columns)" : problem;
            return false;
        }
        chosenSeries = chosen.series;
    }
    const std::string folder = folderGiven ? path : folderOf(path);
    std::vector<SliceHeader> slices;
    if (!collectSeries(folder, folderGiven, chosenSeries, slices, info, error) || !orderSlices(slices, error))
        return false;
    if (slices.size() > size_t(maximumDatDimension)) {
        error = folder + ": " + std::to_string(slices.size()) + " slices, more than the 65535 a .dat file can hold";
        return false;
    }
    const SliceHeader& first = slices.front();
    // A single multi-frame file holds the whole volume, frames in stored order.
    const int64_t depth = slices.size() == 1 ? int64_t(first.frames) : int64_t(slices.size());
    if (!checkDatDimensions(first.file, first.columns, first.rows, depth, error))
        return false;
    double sliceSpacing = first.thickness > 0.0 ? first.thickness : 0.0;
    if (slices.size() > 1 && !evenSliceSpacing(folder, slices, sliceSpacing, error))
        return false;
    if (!checkSeriesBudget(folder, slices, depth, sliceSpacing, error))
        return false;
    int shift = 0;
    if (!readSeriesPixels(slices, depth, shift, volume, error))
        return false;
    if (slices.size() == 1 && first.frames > 1)
        sliceSpacing = first.thickness;
    describeSeries(slices, depth, sliceSpacing, shift, volume, info);
    return true;
}

// GDCM throws on some broken files (a vector sized from a header field) and
// on exhausted memory; each becomes a message naming the file it was reading.
bool readSeriesCatching(const std::string& path, ScalarVolume& volume, DicomInfo& info, std::string& error)
{
    libraryFile.clear();
    try {
        return readSeriesHere(path, volume, info, error);
    } catch (const std::bad_alloc&) {
        error = (libraryFile.empty() ? path : libraryFile) + ": not enough memory to read it";
    } catch (const std::exception& failure) {
        error = (libraryFile.empty() ? path : libraryFile) + ": the DICOM library failed on it (" + failure.what() + ")";
    }
    volume = ScalarVolume();
    return false;
}

} // namespace

bool dicomReadsInChild = true;
int dicomChildSeconds = 120;
void (*dicomChildFault)(const std::string& path) = nullptr;

bool readDicomSeries(const std::string& path, ScalarVolume& volume, DicomInfo& info, std::string& error)
{
    volume = ScalarVolume();
    info = DicomInfo();
    if (dicomReadsInChild) {
        // Without a child (no process or pipe to spare) the series is
        // refused: read here, a file that makes the library assert would
        // end the program.
        bool started = false;
        return readSeriesInChild(path, readSeriesCatching, dicomChildSeconds, volume, info, error, started);
    }
    return readSeriesCatching(path, volume, info, error);
}
