#pragma once
// The "Volume File" list: the seven built-in data sets under dat/, then one
// entry per file named on the command line (labelled with the file's name),
// and the load of an entry into `volume`.

#include <string>
#include <vector>

#include "volume/ScanImport.h"

// How files of other formats than .dat are converted (the --window of the
// command line); set before the first load.
extern ScanImportOptions dataSetImportOptions;

// Fills volumeNames and volumeFiles with the seven built-in entries, then
// appends one entry per path in files. A trailing '/' is dropped from a path,
// so the settings of a folder are kept beside it, not inside it.
void fillDataSetList(const std::vector<std::string>& files);
// A built-in entry's file (dat/NAME): as given where the working directory
// has a dat/ folder, else the dat/ of the program's folder or the nearest folder above
// it that has one (the project's, for build/release/lumora), else as given
// (its load then reports it missing).
std::string builtInDataSetPath(const std::string& relative);
// The label of a command-line entry: the last component of its path.
std::string dataSetLabel(const std::string& path);
// Loads the entry's file into `volume`, with what the scan says about its
// orientation and window (Volume::getScanMeta; none for a .dat). False when
// it cannot be used: the error, naming the file and the reason, is on the
// console and `volume` is as it was.
bool loadDataSet(const std::string& path);
