#pragma once
// The seven synthetic sample data sets that stand in for the viewer's fixed
// data-set list until real scans are put in their place: their names, file
// names and sizes, and generating one as a DatGrid. A set is described by a
// density function over a point whose longest axis spans [-1, 1], so a set
// can be generated at a reduced scale with the same shapes. Generation is
// deterministic: the same set and scale give the same samples with any
// number of threads.

#include <cstdint>
#include <string>
#include <vector>

#include "volume/DatGrid.h"
#include "tools/SampleShapes.h"

struct SampleSet {
    const char* name;     // name in the viewer's list, e.g. "skewed head"
    const char* fileName; // file name under the data folder, e.g. "skewed_head.dat"
    int width;
    int height;
    int depth;
    float (*density)(Point p); // intensity in [0, 1] before the scanner grain
    uint32_t seed;             // seed of the per-voxel grain
};

// In the order of the viewer's data-set list.
const std::vector<SampleSet>& sampleSets();

// Index of the set whose name ("skewed head"), file name ("skewed_head.dat")
// or file stem ("skewed_head") is given, or -1.
int findSampleSet(const std::string& name);

// The set's dimensions multiplied by scale (0 < scale <= 1), at least 3 per
// axis so every set keeps interior voxels with gradients.
void scaledDimensions(const SampleSet& set, double scale, int& width, int& height, int& depth);

// Samples the set's density on its grid, adds a little grain and quantises
// to 12 bits. Slices are shared among threadCount threads (at least 1).
DatGrid generateSample(const SampleSet& set, double scale, int threadCount);
