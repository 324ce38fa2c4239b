/*
 * Reads the first volume of a NIfTI-1 or NIfTI-2 file into a ScalarVolume of floats.
 * readNiftiVolume lets checkHeader look at the raw bytes, then has the NIfTI library parse the
 * header alone, and tests sample type, dimensions and data file size before any voxels are loaded.
 * Each sample of that volume then goes through storedValue and, where the header gives a usable
 * slope, is rescaled. On failure the volume is left empty and error holds the reason.
 */
#include "tools/NiftiImport.h"

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <zlib.h>

#include <nifti2_io.h>

namespace {

// The length test keeps the subtraction from wrapping on short text. Case counts, so ".NII" does
// not match ".nii".
bool endsWith(const std::string& text, const std::string& suffix)
{
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Builds the value from single bytes, so the host's byte order plays no part. The bytes 5C 01 00
// 00 give 348 without swap, and 00 00 01 5C give 348 with it.
int32_t readInt32(const unsigned char* bytes, bool swap)
{
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v |= uint32_t(bytes[swap ? 3 - i : i]) << (8 * i);
    return int32_t(v);
}

std::string printable(const unsigned char* bytes, int count)
{
    std::string text;
    for (int i = 0; i < count && bytes[i] != 0; ++i)
        text += (bytes[i] >= 32 && bytes[i] < 127) ? char(bytes[i]) : '?';
    return text;
}

// Checks the header's size field and magic before the library sees the file,
// which on a bad file would only say that it failed. Reads through zlib,
// which passes uncompressed files through unchanged.
bool checkHeader(const std::string& path, std::string& error)
{
    struct stat info;
    if (::stat(path.c_str(), &info) != 0) {
        error = path + ": cannot open: " + std::strerror(errno);
        return false;
    }
    if (!S_ISREG(info.st_mode)) {
        error = path + ": not a regular file";
        return false;
    }
    gzFile file = gzopen(path.c_str(), "rb");
    if (!file) {
        // gzopen can fail without setting errno; ENOENT then stands in.
        error = path + ": cannot open: " + std::strerror(errno ? errno : ENOENT);
        return false;
    }
    // 540 bytes hold a whole NIfTI-2 header. A NIfTI-1 header needs only 348, so a shorter read is
    // not yet an error.
    unsigned char header[540];
    int got = gzread(file, header, sizeof header);
    gzclose(file);
    if (got < 0) {
        error = path + ": cannot read the header (damaged compressed data)";
        return false;
    }
    if (got < 348) {
        error = path + ": " + std::to_string(got) + " bytes, too short for a NIfTI header (348 bytes)";
        return false;
    }
    // A header written on a host of the other byte order has its size field
    // swapped; the library swaps the whole header in that case.
    int32_t size = readInt32(header, false);
    int32_t swapped = readInt32(header, true);
    if (size == 348 || swapped == 348) {
        // Comparing 4 bytes includes the zero that ends the magic. ANALYZE 7.5 headers also have a
        // size field of 348 but lack this magic, so they are refused here.
        if (std::memcmp(header + 344, "n+1", 4) == 0 || std::memcmp(header + 344, "ni1", 4) == 0)
            return true;
        error = path + ": bad NIfTI-1 magic '" + printable(header + 344, 4) + "' (expected 'n+1' or 'ni1')";
        return false;
    }
    if (size == 540 || swapped == 540) {
        // Bytes past got were not filled, so a short read must not pass.
        if (got == 540 && (std::memcmp(header + 4, "n+2", 4) == 0 || std::memcmp(header + 4, "ni2", 4) == 0))
            return true;
        error = path + ": bad NIfTI-2 magic '" + printable(header + 4, 4) + "' (expected 'n+2' or 'ni2')";
        return false;
    }
    error = path + ": not a NIfTI file (header size field " + std::to_string(size) + ", expected 348 or 540)";
    return false;
}

// Converts sample i of the loaded data to float.
float storedValue(const nifti_image* image, size_t i)
{
    // i counts samples, not bytes. float holds whole numbers exactly only up to 2^24, so a stored
    // 16777217 becomes 16777216.
    const void* data = image->data;
    switch (image->datatype) {
    case DT_UINT8:
        return float(static_cast<const uint8_t*>(data)[i]);
    case DT_INT8:
        return float(static_cast<const int8_t*>(data)[i]);
    case DT_UINT16:
        return float(static_cast<const uint16_t*>(data)[i]);
    case DT_INT16:
        return float(static_cast<const int16_t*>(data)[i]);
    case DT_UINT32:
        return float(static_cast<const uint32_t*>(data)[i]);
    case DT_INT32:
        return float(static_cast<const int32_t*>(data)[i]);
    case DT_UINT64:
        return float(static_cast<const uint64_t*>(data)[i]);
    case DT_INT64:
        return float(static_cast<const int64_t*>(data)[i]);
    case DT_FLOAT32:
        return static_cast<const float*>(data)[i];
    case DT_FLOAT64:
        return float(static_cast<const double*>(data)[i]);
    // Not reached for the types isSupportedType accepts; a type added there needs a case here, or
    // it would read as 0.
    default:
        return 0.0f;
    }
}

bool isSupportedType(int datatype)
{
    switch (datatype) {
    case DT_UINT8:
    case DT_INT8:
    case DT_UINT16:
    case DT_INT16:
    case DT_UINT32:
    case DT_INT32:
    case DT_UINT64:
    case DT_INT64:
    case DT_FLOAT32:
    case DT_FLOAT64:
        return true;
    default:
        return false;
    }
}

// The uncompressed size the header asks for, compared with the data file,
// so a cut file is reported with both numbers. Compressed files are only
// known to be short once decompressing fails.
bool checkDataSize(const std::string& path, const nifti_image* image, std::string& error)
{
    // For a header with a separate data file, iname names the file that holds the samples.
    const char* dataName = image->iname ? image->iname : path.c_str();
    if (endsWith(dataName, ".gz"))
        return true;
    struct stat info;
    if (::stat(dataName, &info) != 0) {
        error = path + ": cannot find its data file " + dataName + ": " + std::strerror(errno);
        return false;
    }
    // nvox counts the samples of all volumes, so a time series cut in a later volume is refused
    // too. One 256 x 256 x 128 volume of 2-byte samples at offset 352 needs 352 + 16777216 =
    // 16777568 bytes. A longer file is accepted.
    uint64_t needed = uint64_t(image->iname_offset) + uint64_t(image->nvox) * uint64_t(image->nbyper);
    if (uint64_t(info.st_size) < needed) {
        error = path + ": data cut short: file has " + std::to_string(info.st_size) + " bytes, but the header needs "
            + std::to_string(needed) + " bytes";
        return false;
    }
    return true;
}

} // namespace

bool hasNiftiExtension(const std::string& path)
{
    return endsWith(path, ".nii") || endsWith(path, ".nii.gz") || endsWith(path, ".hdr") || endsWith(path, ".hdr.gz");
}

bool readNiftiVolume(const std::string& path, ScalarVolume& volume, NiftiInfo& info, std::string& error)
{
    volume = ScalarVolume();
    info = NiftiInfo();
    if (!checkHeader(path, error))
        return false;
    // Our messages say what went wrong; the library's own would repeat it.
    nifti_set_debug_level(0);
    nifti_image* image = nifti_image_read(path.c_str(), 0);
    if (!image) {
        error = path + ": the NIfTI header is not valid (dimensions, data type or offset)";
        return false;
    }
    bool ok = false;
    // A loop that runs once: break leaves it early, so success and failure both reach the single
    // nifti_image_free below.
    do {
        if (!isSupportedType(image->datatype)) {
            error = path + ": sample type " + nifti_datatype_string(image->datatype)
                + " is not supported (only scalar integer and floating-point samples)";
            break;
        }
        if (!checkDatDimensions(path, image->nx, image->ny, image->nz, error))
            break;
        int64_t perVolume = image->nx * image->ny * image->nz;
        // 64 x 64 x 30 samples are 122880 per volume, so an nvox of 12288000 means 100 volumes.
        int64_t volumes = image->nvox / perVolume;
        if (!checkDataSize(path, image, error))
            break;
        if (nifti_image_load(image) != 0 || !image->data) {
            error = path + ": cannot read the voxel data (file cut short or damaged)";
            break;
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
        volume.values.resize(size_t(perVolume));
        // Time varies more slowly than x, y and z in NIfTI data, so the first perVolume samples
        // are the first volume.
        for (size_t i = 0; i < volume.values.size(); ++i) {
            float stored = storedValue(image, i);
            // Computed in double and rounded to float once: slope 2 and intercept -1024 turn a
            // stored 512 into 0.
            volume.values[i] = info.scaled ? float(double(stored) * info.slope + info.intercept) : stored;
        }
        ok = true;
    } while (false);
    nifti_image_free(image);
    if (!ok)
        volume = ScalarVolume();
    return ok;
}
