#pragma once
// The table of scan formats every program reads through: one entry per
// format (.dat, raw, NIfTI, NRRD, DICOM) with the same three parts, so the
// viewer, lumora-import and the fuzz targets pick and read a file the same
// way. An entry says whether it takes a path (by its name, or by the raw
// layout the options give), what it found (one info type for every format)
// and reads the samples. The readers behind the entries keep their own
// checks of every header field against the file; the table adds the one
// dimension check and memory budget every read passes (volume/DatFile).
// GL-free.

#include <string>
#include <vector>

#include "volume/DatGrid.h"
#include "volume/RawReader.h"
#include "volume/ScalarVolume.h"
#include "volume/ScanWindow.h"

// How a scan is to be read and converted (given by lumora-import's options;
// the viewer takes the defaults but for its --window).
struct ScanImportOptions {
    // Read the file as raw samples laid out as rawLayout (the file name does
    // not decide that, since raw files have no agreed extension).
    bool raw = false;
    RawLayout rawLayout;
    // The raw file's voxel spacing (x, y, z); other formats carry their own.
    bool spacingGiven = false;
    double spacing[3] = {1.0, 1.0, 1.0};
    // Values mapped to 0 and 4095 (the viewer's and lumora-import's
    // --window). When not given: -1024 .. 3071 HU for a CT (see
    // ScanWindow.h), else the data's own range; windowDataRange asks for the
    // data's own range for a CT too.
    bool windowGiven = false;
    ValueWindow window;
    bool windowDataRange = false;
    // Keep the stored grid instead of resampling to cubic voxels.
    bool keepGrid = false;
    // What the caller spends per voxel of the grid it gets (the viewer's
    // volume), counted in the memory the load needs (volume/LoadBudget).
    uint64_t preparedBytesPerVoxel = 0;
    // Where set, used instead: the caller's bytes for a grid of that many
    // voxels (see LoadPlan).
    uint64_t (*preparedBytes)(uint64_t voxels) = nullptr;
    // What the caller keeps resident for a grid of that many voxels whose
    // samples are mapped from a file: a scan converted once into the cache
    // folder (volume/ConvertOnce) is refused first where even that does
    // not fit.
    uint64_t (*mappedBytes)(uint64_t voxels) = nullptr;
};

// The window the options ask for (given, the data's own range, or the
// choice by the scan's units).
inline WindowRequest windowRequestOf(const ScanImportOptions& options)
{
    WindowRequest request;
    request.given = options.windowGiven;
    request.window = options.window;
    request.dataRange = options.windowDataRange;
    return request;
}

// What a read found, the same fields for every format.
struct ScanInfo {
    std::string format;     // "dat", "raw", "NIfTI", "NRRD", "DICOM"
    std::string typeName;   // stored sample type, e.g. "DT_INT16", "short"
    std::string encoding;   // NRRD data encoding, e.g. "gzip"
    int volumeCount = 1;    // volumes in the file; only the first is read
    bool scaled = false;    // a rescale (slope, intercept) was applied
    double slope = 1.0;
    double intercept = 0.0;
    std::string note;       // e.g. DICOM files of other series that were skipped
};

// What a read gives: a .dat grid taken as it is, or a scan's values that
// still need the window and the cubic voxels.
struct ScanData {
    bool isDatGrid = false;
    DatGrid grid;           // when isDatGrid
    ScalarVolume volume;    // otherwise
    ScanInfo info;
};

struct ScanFormat {
    const char* name;
    // False for a .dat file, whose samples are taken as they are (no value
    // window, no resampling).
    bool converted;
    // True when this entry reads path with these options.
    bool (*accepts)(const std::string& path, const ScanImportOptions& options);
    // Reads path into data (info included) and appends the report lines
    // saying what was read; false with error naming the file and the reason.
    bool (*read)(const std::string& path, const ScanImportOptions& options, ScanData& data, std::string& report,
                 std::string& error);
};

// The entries, in the order they are asked.
const std::vector<ScanFormat>& scanFormats();

// The entry that reads path with options, or null when none does.
const ScanFormat* findScanFormat(const std::string& path, const ScanImportOptions& options);

// The one check every read grid passes: dimensions a .dat file can hold and
// a grid of samples that fits in the free memory. False with error naming
// the file.
bool checkScanGrid(const std::string& path, int64_t width, int64_t height, int64_t depth, std::string& error);

// The report lines of a NIfTI or NRRD read (info.format "NIfTI" or
// "NRRD"): what was read, and its scale, volumes and value shift.
void addScanReadLines(const std::string& path, const ScalarVolume& volume, const ScanInfo& info, int valueShift,
                      std::string& report);
