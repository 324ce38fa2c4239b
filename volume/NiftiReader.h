#pragma once
// Reading a NIfTI-1 or NIfTI-2 scan (.nii, .nii.gz, or a .hdr/.img pair)
// through the NIfTI reference library. The header is decoded and checked
// here first (size field, magic, dim[0] and every used dim, data type, voxel
// offset, and the announced size against memory and the data file), since
// the library trusts those fields; a wrong file gets a reason naming the
// field. The stored values are then scaled by the header's scl_slope and
// scl_inter (when the slope is not 0), so a window given by the user is in
// the scan's real units. Voxel order is kept as stored (i fastest, then j,
// then k); no reorientation, but the directions of the voxel axes from the
// sform (or else the qform) go into volume.meta, turned from RAS+ to LPS.
// Data with more than one volume (time series) gives its first volume, and
// only that volume is read. The spacing is pixdim[1..3].
// The library looks for the samples of "scan.nii.gz" in a "scan.nii" beside
// it first; a .nii.gz with such a neighbour has its samples read from
// itself (volume/SampleStream).

#include <cstddef>
#include <string>

#include "volume/ScalarVolume.h"
#include "volume/StreamedScan.h"

struct NiftiInfo {
    std::string typeName;  // stored sample type, e.g. "DT_INT16"
    int volumeCount = 1;   // volumes in the file; only the first is read
    bool scaled = false;   // scl_slope and scl_inter were applied
    double slope = 1.0;
    double intercept = 0.0;
    // Non-zero when the values lie beyond the range of single-precision
    // numbers (above about 1e38, or all below 1e-38, where they would read
    // as infinity or 0): they are kept in units of 2^valueShift, which
    // changes no ratio between them.
    int valueShift = 0;
};

// True for names the NIfTI reader handles: .nii, .nii.gz, .hdr, .hdr.gz, and
// .img or .img.gz (whose header is the .hdr beside it).
bool hasNiftiExtension(const std::string& path);

// Stored samples of a NIfTI data type (DT_UINT8 .. DT_FLOAT64; any other
// gives zeros) to floats: float(sample), or with scaled
// float(double(float(sample)) * slope + intercept), on every core. count
// samples from data into out. With shift, float((double(sample) * slope +
// intercept) / 2^shift) (see NiftiInfo::valueShift).
void convertNiftiSamples(int datatype, const void* data, size_t count, bool scaled, double slope, double intercept,
                         float* out, int shift = 0);

// The shift for these values: 0 while their largest finite magnitude lies
// within 2^-100 .. 2^100, else the power of two that brings it near 4096.
int niftiValueShift(int datatype, const void* data, size_t count, bool scaled, double slope, double intercept);
// The largest finite magnitude those values reach (0 for types and scales
// that cannot leave the float's range), whose floatRangeShift is that
// shift: parts of a scan merged by their largest.
double niftiLargestMagnitude(int datatype, const void* data, size_t count, bool scaled, double slope,
                             double intercept);

// Fills volume with the first volume of the file as float values after
// scaling. On failure error names the file and the reason.
bool readNiftiVolume(const std::string& path, ScalarVolume& volume, NiftiInfo& info, std::string& error);

// The header's checks and fields of readNiftiVolume, without the memory
// check and without reading the samples: where the first volume's samples
// lie and how the read makes values of them (volume/StreamedScan). False
// with error naming the file where the header is refused.
bool describeNiftiStream(const std::string& path, StreamedScan& scan, std::string& error);
