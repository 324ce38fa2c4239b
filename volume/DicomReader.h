#pragma once
// Reading a DICOM series (a folder of slice files, or any one file of it)
// through GDCM. Slices are ordered by their position along the slice normal
// (Image Position projected on the cross product of the Image Orientation
// cosines), never by file name; each slice's Rescale Slope and Intercept are
// applied, so values are in the scan's real units (Hounsfield units for
// CT). The spacing comes from Pixel Spacing and the distance between slice
// positions. Refused with a message naming the file: a folder with more than
// one series, slices of one series that differ in size, sample layout or
// orientation, a gap in the positions (a missing slice), two slices at one
// position, colour images, multi-frame files within a series of several
// files, and pixel data GDCM cannot decode (naming the transfer syntax). A
// single multi-frame file is the whole volume, frames in stored order; an
// enhanced one (functional groups) gets the rescale and spacing GDCM finds,
// any other (frames in time, e.g. angiography) keeps its grid. Voxel order: x along the rows of a
// slice, y down its columns, z in increasing position. volume.meta gets
// those directions from Image Orientation (Patient) (for single-frame
// slices) and marks a series whose Modality is CT as Hounsfield units.

#include <string>

#include "volume/DicomInfo.h"
#include "volume/ScalarVolume.h"


// True for a folder, a name ending in .dcm, or a file with the DICOM
// preamble ("DICM" at byte 128).
bool isDicomPath(const std::string& path);

// Fills volume with the series that path is (a folder) or belongs to (a
// file). On failure error names the file and the reason.
//
// Every file passes a check of its element stream before GDCM sees it (see
// DicomStreamCheck.h). As GDCM can still end the process on a file that
// passed (its assertions stay on in the system's build), the series is read
// in a forked child process (DicomChild.h), limited to the memory the machine
// has available and to dicomChildSeconds of processor time, which hands the
// voxels back through a pipe. A child that dies refuses the series naming the file GDCM
// was reading and the signal, and the caller keeps running with its state.
// When no child can be started (a process limit) the series is refused.
bool readDicomSeries(const std::string& path, ScalarVolume& volume, DicomInfo& info, std::string& error);

// False reads in this process only (the fuzz target: a crash there shows
// what the checks let through). True by default.
extern bool dicomReadsInChild;
// The child's limit of processor time in seconds (120 by default).
extern int dicomChildSeconds;
// Called in the child each time GDCM is about to read a file (tests: a
// stand-in for a file that makes GDCM abort, loop or allocate); null by
// default.
extern void (*dicomChildFault)(const std::string& path);
