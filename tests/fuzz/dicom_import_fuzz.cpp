// Fuzz target: the DICOM import path, as lumora-import and the viewer take
// it (check the element stream, read the header and pixels through GDCM,
// rescale to 12 bits, resample to cubic voxels). The input is one slice file, read as the series it
// makes alone in its folder.

#include <cstdint>

#include "tests/fuzz/FuzzImport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    importFuzzFile("slice.dcm", data, size, ScanImportOptions());
    return 0;
}
