// NIfTI-1 files (.nii, .hdr/.img, gzipped or not) read into a scalar
// volume (volume/NiftiReader.h).
//
// Sections:
//   header bytes   fileExistsAt, readUnsigned, readInt, readReal, printable,
//                  supportedSampleBytes, HeaderFields, readLeadingBytes,
//                  parseHeader, dataFileName, checkHeader
//   samples        convertTyped, largestMagnitude, niftiValueShift,
//                  convertNiftiSamples
//   orientation    readNiftiOrientation
//   reading        hasNiftiExtension, readNiftiVolume

#include "volume/NiftiReader.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>
#include <sys/stat.h>
#include <zlib.h>

#include <nifti2_io.h>

#include "base/HugePages.h"
#include "base/PathNames.h"
#include "base/RegularFile.h"
#include "volume/LoadBudget.h"
#include "volume/SampleStream.h"
#include "volume/ScanAxes.h"
#include "base/ThreadPool.h"

namespace {

bool fileExistsAt(const std::string& path)
{
    struct stat info;
    return ::stat(path.c_str(), &info) == 0;
}

// Reads little- or big-endian integers and floats of the header, whatever
// the host's order.
uint64_t readUnsigned(const unsigned char* bytes, int size, bool big)
{
    uint64_t v = 0;
    for (int i = 0; i < size; ++i)
        v |= uint64_t(bytes[big ? size - 1 - i : i]) << (8 * i);
    return v;
}

int64_t readInt(const unsigned char* bytes, int size, bool big)
{
    uint64_t v = readUnsigned(bytes, size, big);
    if (size < 8 && (v >> (8 * size - 1)) != 0)
        v |= ~uint64_t(0) << (8 * size); // sign extension
    return int64_t(v);
}

double readReal(const unsigned char* bytes, int size, bool big)
{
    uint64_t v = readUnsigned(bytes, size, big);
    if (size == 4) {
        uint32_t bits = uint32_t(v);
        float f;
        std::memcpy(&f, &bits, 4);
        return f;
    }
    double d;
    std::memcpy(&d, &v, 8);
    return d;
}

std::string printable(const unsigned char* bytes, int count)
{
    std::string text;
    for (int i = 0; i < count && bytes[i] != 0; ++i)
        text += (bytes[i] >= 32 && bytes[i] < 127) ? char(bytes[i]) : '?';
    return text;
}

// Bytes per sample of the types the reader converts; 0 for any other.
int supportedSampleBytes(int64_t datatype)
{
    switch (datatype) {
    case DT_UINT8:
    case DT_INT8:
        return 1;
    case DT_UINT16:
    case DT_INT16:
        return 2;
    case DT_UINT32:
    case DT_INT32:
    case DT_FLOAT32:
        return 4;
    case DT_UINT64:
    case DT_INT64:
    case DT_FLOAT64:
        return 8;
    default:
        return 0;
    }
}

// The header fields the checks and the import need, in host order.
struct HeaderFields {
    int version = 1;
    bool bigEndian = false; // the header (and so the samples) in big-endian order
    bool singleFile = true; // "n+1"/"n+2": data in the same file after the header
    int64_t dim[8] = {};
    int64_t datatype = 0;
    double pixdim[8] = {};
    double voxOffset = 0.0;
};

// Reads the first bytes of a file through zlib, which passes uncompressed
// files through unchanged. got is the number read, -1 on damaged data.
bool readLeadingBytes(const std::string& path, unsigned char* bytes, int size, int& got, std::string& error)
{
    if (!checkRegularFile(path, error))
        return false;
    gzFile file = gzopen(path.c_str(), "rb");
    if (!file) {
        error = path + ": cannot open: " + std::strerror(errno ? errno : ENOENT);
        return false;
    }
    got = gzread(file, bytes, unsigned(size));
    gzclose(file);
    if (got < 0) {
        error = path + ": cannot read the header (damaged compressed data)";
        return false;
    }
    return true;
}

// Decodes the header's size field, magic, dims, data type, spacing and data
// offset. A header written on a host of the other byte order has its size
// field swapped; every field is then swapped too.
bool parseHeader(const std::string& path, HeaderFields& fields, std::string& error)
{
    unsigned char header[540];
    int got = 0;
    if (!readLeadingBytes(path, header, sizeof header, got, error))
        return false;
    if (got < 348) {
        error = path + ": " + std::to_string(got) + " bytes, too short for a NIfTI header (348 bytes)";
        return false;
    }
    int64_t size = readInt(header, 4, false);
    int64_t swapped = readInt(header, 4, true);
    if (size == 348 || swapped == 348) {
        bool big = size != 348;
        fields.bigEndian = big;
        if (std::memcmp(header + 344, "n+1", 4) != 0 && std::memcmp(header + 344, "ni1", 4) != 0) {
            error = path + ": bad NIfTI-1 magic '" + printable(header + 344, 4) + "' (expected 'n+1' or 'ni1')";
            return false;
        }
        fields.version = 1;
        fields.singleFile = header[345] == '+';
        for (int i = 0; i < 8; ++i) {
            fields.dim[i] = readInt(header + 40 + 2 * i, 2, big);
            fields.pixdim[i] = readReal(header + 76 + 4 * i, 4, big);
        }
        fields.datatype = readInt(header + 70, 2, big);
        fields.voxOffset = readReal(header + 108, 4, big);
        return true;
    }
    if (size == 540 || swapped == 540) {
        bool big = size != 540;
        fields.bigEndian = big;
        if (got < 540 || (std::memcmp(header + 4, "n+2", 4) != 0 && std::memcmp(header + 4, "ni2", 4) != 0)) {
            error = path + ": bad NIfTI-2 magic '" + printable(header + 4, 4) + "' (expected 'n+2' or 'ni2')";
            if (got < 540)
                error = path + ": " + std::to_string(got) + " bytes, too short for a NIfTI-2 header (540 bytes)";
            return false;
        }
        fields.version = 2;
        fields.singleFile = header[5] == '+';
        for (int i = 0; i < 8; ++i) {
            fields.dim[i] = readInt(header + 16 + 8 * i, 8, big);
            fields.pixdim[i] = readReal(header + 104 + 8 * i, 8, big);
        }
        fields.datatype = readInt(header + 12, 2, big);
        fields.voxOffset = double(readInt(header + 168, 8, big));
        return true;
    }
    error = path + ": not a NIfTI file (header size field " + std::to_string(size) + ", expected 348 or 540)";
    return false;
}

// The file holding the header: the .hdr (.hdr.gz) of a .hdr/.img pair
// named by its .img, else the file given.
std::string headerFileName(const std::string& path)
{
    if (!endsWith(path, ".img") && !endsWith(path, ".img.gz"))
        return path;
    const std::string stem = path.substr(0, path.size() - (endsWith(path, ".gz") ? 7 : 4));
    return fileExistsAt(stem + ".hdr.gz") && !fileExistsAt(stem + ".hdr") ? stem + ".hdr.gz" : stem + ".hdr";
}

// The file holding the samples: the .nii itself, or the .img (.img.gz)
// beside a .hdr.
std::string dataFileName(const std::string& path, bool singleFile)
{
    if (singleFile)
        return path;
    std::string stem = path;
    if (endsWith(stem, ".gz"))
        stem.resize(stem.size() - 3);
    if (endsWith(stem, ".hdr"))
        stem.resize(stem.size() - 4);
    struct stat info;
    for (const char* suffix : {".img", ".img.gz", ".IMG", ".IMG.GZ"}) {
        std::string name = stem + suffix;
        if (::stat(name.c_str(), &info) == 0)
            return name;
    }
    return stem + ".img";
}

// Deflate cannot shrink data by more than this factor, so a compressed file
// of n bytes never holds more than about n times this many.
const uint64_t largestDeflateRatio = 1032;

// Checks every field the library would trust before it reads anything: the
// library copies dim[0] + 1 entries into a fixed array and allocates what
// the dims announce. perVolume gets the voxels of the first volume, volumes
// the number of volumes. With footprintOut the memory is not checked: the
// footprint of the read goes there instead.
bool checkHeader(const std::string& path, const HeaderFields& fields, int64_t& volumes, std::string& error,
                 LoadFootprint* footprintOut = nullptr)
{
    const std::string field = path + ": NIfTI-" + std::to_string(fields.version) + " header field ";
    if (fields.dim[0] < 1 || fields.dim[0] > 7) {
        error = field + "dim[0] is " + std::to_string(fields.dim[0]) + " (the number of dimensions must be 1 to 7)";
        return false;
    }
    int dimCount = int(fields.dim[0]);
    for (int i = 1; i <= dimCount; ++i) {
        if (fields.dim[i] < 1) {
            error = field + "dim[" + std::to_string(i) + "] is " + std::to_string(fields.dim[i]) + " (must be at least 1)";
            return false;
        }
    }
    int sampleBytes = supportedSampleBytes(fields.datatype);
    if (sampleBytes == 0) {
        error = field + "datatype is " + std::to_string(fields.datatype) + " (" + nifti_datatype_string(int(fields.datatype))
            + "), not supported (only scalar integer and floating-point samples)";
        return false;
    }
    int64_t extent[3] = {1, 1, 1};
    for (int i = 1; i <= 3 && i <= dimCount; ++i)
        extent[i - 1] = fields.dim[i];
    if (!checkDatDimensions(path, extent[0], extent[1], extent[2], error))
        return false;
    // The first volume fits 31 bits; the volumes multiply up to the total,
    // which must fit 62 bits of bytes.
    uint64_t perVolume = uint64_t(extent[0] * extent[1] * extent[2]);
    uint64_t totalBytes = perVolume * uint64_t(sampleBytes);
    volumes = 1;
    for (int i = 4; i <= dimCount; ++i) {
        if (uint64_t(fields.dim[i]) > (uint64_t(1) << 62) / totalBytes) {
            error = field + "dim[" + std::to_string(i) + "] is " + std::to_string(fields.dim[i])
                + ": the data would be larger than any file";
            return false;
        }
        totalBytes *= uint64_t(fields.dim[i]);
        volumes *= fields.dim[i];
    }
    uint64_t headerSize = fields.version == 1 ? 348 : 540;
    double offset = fields.voxOffset;
    if (!(offset >= 0.0) || offset > double(uint64_t(1) << 62) || offset != std::floor(offset)
        || (fields.singleFile && offset < double(headerSize))) {
        char text[64];
        std::snprintf(text, sizeof text, "%g", offset);
        error = field + "vox_offset is " + text + " (must be a whole byte count"
            + (fields.singleFile ? " of at least " + std::to_string(headerSize) : std::string(" of at least 0")) + ")";
        return false;
    }
    // The library holds the first volume's samples while the floats are made.
    LoadFootprint footprint;
    footprint.width = extent[0];
    footprint.height = extent[1];
    footprint.depth = extent[2];
    footprint.spacingKnown = true;
    for (int axis = 0; axis < 3; ++axis) {
        const double spacing = std::fabs(fields.pixdim[axis + 1]);
        const bool usable = std::isfinite(spacing) && spacing > 0.0;
        footprint.spacing[axis] = usable ? spacing : 1.0;
        footprint.spacingKnown = footprint.spacingKnown && (usable || extent[axis] == 1);
    }
    footprint.readerBytes = perVolume * uint64_t(sampleBytes);
    if (footprintOut)
        *footprintOut = footprint;
    else if (!checkScanLoadBudget(path, footprint, error))
        return false;

    std::string dataName = dataFileName(path, fields.singleFile);
    struct stat info;
    if (::stat(dataName.c_str(), &info) != 0) {
        error = path + ": cannot find its data file " + dataName + ": " + std::strerror(errno);
        return false;
    }
    if (!S_ISREG(info.st_mode)) {
        error = dataName + ": not a regular file";
        return false;
    }
    uint64_t needed = uint64_t(offset) + totalBytes;
    uint64_t actual = uint64_t(info.st_size);
    if (endsWith(dataName, ".gz") || endsWith(dataName, ".GZ")) {
        if (needed / largestDeflateRatio > actual) {
            error = path + ": data cut short: the header needs " + std::to_string(needed)
                + " bytes, more than a compressed file of " + std::to_string(actual) + " bytes can hold";
            return false;
        }
    } else if (actual < needed) {
        error = path + ": data cut short: file has " + std::to_string(actual) + " bytes, but the header needs "
            + std::to_string(needed) + " bytes";
        return false;
    }
    return true;
}

// Spacing is usable only when every axis of more than one voxel has a
// positive finite one (a 2D image often leaves pixdim[3] at 0); its sign (a
// flip) does not matter here.
void readNiftiSpacing(const HeaderFields& fields, ScalarVolume& volume)
{
    volume.spacingKnown = true;
    const int64_t counts[3] = {volume.width, volume.height, volume.depth};
    for (int axis = 0; axis < 3; ++axis) {
        double spacing = std::fabs(fields.pixdim[axis + 1]);
        bool usable = counts[axis] == 1 || (std::isfinite(spacing) && spacing > 0.0);
        if (!(std::isfinite(spacing) && spacing > 0.0))
            spacing = 1.0;
        volume.spacing[axis] = spacing;
        volume.spacingKnown = volume.spacingKnown && usable;
    }
}

// Stored samples of type T to floats, scaled or not: one typed loop per
// type (no switch per voxel), cut into chunks on every core. Each value goes
// through the same operations as one at a time would, so the floats do not
// depend on the thread count.
template <typename T>
void convertTyped(const void* data, size_t count, bool scaled, double slope, double intercept, int shift, float* out)
{
    const T* samples = static_cast<const T*>(data);
    parallelFor(0, int64_t(count), 1 << 16, [&](int64_t begin, int64_t end) {
        if (shift != 0) {
            const double a = std::ldexp(scaled ? slope : 1.0, -shift), b = std::ldexp(scaled ? intercept : 0.0, -shift);
            for (int64_t i = begin; i < end; ++i)
                out[i] = float(double(samples[i]) * a + b);
        } else if (scaled) {
            for (int64_t i = begin; i < end; ++i)
                out[i] = float(double(float(samples[i])) * slope + intercept);
        } else {
            for (int64_t i = begin; i < end; ++i)
                out[i] = float(samples[i]);
        }
    });
}

} // namespace

namespace {

// The largest finite magnitude of the values, scaled or not, in double.
template <typename T>
double largestMagnitude(const void* data, size_t count, bool scaled, double slope, double intercept)
{
    const T* samples = static_cast<const T*>(data);
    const int64_t grain = 1 << 16;
    std::vector<double> largest(size_t((int64_t(count) + grain - 1) / grain), 0.0);
    parallelFor(0, int64_t(count), grain, [&](int64_t begin, int64_t end) {
        for (int64_t chunk = begin / grain; chunk * grain < end; ++chunk) {
            double most = 0.0;
            for (int64_t i = std::max(begin, chunk * grain); i < std::min(end, (chunk + 1) * grain); ++i) {
                const double value = std::fabs(scaled ? double(samples[i]) * slope + intercept : double(samples[i]));
                if (std::isfinite(value) && value > most)
                    most = value;
            }
            largest[size_t(chunk)] = std::max(largest[size_t(chunk)], most);
        }
    });
    return largest.empty() ? 0.0 : *std::max_element(largest.begin(), largest.end());
}

} // namespace

double niftiLargestMagnitude(int datatype, const void* data, size_t count, bool scaled, double slope,
                             double intercept)
{
    // Only these types, or a scale, can leave the float's range.
    const bool wide = datatype == DT_FLOAT64 || datatype == DT_INT64 || datatype == DT_UINT64 || datatype == DT_FLOAT32;
    if (!wide && !scaled)
        return 0.0;
    switch (datatype) {
    case DT_UINT8: return largestMagnitude<uint8_t>(data, count, scaled, slope, intercept);
    case DT_INT8: return largestMagnitude<int8_t>(data, count, scaled, slope, intercept);
    case DT_UINT16: return largestMagnitude<uint16_t>(data, count, scaled, slope, intercept);
    case DT_INT16: return largestMagnitude<int16_t>(data, count, scaled, slope, intercept);
    case DT_UINT32: return largestMagnitude<uint32_t>(data, count, scaled, slope, intercept);
    case DT_INT32: return largestMagnitude<int32_t>(data, count, scaled, slope, intercept);
    case DT_UINT64: return largestMagnitude<uint64_t>(data, count, scaled, slope, intercept);
    case DT_INT64: return largestMagnitude<int64_t>(data, count, scaled, slope, intercept);
    case DT_FLOAT32: return largestMagnitude<float>(data, count, scaled, slope, intercept);
    case DT_FLOAT64: return largestMagnitude<double>(data, count, scaled, slope, intercept);
    default: return 0.0;
    }
}

int niftiValueShift(int datatype, const void* data, size_t count, bool scaled, double slope, double intercept)
{
    return floatRangeShift(niftiLargestMagnitude(datatype, data, count, scaled, slope, intercept));
}

void convertNiftiSamples(int datatype, const void* data, size_t count, bool scaled, double slope, double intercept,
                         float* out, int shift)
{
    switch (datatype) {
    case DT_UINT8:
        return convertTyped<uint8_t>(data, count, scaled, slope, intercept, shift, out);
    case DT_INT8:
        return convertTyped<int8_t>(data, count, scaled, slope, intercept, shift, out);
    case DT_UINT16:
        return convertTyped<uint16_t>(data, count, scaled, slope, intercept, shift, out);
    case DT_INT16:
        return convertTyped<int16_t>(data, count, scaled, slope, intercept, shift, out);
    case DT_UINT32:
        return convertTyped<uint32_t>(data, count, scaled, slope, intercept, shift, out);
    case DT_INT32:
        return convertTyped<int32_t>(data, count, scaled, slope, intercept, shift, out);
    case DT_UINT64:
        return convertTyped<uint64_t>(data, count, scaled, slope, intercept, shift, out);
    case DT_INT64:
        return convertTyped<int64_t>(data, count, scaled, slope, intercept, shift, out);
    case DT_FLOAT32:
        return convertTyped<float>(data, count, scaled, slope, intercept, shift, out);
    case DT_FLOAT64:
        return convertTyped<double>(data, count, scaled, slope, intercept, shift, out);
    default:
        std::fill(out, out + count, 0.0f);
        return;
    }
}

// The orientation of the voxel axes: the sform when its code says it is
// set, else the qform likewise (the library builds both matrices from the
// header); without either the scan stays unoriented. Column i of the
// matrix is the step in scanner or patient space (RAS+: +x right, +y
// anterior, +z superior) of voxel index i; LPS negates x and y.
void readNiftiOrientation(const nifti_image* image, ScanMeta& meta)
{
    const nifti_dmat44* matrix = image->sform_code > 0 ? &image->sto_xyz
        : image->qform_code > 0                          ? &image->qto_xyz
                                                         : nullptr;
    if (!matrix)
        return;
    double directions[3][3];
    for (int axis = 0; axis < 3; ++axis) {
        directions[axis][0] = -matrix->m[0][axis];
        directions[axis][1] = -matrix->m[1][axis];
        directions[axis][2] = matrix->m[2][axis];
    }
    setScanAxes(meta, directions);
}

bool hasNiftiExtension(const std::string& path)
{
    return endsWith(path, ".nii") || endsWith(path, ".nii.gz") || endsWith(path, ".hdr") || endsWith(path, ".hdr.gz")
        || endsWith(path, ".img") || endsWith(path, ".img.gz");
}

bool readNiftiVolume(const std::string& givenPath, ScalarVolume& volume, NiftiInfo& info, std::string& error)
{
    volume = ScalarVolume();
    info = NiftiInfo();
    // The header of a .hdr/.img pair is in the .hdr.
    std::string path = headerFileName(givenPath);
    HeaderFields fields;
    int64_t volumes = 1;
    if (!parseHeader(path, fields, error) || !checkHeader(path, fields, volumes, error))
        return false;
    // Our messages say what went wrong; the library's own would repeat it.
    nifti_set_debug_level(0);
    nifti_image* image = nifti_image_read(path.c_str(), 0);
    if (!image) {
        error = path + ": the NIfTI library refused the header (dimensions, data type or offset)";
        return false;
    }
    bool ok = false;
    const void* data = nullptr;
    std::vector<unsigned char> ownData;
    do {
        int64_t perVolume = image->nx * image->ny * image->nz;
        if (image->datatype != fields.datatype || image->nx != fields.dim[1] || perVolume < 1 || perVolume > INT32_MAX) {
            error = path + ": the NIfTI library read the header differently (dimensions or data type)";
            break;
        }
        // Only the first volume is read, whatever the series holds: the
        // image is narrowed to it before loading, which reads nvox samples
        // from the data offset.
        for (int i = 4; i < 8; ++i)
            image->dim[i] = 1;
        image->dim[0] = image->ndim = int(std::min<int64_t>(image->dim[0], 3));
        image->nt = image->nu = image->nv = image->nw = 1;
        image->nvox = perVolume;
        // The library looks for the samples of "scan.nii.gz" in a
        // "scan.nii" beside it first: there they are read from the file
        // itself, as the conversion of a large scan reads them.
        if (endsWith(path, ".nii.gz") && fileExistsAt(path.substr(0, path.size() - 3))) {
            const size_t sampleBytes = size_t(supportedSampleBytes(fields.datatype));
            std::string problem;
            SampleStream stream;
            try {
                ownData.resize(size_t(perVolume) * sampleBytes);
            } catch (const std::bad_alloc&) {
                error = path + ": not enough memory for the voxel data";
                break;
            }
            if (!stream.open(path, 0, SampleEncoding::gzip, uint64_t(fields.voxOffset), problem, true) ||
                !stream.read(ownData.data(), ownData.size(), problem)) {
                error = path + ": cannot read the voxel data (file cut short or damaged)";
                break;
            }
            const uint16_t probe = 1;
            unsigned char first = 0;
            std::memcpy(&first, &probe, 1);
            if (sampleBytes > 1 && fields.bigEndian == (first == 1))
                for (size_t i = 0; i < ownData.size(); i += sampleBytes)
                    std::reverse(ownData.begin() + long(i), ownData.begin() + long(i + sampleBytes));
            data = ownData.data();
        } else {
            if (nifti_image_load(image) != 0 || !image->data) {
                error = path + ": cannot read the voxel data (file cut short or damaged)";
                break;
            }
            data = image->data;
        }
        info.typeName = nifti_datatype_string(image->datatype);
        info.volumeCount = int(volumes > INT32_MAX ? INT32_MAX : volumes);
        // A slope of 0 (or a missing one) means the stored values are final.
        info.scaled = image->scl_slope != 0.0 && std::isfinite(image->scl_slope);
        info.slope = info.scaled ? image->scl_slope : 1.0;
        info.intercept = info.scaled && std::isfinite(image->scl_inter) ? image->scl_inter : 0.0;
        volume.width = int(image->nx);
        volume.height = int(image->ny);
        volume.depth = int(image->nz);
        readNiftiSpacing(fields, volume);
        readNiftiOrientation(image, volume.meta);
        // Fresh memory advised for huge pages before the first write.
        volume.values.reserve(size_t(perVolume));
        adviseHugePages(volume.values.data(), size_t(perVolume) * sizeof(float));
        volume.values.resize(size_t(perVolume));
        info.valueShift = niftiValueShift(image->datatype, data, volume.values.size(), info.scaled, info.slope,
                                          info.intercept);
        convertNiftiSamples(image->datatype, data, volume.values.size(), info.scaled, info.slope, info.intercept,
                            volume.values.data(), info.valueShift);
        ok = true;
    } while (false);
    nifti_image_free(image);
    if (!ok)
        volume = ScalarVolume();
    return ok;
}

bool describeNiftiStream(const std::string& givenPath, StreamedScan& scan, std::string& error)
{
    scan = StreamedScan();
    std::string path = headerFileName(givenPath);
    HeaderFields fields;
    int64_t volumes = 1;
    LoadFootprint footprint;
    if (!parseHeader(path, fields, error) || !checkHeader(path, fields, volumes, error, &footprint))
        return false;
    nifti_set_debug_level(0);
    // The header alone, for the scale and the orientation as the library
    // reads them.
    nifti_image* image = nifti_image_read(path.c_str(), 0);
    if (!image) {
        error = path + ": the NIfTI library refused the header (dimensions, data type or offset)";
        return false;
    }
    const bool same = image->datatype == fields.datatype && image->nx == fields.dim[1];
    scan.scaled = image->scl_slope != 0.0 && std::isfinite(image->scl_slope);
    scan.slope = scan.scaled ? image->scl_slope : 1.0;
    scan.intercept = scan.scaled && std::isfinite(image->scl_inter) ? image->scl_inter : 0.0;
    readNiftiOrientation(image, scan.shape.meta);
    nifti_image_free(image);
    if (!same) {
        error = path + ": the NIfTI library read the header differently (dimensions or data type)";
        return false;
    }
    scan.format = StreamedFormat::nifti;
    scan.type = int(fields.datatype);
    scan.sampleBytes = supportedSampleBytes(fields.datatype);
    scan.dataFile = dataFileName(path, fields.singleFile);
    const bool gzipped = endsWith(scan.dataFile, ".gz") || endsWith(scan.dataFile, ".GZ");
    scan.encoding = gzipped ? SampleEncoding::gzip : SampleEncoding::raw;
    (gzipped ? scan.decodedSkip : scan.dataOffset) = uint64_t(fields.voxOffset);
    const uint16_t probe = 1;
    unsigned char first = 0;
    std::memcpy(&first, &probe, 1);
    scan.swapBytes = scan.sampleBytes > 1 && fields.bigEndian == (first == 1);
    scan.shape.width = int(footprint.width);
    scan.shape.height = int(footprint.height);
    scan.shape.depth = int(footprint.depth);
    readNiftiSpacing(fields, scan.shape);
    scan.sampleCount = uint64_t(footprint.width) * uint64_t(footprint.height) * uint64_t(footprint.depth);
    scan.footprint = footprint;
    scan.typeName = nifti_datatype_string(int(fields.datatype));
    scan.volumeCount = int(volumes > INT32_MAX ? INT32_MAX : volumes);
    return true;
}
