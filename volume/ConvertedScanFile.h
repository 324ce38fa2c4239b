#pragma once
// The file a scan too large to read in memory is converted into once, in
// the user's cache folder (base/CacheFolder), and opened from on every later
// open of the unchanged scan. It is a .dat file (volume/DatFile: the 6-byte
// header and the 12-bit samples, read or mapped by the one .dat loader)
// followed by a record of what it was made from: the source files'
// identities (path, size, modification time), the conversion's options,
// what the scan said about orientation and window (volume/ScanMeta) and the
// report lines of the conversion. The record ends in its length, a checksum
// and a closing mark, and the file's size must be exactly the samples the
// .dat header announces plus the record, so a file cut short, damaged or
// made from another version of the scan is seen and made again, never
// trusted. GL-free; the C and C++ standard libraries only.

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/CacheFolder.h"
#include "volume/ScanMeta.h"

// The conversion's choices that change the samples.
struct ConversionKey {
    bool keepGrid = false;
    bool windowGiven = false;
    double windowLow = 0.0;
    double windowHigh = 0.0;
    bool windowDataRange = false;
    bool operator==(const ConversionKey& other) const;
};

struct ConvertedScanRecord {
    int width = 0;
    int height = 0;
    int depth = 0;
    // The scan file named by the user, and the file that holds its samples
    // (the same file for a single-file scan).
    SourceIdentity source;
    SourceIdentity data;
    // A checksum of the first and last MiB of each (fileProbe): a file
    // rewritten with the same size within the file system's clock tick
    // keeps its modification time.
    uint64_t sourceProbe = 0;
    uint64_t dataProbe = 0;
    ConversionKey key;
    ScanMeta meta;
    std::string report;
};

// The checksum of the first and last MiB of the file at path (all of a file
// of at most 2 MiB); false with error when it cannot be read.
bool fileProbe(const std::string& path, uint64_t& probe, std::string& error);

// Bytes of the record for record (written after the samples).
std::string convertedScanRecordBytes(const ConvertedScanRecord& record);

// Reads a record from the bytes of a whole record (exactly what
// convertedScanRecordBytes wrote); false with problem on any other bytes.
// Safe on any input.
bool parseConvertedScanRecord(const unsigned char* bytes, size_t size, ConvertedScanRecord& record,
                              std::string& problem);

// Reads the record of the converted file at path and checks the file
// whole: a .dat header, the samples it announces, then the record, nothing
// more or less, the record's grid that of the header. False with problem
// ("is N bytes long, ...", "its record is damaged") otherwise.
bool readConvertedScanFile(const std::string& path, ConvertedScanRecord& record, std::string& problem);
