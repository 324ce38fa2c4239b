#pragma once
// Reading a DICOM series in a forked child process. GDCM keeps its
// assertions on and can end the process on a file that passed every check
// before it; in a child limited to the memory the machine has available (so
// a runaway allocation fails instead of swapping) and to a bounded
// processor time, such a failure ends only the child. The parent then names
// the file the library was reading and why the child ended, and keeps its
// own state; a child that succeeds hands the voxels, the orientation and the
// window back through a pipe.

#include <string>
#include <sys/types.h>

#include "volume/DicomInfo.h"
#include "volume/ScalarVolume.h"

// A series reader: fills volume and info from path, or says why not in error.
using DicomSeriesReader = bool (*)(const std::string& path, ScalarVolume& volume, DicomInfo& info,
                                   std::string& error);

// Runs read(path, ...) in a forked child with cpuSeconds of processor time
// and takes over what it read. On failure error says why, naming the file:
// the reader refused it, or the child ended (an assertion, a crash, the
// memory or time limit). Sets started to false, with error naming path and
// the system's reason, when no child could be started (no pipe or no
// process to spare).
bool readSeriesInChild(const std::string& path, DicomSeriesReader read, int cpuSeconds, ScalarVolume& volume,
                       DicomInfo& info, std::string& error, bool& started);

// The call that makes the child (fork by default; tests: a stand-in that
// fails as fork does at a process limit).
extern pid_t (*seriesChildFork)();

// True inside the child.
bool inSeriesChild();

// Inside the child: tells the parent the file the library starts on, so a
// child that dies is reported naming it. Does nothing elsewhere.
void reportChildFile(const std::string& file);
