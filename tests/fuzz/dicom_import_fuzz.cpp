// Fuzz target: the DICOM import path, as lumora-import and the viewer take
// it (check the element stream, read the header and pixels through GDCM,
// rescale to 12 bits, resample to cubic voxels) without the child process
// the viewer reads it in. The input is one slice file, read as the series it
// makes alone in its folder.

#include <cstdint>

#include "tests/fuzz/FuzzImport.h"
#include "volume/DicomReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // In this process, so a file that makes GDCM abort shows as a crash:
    // the checks before GDCM must refuse it.
    dicomReadsInChild = false;
    importFuzzFile("slice.dcm", data, size, ScanImportOptions());
    return 0;
}
