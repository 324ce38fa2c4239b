/*
 * Turns the import's promises into aborts, which a fuzzing run reports as crashes. The input goes
 * to disk, readScanAsGrid fills a fresh grid from it, and the result takes one of two paths: a
 * refusal is checked for its message and an empty grid, a success for its dimensions, samples and
 * metadata.
 */
#include "tests/fuzz/FuzzImport.h"

#include <cmath>
#include <cstdlib>

#include "tests/fuzz/FuzzFiles.h"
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
            // Negated so that a NaN length, for which the comparison is false, aborts as well.
            if (!(std::fabs(length - 1.0) < 1e-9))
                std::abort();
        }
    }
    if (grid.meta.windowKnown && !(std::isfinite(grid.meta.windowLow) && std::isfinite(grid.meta.windowHigh)))
        std::abort();
}
