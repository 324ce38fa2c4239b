#pragma once
// What a scan reader tells of a scan whose samples can be read in order, a
// part at a time, without holding them whole: where the first volume's
// samples lie in which file and how they are encoded (stored, gzip, bzip2),
// their type and byte order, how the reader turns them into values, and the
// scan's shape (dimensions, spacing, orientation) and the names its report
// lines give. Filled by the NIfTI and NRRD readers for a scan too large to
// read in memory, which is then converted once into a .dat file in the
// cache folder (volume/ConvertOnce). GL-free.

#include <cstdint>
#include <string>

#include "volume/LoadBudget.h"
#include "volume/ScalarVolume.h"

enum class SampleEncoding { raw, gzip, bzip2 };
enum class StreamedFormat { nifti, nrrd };

struct StreamedScan {
    StreamedFormat format = StreamedFormat::nifti;
    // The format's own type code (the NIfTI datatype, teem's nrrdType) and
    // the bytes of one sample.
    int type = 0;
    int sampleBytes = 0;
    // NIfTI's scl_slope and scl_inter, applied as the in-memory read does.
    bool scaled = false;
    double slope = 1.0;
    double intercept = 0.0;
    // The file that holds the samples, the bytes before its encoded data,
    // the encoding, and the decoded bytes before the first sample (a
    // gzipped NIfTI file's vox_offset).
    std::string dataFile;
    uint64_t dataOffset = 0;
    SampleEncoding encoding = SampleEncoding::raw;
    uint64_t decodedSkip = 0;
    // The samples are stored in the other byte order than the host's.
    bool swapBytes = false;
    // The first volume's samples.
    uint64_t sampleCount = 0;
    // Dimensions, spacing and orientation; no values.
    ScalarVolume shape;
    // What reading it in memory would hold (volume/LoadBudget).
    LoadFootprint footprint;
    // For the report lines: the stored type's name, the encoding's name
    // (NRRD) and the volumes the file holds.
    std::string typeName;
    std::string encodingName;
    int volumeCount = 1;
};
