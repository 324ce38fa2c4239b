#include "tests/fuzz/FuzzImport.h"

#include <cmath>
#include <cstdlib>

#include "base/AvailableMemory.h"
#include "tests/fuzz/FuzzFiles.h"
#include "volume/ConvertOnce.h"
#include "volume/DatGrid.h"

void importFuzzFile(const std::string& name, const uint8_t* data, size_t size, const ScanImportOptions& options)
{
    const std::string path = writeFuzzFile(name, data, size);
    DatGrid grid;
    std::string report;
    std::string error;
    const bool read = readScanAsGrid(path, options, grid, report, error);
    noteFuzzOutcome(read);
    if (!read) {
        // A refusal names the file and leaves no grid behind.
        if (error.empty() || error.find(path) == std::string::npos || !grid.samples.empty() || grid.width != 0)
            std::abort();
        return;
    }
    if (grid.width < 1 || grid.height < 1 || grid.depth < 1 || grid.samples.size() != grid.voxelCount())
        std::abort();
    for (uint16_t sample : grid.samples)
        if (sample > maximumDatSample)
            std::abort();
    // Whatever the header held, an orientation is three unit vectors.
    if (grid.meta.oriented) {
        for (const double* axis : grid.meta.axes) {
            double length = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
            if (!(std::fabs(length - 1.0) < 1e-9))
                std::abort();
        }
    }
    if (grid.meta.windowKnown && !(std::isfinite(grid.meta.windowLow) && std::isfinite(grid.meta.windowHigh)))
        std::abort();

    // With no memory to spare, a NIfTI or NRRD file the conversion streams
    // is converted once into the fuzz folder's cache folder instead, and
    // must give the very samples and window of the read in memory.
    static const bool cacheHere = (setenv("XDG_CACHE_HOME", fuzzFilePath("cache").c_str(), 1), true);
    (void)cacheHere;
    ConvertedScan converted;
    setAvailableMemoryOverride(1);
    const ConvertOnceResult result = convertScanOnce(path, options, converted, error);
    setAvailableMemoryOverride(0);
    if (result == ConvertOnceResult::notNeeded)
        return;
    if (result != ConvertOnceResult::converted)
        std::abort();
    DatGrid copy;
    std::string notes;
    if (!readDatFile(converted.file, copy, notes, error) || copy.width != grid.width || copy.height != grid.height ||
        copy.depth != grid.depth || copy.samples != grid.samples || converted.report != report ||
        converted.meta.windowLow != grid.meta.windowLow || converted.meta.windowHigh != grid.meta.windowHigh ||
        converted.meta.hounsfield != grid.meta.hounsfield)
        std::abort();
}
