#pragma once
// Shared by the fuzz targets of the scan readers: each writes its input to a
// file and sends it through the import path lumora-import and the viewer
// share (readScanAsGrid), then checks what came back.

#include <cstddef>
#include <cstdint>
#include <string>

#include "volume/ScanImport.h"

// Writes size bytes to name inside the fuzz folder, imports the file with
// options and notes whether it was read (noteFuzzOutcome). Aborts when a
// failure comes without an error message naming the file or leaves a grid
// behind, or when a grid read without error is empty, has the wrong number
// of samples or holds a sample above the 12-bit maximum. A NIfTI or NRRD
// file read is then also converted once with no memory to spare
// (volume/ConvertOnce, into a cache folder inside the fuzz folder), which
// must give the same samples, window and report lines.
void importFuzzFile(const std::string& name, const uint8_t* data, size_t size, const ScanImportOptions& options);
