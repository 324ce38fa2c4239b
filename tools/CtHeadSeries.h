#pragma once
// A synthetic head CT written as a DICOM series, for trying the viewer and
// its DICOM path on something that looks like a scanner's output without a
// patient's data: axial slices (Image Orientation 1\0\0\0\1\0, rows towards
// the patient's left, columns towards the back), Modality CT, 16-bit signed
// samples with Rescale Slope 1 and Intercept -1024, one file per slice under
// names whose order is not the slice order. The anatomy is the cthead
// sample's (tools/SampleHeads.cpp) in Hounsfield units: air -1000, soft
// tissue and brain 30 to 45, skull tables up to about 1500 with a diploe
// between them, teeth 2500, a plastic head rest behind the head, a little
// scanner noise, and -3024 outside the circular field of view where
// scanners pad. Field of view 204.8 mm, 192 mm from above the crown down to
// the neck, whatever the number of pixels and slices; +z is towards the head.

#include <string>
#include <vector>

struct CtHeadSeriesOptions {
    int size = 256;    // pixels per row and per column (0.8 mm at 256)
    int slices = 128;  // slices (1.5 mm apart at 128)
    int threadCount = 1;
};

// Limits of the options, for the command line and the checks.
const int ctHeadMinimumSize = 16;
const int ctHeadMaximumSize = 1024;
const int ctHeadMinimumSlices = 4;
const int ctHeadMaximumSlices = 1024;

double ctHeadPixelSpacing(const CtHeadSeriesOptions& options); // millimetres
double ctHeadSliceStep(const CtHeadSeriesOptions& options);    // millimetres

// Patient coordinates (LPS, millimetres) of the first pixel of slice k;
// slice 0 is the top one (the highest z), each next one a step lower.
void ctHeadSlicePosition(const CtHeadSeriesOptions& options, int k, double position[3]);

// The Hounsfield units of slice k, row by row (rows towards the patient's
// left, the first row at the front): the stored values minus the intercept.
std::vector<int> ctHeadSliceValues(const CtHeadSeriesOptions& options, int k);

// The name of slice k's file ("IM0042.dcm"): the numbers are a shuffle of
// 1 .. slices.
std::string ctHeadSliceFileName(const CtHeadSeriesOptions& options, int k);

// Writes the series into folder, which must exist. False with error naming
// the file and the reason when a file cannot be written or options are out
// of their limits.
bool writeCtHeadSeries(const std::string& folder, const CtHeadSeriesOptions& options, std::string& error);
