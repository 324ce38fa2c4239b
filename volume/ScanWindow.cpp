/*
 * Turns a scan's values into the window mapped to samples 0 .. 4095. A tally collects the finite
 * range and the count near air, evidence is derived from it, and the choice is made from that
 * evidence, so a whole volume and a scan streamed in parts take the same path. A requested window
 * comes first, then the fixed CT window, then the data's own range. The tally is the only state
 * carried between parts.
 */
#include "volume/ScanWindow.h"
#include "volume/ReportLine.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>

namespace {

// Air is -1000 HU; noise and partial volumes spread it by some tens of HU,
// and scanners that clip at -1024 put it there.
const double airHounsfield = -1000.0;
const double airBand = 100.0;
// A share of the finite voxels only, so NaN padding does not lower it.
const double smallestAirShare = 0.05;
const double smallestBoneHounsfield = 300.0;

} // namespace

HounsfieldEvidence measureHounsfieldEvidence(const ScalarVolume& volume)
{
    ValueTally tally;
    tallyValues(volume.values.data(), int64_t(volume.values.size()), tally);
    return evidenceOf(tally);
}

void tallyValues(const float* values, int64_t count, ValueTally& tally)
{
    ValueWindow range;
    if (!findValueRange(values, count, range))
        return;
    // Merged by the rule of findValueRange, so parts in order give the
    // range of the whole.
    if (!tally.anyFinite) {
        // The first range is taken whole: the bounds of a fresh tally come from no voxel and must
        // not be merged.
        tally.range = range;
        tally.anyFinite = true;
    } else {
        if (range.low < tally.range.low)
            tally.range.low = range.low;
        if (range.high > tally.range.high)
            tally.range.high = range.high;
    }
    for (int64_t i = 0; i < count; ++i) {
        const float value = values[i];
        // Left out of both counts, since finite is the divisor of the air share.
        if (!std::isfinite(value))
            continue;
        ++tally.finite;
        // The band includes its ends: -1090 is 90 away and counts, padding at -3024 does not.
        if (std::fabs(double(value) - airHounsfield) <= airBand)
            ++tally.air;
    }
}

HounsfieldEvidence evidenceOf(const ValueTally& tally)
{
    HounsfieldEvidence evidence;
    evidence.anyFinite = tally.anyFinite;
    if (!evidence.anyFinite)
        return evidence;
    evidence.minimum = tally.range.low;
    evidence.maximum = tally.range.high;
    // 30 air voxels among 200 finite ones give 0.15.
    evidence.airShare = double(tally.air) / double(tally.finite);
    return evidence;
}

bool looksLikeHounsfield(const HounsfieldEvidence& evidence)
{
    // All three must hold: a minimum of -990 fails even when most voxels lie near air.
    return evidence.anyFinite && evidence.minimum <= airHounsfield && evidence.airShare >= smallestAirShare
        && evidence.maximum >= smallestBoneHounsfield;
}

bool chooseScanWindow(const std::string& path, const ScalarVolume& volume, ScanUnits units,
                      const WindowRequest& request, ValueWindow& window, ScanMeta& meta, std::string& report,
                      std::string& error)
{
    return chooseScanWindow(path, measureHounsfieldEvidence(volume), units, request, window, meta, report, error);
}

bool chooseScanWindow(const std::string& path, const HounsfieldEvidence& evidence, ScanUnits units,
                      const WindowRequest& request, ValueWindow& window, ScanMeta& meta, std::string& report,
                      std::string& error)
{
    // Values are consulted only for FromValues; an Unknown scan with CT-like values keeps its own
    // range.
    const bool valuesSayHounsfield = units == ScanUnits::FromValues && looksLikeHounsfield(evidence);
    // Set before the window is chosen, as it describes the values and holds under a requested
    // window too.
    meta.hounsfield = units == ScanUnits::Hounsfield || valuesSayHounsfield;
    const char* unitName = meta.hounsfield ? " HU" : "";

    if (request.given) {
        window = request.window;
        addReportLine(report, "- Window %g .. %g%s mapped to 0 .. 4095 (--window)", window.low, window.high, unitName);
    } else if (meta.hounsfield && !request.dataRange) {
        window.low = hounsfieldWindowLow;
        window.high = hounsfieldWindowHigh;
        if (units == ScanUnits::Hounsfield)
            addReportLine(report, "- Window %g .. %g HU (CT) mapped to 0 .. 4095: the series' Modality is CT", window.low,
                    window.high);
        else
            addReportLine(report,
                    "- Window %g .. %g HU (CT) mapped to 0 .. 4095: the values look like Hounsfield units "
                    "(minimum %g, %.0f%% of the voxels near air at -1000, maximum %g)",
                    window.low, window.high, evidence.minimum, 100.0 * evidence.airShare, evidence.maximum);
        // A declared CT with no finite value still succeeds with the fixed window, but has no
        // range to quote.
        if (evidence.anyFinite && (evidence.minimum < window.low || evidence.maximum > window.high))
            addReportLine(report, "\t- values reach %g .. %g HU; those outside the window are clipped "
                            "(--window auto maps the whole range)", evidence.minimum, evidence.maximum);
    } else {
        // On this failure window and the window fields of meta stay untouched, though
        // meta.hounsfield is already set.
        if (!evidence.anyFinite) {
            error = path + ": holds no finite value to import";
            return false;
        }
        window.low = evidence.minimum;
        window.high = evidence.maximum;
        addReportLine(report, "- Values %g .. %g%s mapped to 0 .. 4095%s", window.low, window.high, unitName,
                request.dataRange ? " (--window auto)" : "");
        // A constant scan still succeeds, with low equal to high, so callers get a window of zero
        // width.
        if (!(window.high > window.low))
            addReportLine(report, "\t- every voxel has the value %g; all samples are written as 0", window.low);
    }
    meta.windowKnown = true;
    meta.windowLow = window.low;
    meta.windowHigh = window.high;
    return true;
}
