#pragma once
// The benchmarks' shared scene in the viewer (bench/BenchScene.h: a
// generated 256 x 256 x 170 data set, its transfer-function tables, a fixed
// oblique view) written to a file and put into the program's state.

#include <string>

#include "bench/BenchScene.h"

// Writes the data set as a .dat file; false when it cannot be written.
bool writeBenchDataSet(const std::string& path);
// Fills opacityTable, colorTable and gradientOpacityTable directly:
// the noise floor transparent, the shell faint and orange, the core dense
// and pale; edges stand out through the gradient table.
void fillBenchTables();
// camRot: 35 degrees about y, then 20 degrees about x.
void setBenchView();
