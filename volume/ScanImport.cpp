/*
 * Takes a scan from its path to a 12-bit grid. readScanAsGrid sets the load plan for the memory
 * budget and calls readAndConvert, which finds the format entry, reads the values, chooses the
 * window, rescales to 0 .. 4095 and resamples to cubic voxels. Large buffers are released between
 * these steps to keep the peak memory down. A step that fails returns false with error set, and
 * readScanAsGrid then empties the grid. The cubic plan needs just the shape and spacing, so it can
 * be made without any voxel values.
 */
#include "volume/ScanImport.h"

#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <sys/stat.h>

#include "volume/CubicResample.h"
#include "volume/LoadBudget.h"
#include "volume/NiftiReader.h"
#include "volume/NrrdReader.h"
#include "volume/ScanWindow.h"
#include "volume/ReportLine.h"

namespace {

// Resamples to cubic voxels unless kept or already cubic, saying so.
bool makeVoxelsCubic(const std::string& path, const ScanImportOptions& options, const ScalarVolume& volume,
                     DatGrid& grid, std::string& report, std::string& error)
{
    const CubicPlan plan = planScanCubicGrid(options, volume, report);
    if (!plan.needed)
        return true;
    // Widened before multiplying: at the .dat limit of 2147483647 voxels the two-byte samples come
    // to almost 4 GiB, more than an int holds.
    uint64_t bytes = uint64_t(plan.width) * uint64_t(plan.height) * uint64_t(plan.depth) * 2;
    if (!checkFitsInMemory(path, bytes, "the resampled grid", error))
        return false;
    DatGrid cubic = resampleToCubic(grid, volume.spacing, plan);
    // The stored samples are freed as soon as the cubic copy exists; clear alone would keep their
    // memory. grid's dimensions stay readable for the report line, which therefore has to come
    // before the move.
    grid.samples.clear();
    grid.samples.shrink_to_fit();
    reportCubicResample(grid.width, grid.height, grid.depth, volume.spacing, plan, report);
    grid = std::move(cubic);
    return true;
}

// Where the units of a read scan come from: the DICOM reader marks a CT;
// NIfTI and NRRD cannot say, so their values decide; raw files keep their
// range.
ScanUnits scanUnits(const std::string& path, const ScanImportOptions& options, const ScalarVolume& volume)
{
    if (volume.meta.hounsfield)
        return ScanUnits::Hounsfield;
    // options.raw is tested because a raw file may carry a .nii or .nrrd name, and its values are
    // not to decide the units.
    if (!options.raw && (hasNiftiExtension(path) || hasNrrdExtension(path)))
        return ScanUnits::FromValues;
    return ScanUnits::Unknown;
}

} // namespace

CubicPlan planScanCubicGrid(const ScanImportOptions& options, const ScalarVolume& volume, std::string& report)
{
    CubicPlan kept;
    kept.width = volume.width;
    kept.height = volume.height;
    kept.depth = volume.depth;
    if (!volume.spacingKnown)
        return kept;
    const double* spacing = volume.spacing;
    char spacingText[128];
    std::snprintf(spacingText, sizeof spacingText, "%g x %g x %g", spacing[0], spacing[1], spacing[2]);
    if (!spacingIsPlausible(volume.width, volume.height, volume.depth, spacing)) {
        addReportLine(report, "- Voxel spacing %s looks wrong (outside 1e-6 .. 1e6, or sides more than %g times apart); "
                        "the stored grid is kept", spacingText, largestSpacingRatio);
        return kept;
    }
    CubicPlan plan = planCubicGrid(volume.width, volume.height, volume.depth, spacing);
    // An already cubic grid returns before the keepGrid test, so no line about --keep-grid appears
    // where the option changes nothing.
    if (!plan.needed)
        return plan;
    if (options.keepGrid) {
        addReportLine(report, "- Voxel spacing %s kept as stored (--keep-grid); the viewer shows it stretched", spacingText);
        return kept;
    }
    return plan;
}

void reportCubicResample(int width, int height, int depth, const double spacing[3], const CubicPlan& plan,
                         std::string& report)
{
    char spacingText[128];
    std::snprintf(spacingText, sizeof spacingText, "%g x %g x %g", spacing[0], spacing[1], spacing[2]);
    addReportLine(report, "- Resampled %d x %d x %d voxels of %s to %d x %d x %d cubic voxels of %g (cubic)", width,
            height, depth, spacingText, plan.width, plan.height, plan.depth, plan.edge);
    if (plan.capped)
        addReportLine(report, "\t- voxel edge enlarged from the smallest spacing to %g so the grid fits the .dat limits "
                        "(65535 per axis, 2147483647 voxels)", plan.edge);
}

bool isReadableScan(const std::string& path)
{
    const ScanFormat* format = findScanFormat(path, ScanImportOptions());
    return format != nullptr;
}

namespace {

bool readAndConvert(const std::string& path, const ScanImportOptions& options, DatGrid& grid, std::string& report,
                    std::string& error, ScanInfo* info)
{
    const ScanFormat* format = findScanFormat(path, options);
    if (format == nullptr) {
        // A path that is gone (a folder deleted after it was listed, a typing
        // error) gets the system's reason, not a guess about its format.
        struct stat entry;
        if (::stat(path.c_str(), &entry) != 0) {
            error = path + ": " + std::strerror(errno);
            return false;
        }
        error = path + ": not a scan this program reads (.dat, .nii, .nii.gz, .hdr/.img, .nrrd, .nhdr, a DICOM file "
                       "or folder; a raw file needs its dimensions)";
        return false;
    }
    // Checked before the read, so a bad window costs no loading time. The comparison alone would
    // pass -1000 .. infinity, hence isfinite. A .dat file skips the test because no window is
    // applied to it.
    if (format->converted && options.windowGiven && !(std::isfinite(options.window.low) && std::isfinite(options.window.high)
                                            && options.window.high > options.window.low)) {
        error = path + ": the value window needs two finite numbers with HIGH above LOW";
        return false;
    }
    ScanData data;
    if (!format->read(path, options, data, report, error))
        return false;
    // Copied as soon as the read succeeds, so info may be filled even when the window or the
    // resampling then fails.
    if (info != nullptr)
        *info = data.info;
    if (data.isDatGrid) {
        grid = std::move(data.grid);
        return true;
    }
    ScalarVolume& volume = data.volume;
    if (!checkScanGrid(path, volume.width, volume.height, volume.depth, error))
        return false;
    const WindowRequest request = windowRequestOf(options);
    ValueWindow window;
    // Has to come before rescaleToDat, which hands volume.meta on to the grid unchanged; a window
    // recorded later would be missing there.
    if (!chooseScanWindow(path, volume, scanUnits(path, options, volume), request, window, volume.meta, report, error))
        return false;
    DatGrid stored = rescaleToDat(volume, window);
    // The floats take four bytes per voxel, 300 MiB for 512 x 512 x 300, and are dropped before
    // the resampling allocates its own grid. volume's dimensions and spacing remain for
    // makeVoxelsCubic.
    volume.values.clear();
    volume.values.shrink_to_fit();
    if (!makeVoxelsCubic(path, options, volume, stored, report, error))
        return false;
    grid = std::move(stored);
    return true;
}

} // namespace

bool readScanAsGrid(const std::string& path, const ScanImportOptions& options, DatGrid& grid, std::string& report,
                    std::string& error, ScanInfo* info)
{
    grid = DatGrid();
    LoadPlan plan;
    plan.keepGrid = options.keepGrid;
    plan.preparedBytesPerVoxel = options.preparedBytesPerVoxel;
    plan.preparedBytes = options.preparedBytes;
    // A named object lasts until this function returns, so the plan covers the whole read; an
    // unnamed temporary would end on this line.
    ScopedLoadPlan scope(plan);
    // The budget is counted before each load, but memory can still run out
    // (another program takes it, a limit the system does not report): the
    // load then fails like any other, and nothing it made is kept.
    try {
        if (readAndConvert(path, options, grid, report, error, info))
            return true;
    } catch (const std::bad_alloc&) {
        error = path + ": not enough memory to load it (an allocation failed); nothing was loaded";
    }
    // Reached both by a false return and by a failed allocation, so the caller gets an empty grid
    // either way.
    grid = DatGrid();
    return false;
}
