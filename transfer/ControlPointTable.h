#pragma once
// Samples a sorted list of control points into a lookup table, the one scan
// behind the opacity, colour and gradient-opacity tables. GL-free.
//
// Entry j sits at position x = j / (tableSize - 1), rounded to float. The
// scan passes at most one control point per entry, so for points closer
// together than one table step it lags behind: the entry where it lags
// extends the line of the earlier pair past its second point (and may leave
// that pair's value range); it catches up one entry later per extra point.
// Before the first point every entry holds the first value, from the last
// point on the last value. Every entry is clamped to [0, 1] (NaN to 0), so
// the lag above and values outside [0, 1] in the points (a tf file may hold
// any opacity) never leave the range; the points stay as they are.

// positions: pointCount strictly increasing floats (pointCount >= 1).
// values: pointCount * components floats, point k's components at
// k * components. table: tableSize * components floats, written.
void sampleControlPoints(const float* positions, const float* values, int pointCount, int components,
                         float* table, int tableSize);
