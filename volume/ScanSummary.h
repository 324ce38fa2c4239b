#pragma once
// What a load learns from one pass over a scan larger than memory (its
// samples mapped from the file), kept in a cache file so that the next open
// of the unchanged scan skips the pass: the two histograms' counts, the
// brick grid (value ranges and flat bricks) and the moving frames' reduced
// copy (its averaged samples; the copy's values and magnitudes are made
// again from them, which takes a fraction of a second).
//
// The cache file lives in the user's cache folder (base/CacheFolder, kind
// "summary") and starts with a header naming the source (path, size,
// modification time) and the grid; its length follows from the header, and
// a checksum covers everything after it. A file whose header, length,
// checksum or contents do not match is never used: the reader says why and
// the load makes the summary again. Written through base/AtomicWrite, so a
// reader never sees half a file. GL-free.

#include <cstdint>
#include <string>

#include "base/CacheFolder.h"
#include "volume/BrickGrid.h"
#include "volume/ReducedCopy.h"

struct ScanSummary {
    int width = 0;
    int height = 0;
    int depth = 0;
    int64_t intensityCounts[128] = {};
    int64_t gradientCounts[128] = {};
    // minimum, maximum and flat of every brick.
    BrickGrid bricks;
    // factor 1 and no samples when the scan has no reduced copy; values
    // and magnitudes are not kept.
    ReducedGrid reduced;
};

// Reads the summary of source from the cache file at path. False with why
// ("no cache file yet", "made for another version of the scan", "damaged:
// ...") when there is none or it cannot be trusted; summary is then empty.
bool readScanSummary(const std::string& path, const SourceIdentity& source, ScanSummary& summary, std::string& why);

// Writes summary as the cache file of source at path (its folder made
// first); false with error when it cannot be written, leaving no partial
// file.
bool writeScanSummary(const std::string& path, const SourceIdentity& source, const ScanSummary& summary,
                      std::string& error);
