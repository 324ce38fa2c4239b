#pragma once
// What the command line asks for once the windows exist: the start mode, a
// settings entry to apply, and the scripted render that saves the image and
// ends the program; and before anything is loaded, the window of scan files.

#include <string>

#include "settings/CommandLine.h"

// Passes --window on to the conversion of scan files; called before the
// first data set is loaded.
void applyScanWindowOption(const CommandLine& commandLine);
// When path is where standard output goes (--save-image /dev/stdout | ...),
// moves the console lines to standard error so only the picture reaches the
// pipe, and returns the name under which the picture is still written to
// the original output. Otherwise returns path. Called before anything is
// printed.
std::string separateImageFromConsole(const std::string& path);
// Picks the mode and applies the settings entry, through their controls.
// False (with a message naming the data set) when the entry has no files.
bool applyStartOptions(const CommandLine& commandLine);
// Ray-casts the shown data set once the render window is on screen and writes
// the PNG to writePath (path, or what separateImageFromConsole made of it;
// messages name path). The process's exit status: 0 only if the file was
// written.
int renderAndSaveImage(const std::string& path, const std::string& writePath);
