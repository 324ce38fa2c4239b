// Replay target: DICOM files that make the DICOM library assert, read as
// the viewer and lumora-import read them, in a child process. The checks
// before the library do not catch these (they are found by the in-process
// dicom_import target); the child must contain each: the read is refused
// naming the file, and this process goes on.

#include <cstdint>

#include "tests/fuzz/FuzzImport.h"
#include "volume/DicomReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    dicomReadsInChild = true;
    importFuzzFile("slice.dcm", data, size, ScanImportOptions());
    return 0;
}
