#include "volume/ScanImport.h"

#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

#include "volume/CubicResample.h"
#include "volume/DicomReader.h"
#include "volume/NiftiReader.h"
#include "volume/NrrdReader.h"

namespace {

bool endsWith(const std::string& text, const std::string& suffix)
{
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Appends one printf-formatted line to the report.
void addLine(std::string& report, const char* format, ...)
{
    char line[1024];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(line, sizeof line, format, arguments);
    va_end(arguments);
    report += line;
    report += '\n';
}

std::string dims(const ScalarVolume& volume)
{
    return std::to_string(volume.width) + " x " + std::to_string(volume.height) + " x " + std::to_string(volume.depth);
}

// Reads a foreign format into volume, with the lines saying what was read.
bool readScalarVolume(const std::string& path, const ScanImportOptions& options, ScalarVolume& volume,
                      std::string& report, std::string& error)
{
    if (options.raw) {
        const RawLayout& layout = options.rawLayout;
        if (!readRawVolume(path, layout, volume, error))
            return false;
        addLine(report, "- Read %s: %s %s samples (%s-endian, %" PRIu64 "-byte header skipped)", path.c_str(),
                dims(volume).c_str(), rawSampleTypeName(layout.type),
                layout.byteOrder == ByteOrder::Little ? "little" : "big", layout.headerBytes);
        if (options.spacingGiven) {
            for (int axis = 0; axis < 3; ++axis)
                volume.spacing[axis] = options.spacing[axis];
            volume.spacingKnown = true;
        }
        return true;
    }
    if (hasNiftiExtension(path)) {
        NiftiInfo info;
        if (!readNiftiVolume(path, volume, info, error))
            return false;
        addLine(report, "- Read %s: %s %s samples", path.c_str(), dims(volume).c_str(), info.typeName.c_str());
        if (info.scaled && (info.slope != 1.0 || info.intercept != 0.0))
            addLine(report, "\t- values scaled by slope %g and intercept %g from the header", info.slope,
                    info.intercept);
        if (info.volumeCount > 1)
            addLine(report, "\t- the file holds %d volumes; only the first is imported", info.volumeCount);
        return true;
    }
    if (hasNrrdExtension(path)) {
        NrrdInfo info;
        if (!readNrrdVolume(path, volume, info, error))
            return false;
        addLine(report, "- Read %s: %s %s samples (%s encoding)", path.c_str(), dims(volume).c_str(),
                info.typeName.c_str(), info.encoding.c_str());
        if (info.volumeCount > 1)
            addLine(report, "\t- the file holds %d volumes; only the first is imported", info.volumeCount);
        return true;
    }
    if (isDicomPath(path)) {
        DicomInfo info;
        if (!readDicomSeries(path, volume, info, error))
            return false;
        addLine(report, "- Read %s: DICOM series of %d slices, %s %s samples", path.c_str(), volume.depth,
                dims(volume).c_str(), info.typeName.c_str());
        if (info.scaled && (info.slope != 1.0 || info.intercept != 0.0))
            addLine(report, "\t- values scaled by rescale slope %g and intercept %g", info.slope, info.intercept);
        if (!info.note.empty())
            addLine(report, "\t- %s", info.note.c_str());
        return true;
    }
    // A path that is gone (a folder deleted after it was listed, a typing
    // error) gets the system's reason, not a guess about its format.
    struct stat entry;
    if (::stat(path.c_str(), &entry) != 0) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    error = path + ": not a scan this program reads (.dat, .nii, .nii.gz, .hdr/.img, .nrrd, .nhdr, a DICOM file or "
        "folder; a raw file needs its dimensions)";
    return false;
}

// Resamples to cubic voxels unless kept or already cubic, saying so.
bool makeVoxelsCubic(const std::string& path, const ScanImportOptions& options, const ScalarVolume& volume,
                     DatGrid& grid, std::string& report, std::string& error)
{
    if (!volume.spacingKnown)
        return true;
    const double* spacing = volume.spacing;
    char spacingText[128];
    std::snprintf(spacingText, sizeof spacingText, "%g x %g x %g", spacing[0], spacing[1], spacing[2]);
    if (!spacingIsPlausible(grid.width, grid.height, grid.depth, spacing)) {
        addLine(report, "- Voxel spacing %s looks wrong (outside 1e-6 .. 1e6, or sides more than %g times apart); "
                        "the stored grid is kept", spacingText, largestSpacingRatio);
        return true;
    }
    CubicPlan plan = planCubicGrid(grid.width, grid.height, grid.depth, spacing);
    if (!plan.needed)
        return true;
    if (options.keepGrid) {
        addLine(report, "- Voxel spacing %s kept as stored (--keep-grid); the viewer shows it stretched", spacingText);
        return true;
    }
    uint64_t bytes = uint64_t(plan.width) * uint64_t(plan.height) * uint64_t(plan.depth) * 2;
    if (!checkFitsInMemory(path, bytes, "the resampled grid", error))
        return false;
    DatGrid cubic = resampleToCubic(grid, spacing, plan);
    grid.samples.clear();
    grid.samples.shrink_to_fit();
    addLine(report, "- Resampled %d x %d x %d voxels of %s to %d x %d x %d cubic voxels of %g (trilinear)", grid.width,
            grid.height, grid.depth, spacingText, plan.width, plan.height, plan.depth, plan.edge);
    if (plan.capped)
        addLine(report, "\t- voxel edge enlarged from the smallest spacing to %g so the grid fits the .dat limits "
                        "(65535 per axis, 2147483647 voxels)", plan.edge);
    grid = std::move(cubic);
    return true;
}

} // namespace

bool isReadableScan(const std::string& path)
{
    return endsWith(path, ".dat") || hasNiftiExtension(path) || hasNrrdExtension(path) || isDicomPath(path);
}

bool readScanAsGrid(const std::string& path, const ScanImportOptions& options, DatGrid& grid, std::string& report,
                    std::string& error)
{
    grid = DatGrid();
    if (!options.raw && endsWith(path, ".dat")) {
        if (!readDatFile(path, grid, report, error))
            return false;
        addLine(report, "- Read %s: %d x %d x %d samples", path.c_str(), grid.width, grid.height, grid.depth);
        return true;
    }
    if (options.windowGiven && !(std::isfinite(options.window.low) && std::isfinite(options.window.high)
                                 && options.window.high > options.window.low)) {
        error = path + ": the value window needs two finite numbers with HIGH above LOW";
        return false;
    }
    ScalarVolume volume;
    if (!readScalarVolume(path, options, volume, report, error))
        return false;
    ValueWindow window = options.window;
    if (!options.windowGiven) {
        if (!findValueRange(volume, window)) {
            error = path + ": holds no finite value to import";
            return false;
        }
        if (!(window.high > window.low))
            addLine(report, "\t- every voxel has the value %g; all samples are written as 0", window.low);
    }
    DatGrid stored = rescaleToDat(volume, window);
    volume.values.clear();
    volume.values.shrink_to_fit();
    addLine(report, "- Values %g .. %g mapped to 0 .. 4095", window.low, window.high);
    if (!makeVoxelsCubic(path, options, volume, stored, report, error))
        return false;
    grid = std::move(stored);
    return true;
}
