#pragma once
// A scan whose load in memory would not fit (a .nii.gz, a gzip or bzip2
// NRRD, or any NIfTI or raw NRRD whose samples the import converts) is
// converted once, streaming with buffers of bounded size, into a .dat file
// in the user's cache folder (base/CacheFolder; volume/ConvertedScanFile),
// which the viewer then opens through its one .dat loader (its samples
// mapped when they do not fit). The file is keyed by the scan's path, size
// and modification time, a checksum of its first and last MiB (a file
// rewritten within one tick of the file system's clock keeps its time) and
// the conversion's options, and reused while they are unchanged; a stale, damaged or short file is made again. It is
// written under a temporary name and renamed when complete, so a half-made
// file is never opened; a folder that cannot be written or a full disk gives
// an error naming the file and the reason, and nothing is loaded.
//
// The samples and the report lines are those of the import in memory
// (readScanAsGrid): the same float of every sample, the same window from the
// same value range and Hounsfield evidence (counted part by part in order),
// the same rescale and the same cubic resampling, row by row from the stored
// grid mapped from a temporary file. A compressed scan is decoded once into
// a temporary copy of its samples, which the later passes read. GL-free.

#include <cstddef>
#include <string>

#include "volume/ScanFormats.h"
#include "volume/ScanMeta.h"

struct ConvertedScan {
    std::string file;    // the .dat file in the cache folder
    bool reused = false; // opened as made before; else made now
    std::string remade;  // why an earlier file was not reused (empty: there was none)
    ScanMeta meta;       // what the scan says about orientation and window
    std::string report;  // the conversion's report lines
};

enum class ConvertOnceResult {
    notNeeded, // the scan is read in memory as before (it fits, or it is no NIfTI or NRRD file it streams)
    converted, // converted holds the cache file to open
    failed,    // error names the file and the reason; nothing was made
};

// Converts path once when its load in memory (counted by volume/LoadBudget
// with options' plan) would not fit in the memory available.
ConvertOnceResult convertScanOnce(const std::string& path, const ScanImportOptions& options,
                                  ConvertedScan& converted, std::string& error);

// Samples converted at a time (for tests: parts that end mid-row); 0
// restores the default of 4 Mi.
void setConversionPartSamples(size_t samples);
