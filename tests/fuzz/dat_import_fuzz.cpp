// Fuzz target: a .dat file through the import path the importer and the
// viewer's command line share (readScanAsGrid, which takes a .dat as it is).
// The input is the whole file.

#include <cstdint>
#include <cstdlib>
#include <string>

#include "tests/fuzz/FuzzFiles.h"
#include "volume/DatGrid.h"
#include "volume/ScanImport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = writeFuzzFile("input.dat", data, size);
    DatGrid grid;
    std::string report;
    std::string error;
    if (!readScanAsGrid(path, ScanImportOptions(), grid, report, error)) {
        if (error.empty())
            std::abort();
        return 0;
    }
    if (grid.width < 1 || grid.height < 1 || grid.depth < 1 || grid.samples.size() != grid.voxelCount())
        std::abort();
    for (uint16_t sample : grid.samples)
        if (sample > maximumDatSample)
            std::abort();
    return 0;
}
