#pragma once
// A data set in the shape of the viewer's .dat files (volume/DatFile has the
// format), held whole in memory, with its reading and safe writing. Used by
// the sample generator, the importer and the scan conversion; needs only the
// C and C++ standard libraries and POSIX.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "volume/DatFile.h"
#include "volume/ScanMeta.h"

struct DatGrid {
    int width = 0;
    int height = 0;
    int depth = 0;
    std::vector<uint16_t> samples; // width * height * depth, x fastest
    // What the scan said about orientation and units; defaults for a .dat.
    ScanMeta meta;

    size_t voxelCount() const { return size_t(width) * size_t(height) * size_t(depth); }
};

// Writes grid to path through a temporary file in the same folder that is
// renamed into place (base/AtomicWrite), so path never holds a partial file. Without overwrite
// an existing file at path is kept and the call fails. On failure error
// names the file and the reason, and no temporary file is left behind.
bool saveDatFile(const std::string& path, const DatGrid& grid, bool overwrite, std::string& error);

bool fileExists(const std::string& path);

// Reads a .dat file into grid through the viewer's own reader. As in the viewer, a file shorter than its
// header announces gives its missing samples as 0 and a warning line in
// notes, and samples above 4095 are read as 4095. A grid that would not fit
// in memory, bad dimensions or a non-regular file are refused; error names
// the file and the reason.
bool readDatFile(const std::string& path, DatGrid& grid, std::string& notes, std::string& error);
