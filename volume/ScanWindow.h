#pragma once
// Which values of a scan become the 12-bit samples 0 and 4095. A CT is mapped
// with the fixed Hounsfield window -1024 .. 3071 HU (one level per HU), so the
// CT presets, which assume HU + 1024, fit every CT whatever its padding
// (scanners fill the corners outside the field of view with about -3024 HU,
// which would otherwise stretch a min..max window). Any other scan keeps its
// own minimum .. maximum. A window given by the user wins over both.
//
// A scan is taken as a CT when its file says so (DICOM Modality CT) or, for
// formats that cannot say so (NIfTI, NRRD), when its values look like
// Hounsfield units (looksLikeHounsfield). GL-free; used by the conversion in
// ScanImport.

#include <string>

#include "volume/ScalarVolume.h"
#include "volume/ScanMeta.h"

// The window of a CT: air (-1000 HU) sits just above 0, dense bone and
// metal saturate at 4095.
const double hounsfieldWindowLow = -1024.0;
const double hounsfieldWindowHigh = 3071.0;

// Where a scan's units can come from.
enum class ScanUnits {
    Unknown,    // a raw file, or a DICOM series of another modality
    Hounsfield, // the file says it is a CT (DICOM Modality CT)
    FromValues, // the file cannot say (NIfTI, NRRD): the values decide
};

// What the values of a scan say about Hounsfield units.
struct HounsfieldEvidence {
    bool anyFinite = false;
    double minimum = 0.0;
    double maximum = 0.0;
    double airShare = 0.0; // the share of finite voxels within -1100 .. -900
};

HounsfieldEvidence measureHounsfieldEvidence(const ScalarVolume& volume);

// The same counted over the parts of a scan streamed in order: each part
// added in turn, the evidence then read from the tally.
struct ValueTally {
    bool anyFinite = false;
    ValueWindow range;
    uint64_t finite = 0;
    uint64_t air = 0;
};
void tallyValues(const float* values, int64_t count, ValueTally& tally);
HounsfieldEvidence evidenceOf(const ValueTally& tally);

// The rule for files without a modality: the minimum is at or below
// -1000 (air, or padding below it), at least 5% of the voxels lie within
// 100 of -1000 (the air around and inside a patient), and the maximum
// reaches 300 or more (bone). MRI (no values below zero), signed data with
// spread-out negative values, and CT crops without air or bone fail it.
bool looksLikeHounsfield(const HounsfieldEvidence& evidence);

// How the user asked for the window.
struct WindowRequest {
    bool given = false;     // --window LOW HIGH (checked finite, high > low)
    ValueWindow window;
    bool dataRange = false; // --window auto: the data's own minimum .. maximum
};

// Picks the window for volume and fills meta.windowKnown, windowLow,
// windowHigh and hounsfield. report gets the line saying which window was
// applied and why (and a line on clipped values or a constant scan), each
// ending in a newline. False when the window would come from the data but
// no value is finite; error then names the file.
bool chooseScanWindow(const std::string& path, const ScalarVolume& volume, ScanUnits units,
                      const WindowRequest& request, ValueWindow& window, ScanMeta& meta, std::string& report,
                      std::string& error);
// The same from the evidence of values already measured.
bool chooseScanWindow(const std::string& path, const HounsfieldEvidence& evidence, ScanUnits units,
                      const WindowRequest& request, ValueWindow& window, ScanMeta& meta, std::string& report,
                      std::string& error);
