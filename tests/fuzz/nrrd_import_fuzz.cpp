// Fuzz target: the NRRD import path, as lumora-import and the viewer take it
// (read, resample to cubic voxels, rescale to 12 bits). The input is a .nrrd
// file with its data attached.

#include <cstdint>
#include <cstdlib>
#include <string>

#include "tests/fuzz/FuzzFiles.h"
#include "volume/DatGrid.h"
#include "volume/ScanImport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = writeFuzzFile("input.nrrd", data, size);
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
