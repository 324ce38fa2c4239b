#pragma once
// What the command line asks for once the windows exist: the start mode, a
// settings entry to apply, and the scripted render that saves the image and
// ends the program; and before anything is loaded, the window of scan files.

#include "app/CommandLine.h"

// Passes --window on to the conversion of scan files; called before the
// first data set is loaded.
void applyScanWindowOption(const CommandLine& commandLine);
// Picks the mode and applies the settings entry, through their controls.
// False (with a message naming the data set) when the entry has no files.
bool applyStartOptions(const CommandLine& commandLine);
// Ray-casts the shown data set once the render window is on screen and writes
// the PNG. The process's exit status: 0 only if the file was written.
int renderAndSaveImage(const std::string& path);
