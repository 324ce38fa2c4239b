#pragma once
// Reading a NRRD scan (.nrrd with the data attached, or a .nhdr header with
// detached data files) through the teem library. The header is read first
// without its data, and the announced size is checked against memory and
// against what the data files can hold for their encoding (raw, gzip, hex,
// ascii; bzip2 only against memory) before teem allocates anything. Values
// are kept as stored; voxel order is the file's (axis 0 fastest). The
// spacing comes from the space directions or the spacings field, and in a
// patient space (RAS, LAS, LPS) those directions give the orientation in
// volume.meta (turned to LPS). A fourth
// and later axis counts volumes, of which the first is taken; a first axis
// of several values per voxel (vectors, colours) is refused.

#include <string>

#include "volume/ScalarVolume.h"
#include "volume/StreamedScan.h"

struct NrrdInfo {
    std::string typeName; // stored sample type, e.g. "short"
    std::string encoding; // e.g. "gzip"
    int volumeCount = 1;  // volumes in the file; only the first is used
    int valueShift = 0;   // values kept in units of 2^valueShift (floatRangeShift)
};

// True for names ending in .nrrd or .nhdr.
bool hasNrrdExtension(const std::string& path);

// Fills volume with the file's first volume as float values. On failure
// error names the file and the reason.
bool readNrrdVolume(const std::string& path, ScalarVolume& volume, NrrdInfo& info, std::string& error);

// Stored samples of teem's type (host byte order) to the floats the read
// makes, in units of 2^shift; and the largest finite magnitude among them,
// whose floatRangeShift is the read's shift (parts merged by their largest).
void convertNrrdSamples(int type, const void* data, size_t count, int shift, float* out);
double nrrdLargestMagnitude(int type, const void* data, size_t count);

// The header's checks of readNrrdVolume, without the memory check and
// without reading the samples: where the first volume's samples lie and
// how they are encoded (raw, gzip, bzip2; other encodings and data placed by
// a skip are refused here and read in memory). False with error naming the
// file.
bool describeNrrdStream(const std::string& path, StreamedScan& scan, std::string& error);
