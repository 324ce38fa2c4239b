/*
 * Joins the accept test and the read function of each scan format in one static table, so callers
 * handle a path without knowing its format. findScanFormat returns the first entry that accepts;
 * the caller then runs its read, which fills ScanData, copies the reader's findings into the
 * common ScanInfo and appends report lines. With options.raw set the raw entry takes the path and
 * the others decline; without it the raw entry declines. checkScanGrid is a separate step, made by
 * the caller before a converted scan gets its 16-bit grid.
 */
#include "volume/ScanFormats.h"

#include <cinttypes>
#include <cstdarg>
#include <cstdio>

#include "base/PathNames.h"
#include "volume/DicomReader.h"
#include "volume/LoadBudget.h"
#include "volume/NiftiReader.h"
#include "volume/NrrdReader.h"
#include "volume/ReportLine.h"

namespace {

std::string dims(const ScalarVolume& volume)
{
    return std::to_string(volume.width) + " x " + std::to_string(volume.height) + " x " + std::to_string(volume.depth);
}

bool acceptsDat(const std::string& path, const ScanImportOptions& options)
{
    return !options.raw && endsWith(path, ".dat");
}

bool readDat(const std::string& path, const ScanImportOptions&, ScanData& data, std::string& report,
             std::string& error)
{
    // Tells readAndConvert to take data.grid as it stands and skip the window, the rescale and the
    // resampling; the other reads leave the flag false and fill data.volume.
    data.isDatGrid = true;
    data.info.format = "dat";
    if (!readDatFile(path, data.grid, report, error))
        return false;
    addReportLine(report, "- Read %s: %d x %d x %d samples", path.c_str(), data.grid.width, data.grid.height,
            data.grid.depth);
    return true;
}

bool acceptsRaw(const std::string&, const ScanImportOptions& options)
{
    // The path is ignored, so a raw file called scan.dat comes here while acceptsDat declines it.
    return options.raw;
}

bool readRaw(const std::string& path, const ScanImportOptions& options, ScanData& data, std::string& report,
             std::string& error)
{
    const RawLayout& layout = options.rawLayout;
    data.info.format = "raw";
    data.info.typeName = rawSampleTypeName(layout.type);
    LoadFootprint footprint;
    footprint.width = layout.width;
    footprint.height = layout.height;
    footprint.depth = layout.depth;
    footprint.spacingKnown = options.spacingGiven;
    for (int axis = 0; axis < 3; ++axis)
        footprint.spacing[axis] = options.spacing[axis];
    // The layout comes from the options, so both tests run before the samples are read. The
    // dimensions go first and a failure stops there, so the budget is worked out just for sizes a
    // .dat grid can hold.
    if (!checkDatDimensions(path, layout.width, layout.height, layout.depth, error) ||
        !checkScanLoadBudget(path, footprint, error))
        return false;
    if (!readRawVolume(path, layout, data.volume, error))
        return false;
    addReportLine(report, "- Read %s: %s %s samples (%s-endian, %" PRIu64 "-byte header skipped)", path.c_str(),
            dims(data.volume).c_str(), rawSampleTypeName(layout.type),
            layout.byteOrder == ByteOrder::Little ? "little" : "big", layout.headerBytes);
    // The reader gets the layout alone, so the spacing from the options is added afterwards.
    // planScanCubicGrid keeps the stored grid unless spacingKnown is true.
    if (options.spacingGiven) {
        for (int axis = 0; axis < 3; ++axis)
            data.volume.spacing[axis] = options.spacing[axis];
        data.volume.spacingKnown = true;
    }
    return true;
}

bool acceptsNifti(const std::string& path, const ScanImportOptions& options)
{
    return !options.raw && hasNiftiExtension(path);
}

bool readNifti(const std::string& path, const ScanImportOptions&, ScanData& data, std::string& report,
               std::string& error)
{
    NiftiInfo nifti;
    data.info.format = "NIfTI";
    if (!readNiftiVolume(path, data.volume, nifti, error))
        return false;
    ScanInfo& info = data.info;
    info.typeName = nifti.typeName;
    info.volumeCount = nifti.volumeCount;
    info.scaled = nifti.scaled;
    info.slope = nifti.slope;
    info.intercept = nifti.intercept;
    // Called once info is filled, since the report lines are built from it; the value shift goes
    // separately because ScanInfo has no field for it.
    addScanReadLines(path, data.volume, info, nifti.valueShift, report);
    return true;
}

bool acceptsNrrd(const std::string& path, const ScanImportOptions& options)
{
    return !options.raw && hasNrrdExtension(path);
}

bool readNrrd(const std::string& path, const ScanImportOptions&, ScanData& data, std::string& report,
              std::string& error)
{
    NrrdInfo nrrd;
    data.info.format = "NRRD";
    if (!readNrrdVolume(path, data.volume, nrrd, error))
        return false;
    // scaled keeps its default of false here, so addScanReadLines reports no slope or intercept
    // for an NRRD file.
    ScanInfo& info = data.info;
    info.typeName = nrrd.typeName;
    info.encoding = nrrd.encoding;
    info.volumeCount = nrrd.volumeCount;
    addScanReadLines(path, data.volume, info, nrrd.valueShift, report);
    return true;
}

bool acceptsDicom(const std::string& path, const ScanImportOptions& options)
{
    return !options.raw && isDicomPath(path);
}

bool readDicom(const std::string& path, const ScanImportOptions&, ScanData& data, std::string& report,
               std::string& error)
{
    DicomInfo dicom;
    data.info.format = "DICOM";
    if (!readDicomSeries(path, data.volume, dicom, error))
        return false;
    ScanInfo& info = data.info;
    info.typeName = dicom.typeName;
    info.scaled = dicom.scaled;
    info.slope = dicom.slope;
    info.intercept = dicom.intercept;
    info.note = dicom.note;
    addReportLine(report, "- Read %s: DICOM series of %d slices, %s %s samples", path.c_str(), data.volume.depth,
            dims(data.volume).c_str(), info.typeName.c_str());
    // Slope 1 with intercept 0 changes no value and is not reported; slope 1 with intercept -1024
    // is.
    if (info.scaled && (info.slope != 1.0 || info.intercept != 0.0))
        addReportLine(report, "\t- values scaled by rescale slope %g and intercept %g", info.slope, info.intercept);
    if (!info.note.empty())
        addReportLine(report, "\t- %s", info.note.c_str());
    return true;
}

} // namespace

void addScanReadLines(const std::string& path, const ScalarVolume& volume, const ScanInfo& info, int valueShift,
                      std::string& report)
{
    if (info.format == "NRRD")
        addReportLine(report, "- Read %s: %s %s samples (%s encoding)", path.c_str(), dims(volume).c_str(),
                info.typeName.c_str(), info.encoding.c_str());
    else
        addReportLine(report, "- Read %s: %s %s samples", path.c_str(), dims(volume).c_str(), info.typeName.c_str());
    if (info.scaled && (info.slope != 1.0 || info.intercept != 0.0))
        addReportLine(report, "\t- values scaled by slope %g and intercept %g from the header", info.slope, info.intercept);
    if (info.volumeCount > 1)
        addReportLine(report, "\t- the file holds %d volumes; only the first is imported", info.volumeCount);
    // A stored value times 2^valueShift gives the scan's value: with a shift of 100, a stored 4096
    // stands for 2^112. Zero means the values were kept as they are.
    if (valueShift != 0)
        addReportLine(report, "\t- the values lie beyond the range of single-precision numbers, so they are kept in "
                              "units of 2^%d (the value range below is in those units)", valueShift);
}

// The table is built on the first call and lives until the program ends, so pointers to its
// entries stay valid. DICOM stands last, so isDicomPath is asked just about paths no earlier entry
// took.
const std::vector<ScanFormat>& scanFormats()
{
    // Raw first: its options decide, whatever the file is called.
    static const std::vector<ScanFormat> formats = {
        {"raw", true, acceptsRaw, readRaw},       {"dat", false, acceptsDat, readDat},
        {"NIfTI", true, acceptsNifti, readNifti}, {"NRRD", true, acceptsNrrd, readNrrd},
        {"DICOM", true, acceptsDicom, readDicom},
    };
    return formats;
}

const ScanFormat* findScanFormat(const std::string& path, const ScanImportOptions& options)
{
    for (const ScanFormat& format : scanFormats())
        if (format.accepts(path, options))
            return &format;
    return nullptr;
}

bool checkScanGrid(const std::string& path, int64_t width, int64_t height, int64_t depth, std::string& error)
{
    // Must come before the budget: it limits each axis to 1 .. 65535, so the casts to unsigned
    // below lose nothing.
    if (!checkDatDimensions(path, width, height, depth, error))
        return false;
    // The grid's 16-bit samples; the readers have checked their own buffers.
    const std::string problem = memoryBudgetProblem(unsigned(width), unsigned(height), unsigned(depth),
                                                    sizeof(uint16_t), 0);
    // An empty text means the grid fits; otherwise it holds the reason, and the file name is put
    // in front here.
    if (!problem.empty()) {
        error = path + ": " + problem;
        return false;
    }
    return true;
}
