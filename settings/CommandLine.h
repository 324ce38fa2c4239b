#pragma once
// The viewer's command line:
//
//   lumora [--save-image FILE] [--mode accumulate|mip|average] [--settings N]
//          [--live] [--window LOW,HIGH|auto] [--preset NAME] [--view NAME]
//          [--threads N] [--size N] [--cache-mb N] [FILE ...]
//
// Files become extra "Volume File" entries, the first one selected at
// start-up. --save-image ray-casts the selected data set, writes the image as
// a PNG and exits (status 0 only if it was written); --mode picks the volume
// mode (accumulate if not given) and --settings applies settings entry N
// (1 to 10) of the selected data set first; --live turns the "Live" option
// on. --window sets the values that files of other formats than .dat map to
// 0 and 4095 (auto: each scan's own minimum and maximum, for a CT too).
// Without --save-image, --mode and --settings set up the interactive start
// the same way. GLUT's own options
// (-display NAME, -geometry WxH+X+Y, -iconic, -direct, -indirect, -gldebug,
// -sync) are passed on to GLUT. --preset picks a transfer-function preset by
// its name in the "Preset" list (ignoring case) with the mode and options it
// carries (an explicit --mode still wins); --view picks a standard view
// (anterior, posterior, left, right, superior, inferior; ignoring case).
// --threads sets the worker threads (default: the cores the process may
// run on). --size N casts the saved picture (--save-image, and "Save Image"
// in the window) at N x N pixels, the same view as on screen.
// --cache-mb sets the megabytes that the floats made from the
// samples may take (volume/VoxelCache; default: half the memory available
// at start-up).
//
// GL-free (read with base/CommandLineOptions from one table of options in
// CommandLine.cpp, where a new option is one row), so it is tested without a
// display.

#include <string>
#include <vector>

struct CommandLine {
    std::vector<std::string> files;
    std::string saveImagePath;     // empty: interactive
    int renderMode = -1;           // a volume mode (RenderMode) when --mode was given, else -1
    int settingsEntry = 0;         // 1 to 10 when --settings was given, else 0
    // --window LOW,HIGH (windowGiven) or --window auto (windowDataRange);
    // neither: the importer's rule (a CT's Hounsfield window, else min..max).
    bool windowGiven = false;
    double windowLow = 0.0;
    double windowHigh = 0.0;
    bool windowDataRange = false;
    bool live = false;             // --live: start with the "Live" option on
    int preset = -1;               // index into transferFunctionPresets() when --preset was given
    int view = -1;                 // a StandardView when --view was given
    int threads = 0;               // 1 to 256 when --threads was given, else 0
    int imageSize = 0;             // --size N: the saved picture's side, 16 to 4096; else 0 (the window's)
    long long cacheMegabytes = 0;  // 1 to 16777216 when --cache-mb was given, else 0
    bool help = false;
    std::vector<std::string> glutArguments;  // program name first
};

// False with a message in error when the arguments are not understood.
bool parseCommandLine(int argc, const char* const* argv, CommandLine& commandLine, std::string& error);
std::string usageText(const std::string& program);
