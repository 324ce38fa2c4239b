#pragma once
// What a scan says about its grid beyond the samples: how its voxel axes lie
// in the patient and what the 12-bit values stand for. Filled by the scan
// readers, carried by DatGrid through the conversion and kept by the Volume
// for the viewer (start view, orientation marker, value readout). A .dat
// file carries none of it: the defaults mean "not known".

struct ScanMeta {
    // Patient coordinates (LPS: +x towards the patient's left, +y towards
    // the back, +z towards the head) of each voxel axis: axes[i] is the unit
    // direction in which voxel index i grows. Only meaningful when oriented.
    bool oriented = false;
    double axes[3][3] = {{1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, {0.0, 0.0, 1.0}};

    // The window of the conversion: the stored value v (0..4095) stands for
    // windowLow + v / 4095 * (windowHigh - windowLow) in the scan's own units.
    bool windowKnown = false;
    double windowLow = 0.0;
    double windowHigh = 4095.0;
    // The scan's units are Hounsfield units (a CT).
    bool hounsfield = false;
};
