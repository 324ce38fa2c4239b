#pragma once
// Start-up: data first (data-set list, the data set shown first, settings
// list, light), then the windows, GLEW, DevIL and the fixed OpenGL state.

#include <string>
#include <vector>

// Fills the data-set list with the seven built-in entries and one entry per
// file, loads the first file (or, without files or when it cannot be used,
// the default entry) and reads its settings list.
void initData(const std::vector<std::string>& files = {});
// The data set selected by the command line was loaded (false when it or,
// without files, the default could not be used).
extern bool startupVolumeLoaded;
// The path of that data set.
extern std::string startupDataSet;
// What went wrong with the start-up data, for the status line once the
// windows are up (the console's later lines would hide it there): the
// refused file's reason and what the window shows instead. Empty when the
// data set asked for was loaded.
extern std::string startupProblem;
// 0 on success, 1 when GLEW or DevIL cannot be initialised.
int initGraphics(int argc, char** argv);
