#pragma once
// What a DICOM series says about its samples beyond the volume: the stored
// type and the rescale applied, and notes for the console.

#include <string>

struct DicomInfo {
    std::string typeName; // stored sample type, e.g. "int16"
    bool scaled = false;  // a rescale other than slope 1, intercept 0 was applied
    double slope = 1.0;   // of the first slice (each slice uses its own)
    double intercept = 0.0;
    std::string note;     // e.g. files of other series that were skipped
};
