#pragma once
// The data-set switch behind the "Volume File" list: loads the chosen entry
// and fits the slice bars, the volume texture, the histogram scale and the
// settings list to it; a refused load changes nothing.

// "Volume File": loads the selected entry (volumeIndex).
void onVolumeFileChanged(int id);
// Puts the "Volume File" selection back on the data set that is loaded.
void restoreVolumeSelection();
// The upper limit of "Scale Histogram" for the current volume: the larger of
// trunc(largest bin / average bin) of the two histograms, at least 1. A
// histogram whose average is 0 or whose quotient is not finite counts as 1.
int histogramScaleLimit();
int histogramScaleLimitFor(float intensityMax, float intensityAverage, float gradientMax, float gradientAverage);
