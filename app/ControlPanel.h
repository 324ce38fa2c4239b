#pragma once
// The control window's contents and the data-set switch.

class Control;

// Builds the whole control tree under root and stores the handles.
void buildControlPanel(Control* root);
void onVolumeFileChanged(int id);
// The upper limit of "Scale Histogram" for the current volume.
int histogramScaleLimit();
