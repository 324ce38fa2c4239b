#pragma once
// The control window's contents and the data-set switch.

class Control;

// Builds the whole control tree under root and stores the handles.
void buildControlPanel(Control* root);
void onVolumeFileChanged(int id);
// Puts the "Volume File" selection back on the data set that is loaded.
void restoreVolumeSelection();
// "Log Histogram": redraws the editor with the other bar scale.
void onHistogramModeChanged(int id);
// The upper limit of "Scale Histogram" for the current volume: the larger of
// trunc(largest bin / average bin) of the two histograms, at least 1. A
// histogram whose average is 0 or whose quotient is not finite counts as 1.
int histogramScaleLimit();
int histogramScaleLimitFor(float intensityMax, float intensityAverage, float gradientMax, float gradientAverage);
