// Placeholder: the real implementation replaces this file.
#include "app/ControlPanel.h"
void buildControlPanel(Control*) {}
void onVolumeFileChanged(int) {}
int histogramScaleLimit() { return 1; }
