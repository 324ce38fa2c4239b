#pragma once
// One call that turns a scan file into a 12-bit .dat grid in memory, used by
// lumora-import, the viewer (for files given on its command line) and the
// fuzz targets. It picks the reader from the table in volume/ScanFormats: a
// .dat file is taken as it is; NIfTI-1/2 (.nii, .nii.gz, .hdr/.img), NRRD
// (.nrrd, .nhdr) and DICOM (a folder, or any one file of a series) are read,
// windowed to 0..4095 (by default -1024 .. 3071 HU for a CT, else the data's
// own minimum and maximum) and resampled to cubic voxels of the smallest
// spacing, unless the options keep the stored grid. A raw file needs its
// layout in the options. GL-free; the readers behind it check every header
// field against the file's size before allocating.

#include <string>

#include "volume/CubicResample.h"
#include "volume/DatGrid.h"
#include "volume/ScanFormats.h"

// True when readScanAsGrid reads path without raw options: .dat, NIfTI,
// NRRD, a folder, a .dcm file or a file that starts like a DICOM file.
bool isReadableScan(const std::string& path);

// Reads path and fills grid (info, when given, gets what the read found).
// report gets what was done, one line per step ("- Read ...", "- Values ...
// mapped to 0 .. 4095" or "- Window ...", "- Resampled ..."), each ending in
// a newline; error names the file and the reason. grid.meta gets the
// orientation the file gives and the window. On failure grid is left empty.
bool readScanAsGrid(const std::string& path, const ScanImportOptions& options, DatGrid& grid, std::string& report,
                    std::string& error, ScanInfo* info = nullptr);

// The cubic grid a read scan of this shape and spacing (volume's values
// unused) becomes under options: plan.needed is false where the stored grid
// is kept, and report then gets the line saying why (--keep-grid, a spacing
// that looks wrong).
CubicPlan planScanCubicGrid(const ScanImportOptions& options, const ScalarVolume& volume, std::string& report);

// The report lines saying a width x height x depth grid was resampled as
// planned.
void reportCubicResample(int width, int height, int depth, const double spacing[3], const CubicPlan& plan,
                         std::string& report);
