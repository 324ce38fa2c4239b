#pragma once
// The control window's contents (the data-set switch is app/DataSetSwitch).

#include "app/DataSetSwitch.h"

class Control;

// Builds the whole control tree under root and stores the handles.
void buildControlPanel(Control* root);
// "Log Histogram": redraws the editor with the other bar scale.
void onHistogramModeChanged(int id);
