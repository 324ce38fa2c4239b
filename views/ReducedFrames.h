#pragma once
// The reduced copy of the loaded volume that moving frames sample where the
// volume is a scan larger than memory (its samples mapped from the file,
// and more voxels than volume/ReducedCopy's bound): made by such a load
// (Volume::getReducedCopy), taken up after it, dropped by the next one. Frames at rest and saved pictures never
// use it. GL-thread state, like the volume itself.

#include "render/FrameCast.h"
#include "volume/ReducedCopy.h"
#include "volume/Volume.h"

// After a load: takes up volume's copy where it has one (printing a
// console line), else drops any copy of an earlier volume. Call with no
// frame casting (the copy's arrays are replaced).
void updateReducedCopy(const Volume& volume);

// True when there is a copy of volume.
bool hasReducedCopy(const Volume& volume);

// The copy of volume, null without one.
const ReducedGrid* reducedCopyOf(const Volume& volume);

// Points a moving frame's request at the copy (render/ReducedFrame) and
// prepares its fast path; nothing without a copy of volume.
void useReducedCopy(const Volume& volume, FrameRequest& request);
