// Fuzz target: a .dat file through the import path the importer and the
// viewer's command line share (readScanAsGrid, which takes a .dat as it is).
// The input is the whole file.

#include <cstdint>
#include <string>

#include "tests/fuzz/FuzzImport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    importFuzzFile("input.dat", data, size, ScanImportOptions());
    return 0;
}
