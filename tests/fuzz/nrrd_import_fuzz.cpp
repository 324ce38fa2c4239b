// Fuzz target: the NRRD import path, as lumora-import and the viewer take it
// (read, resample to cubic voxels, rescale to 12 bits). The input is a .nrrd
// file with its data attached.

#include <cstdint>
#include <string>

#include "tests/fuzz/FuzzImport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    importFuzzFile("input.nrrd", data, size, ScanImportOptions());
    return 0;
}
