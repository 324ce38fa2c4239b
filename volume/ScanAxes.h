#pragma once
// Turning the direction vectors a scan file gives for its voxel axes into the
// orientation the viewer keeps (ScanMeta: unit directions in LPS patient
// coordinates). Each reader converts its own space to LPS first (NIfTI and
// NRRD "right-anterior-superior" negate x and y; DICOM is LPS already); this
// normalises the vectors and refuses ones that do not span a volume, so a
// broken header leaves the scan unoriented instead of turned at random.

#include "volume/ScanMeta.h"

// Sets meta.axes to the normalised directions (directions[i]: the way voxel
// index i grows, in LPS, any length) and meta.oriented to true. Returns false
// and leaves meta as it was when a vector is not finite, has no length, or
// the three lie (nearly) in one plane.
bool setScanAxes(ScanMeta& meta, const double directions[3][3]);
