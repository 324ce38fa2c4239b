// Reading the viewer's command line into a plain description of the start.

#include "app/CommandLine.h"

#include <cstdlib>

#include "app/AppState.h"
#include "render/StandardViews.h"
#include "transfer/TransferFunctionPresets.h"

namespace {

// GLUT's options: the ones that take a value, and the ones that do not.
bool isGlutOptionWithValue(const std::string& arg)
{
    // The parser takes the next argument along with these. Without that, the value in "-geometry
    // 800x600" has no leading dash and would be listed as a data set.
    return arg == "-display" || arg == "-geometry";
}

bool isGlutFlag(const std::string& arg)
{
    return arg == "-iconic" || arg == "-direct" || arg == "-indirect" || arg == "-gldebug" || arg == "-sync";
}

// Matches the exact lower-case words; mode keeps its old value when none fits, so "MIP" is refused
// and changes nothing.
bool parseMode(const std::string& text, int& mode)
{
    if (text == "accumulate")
        mode = renderModeAccumulate;
    else if (text == "mip")
        mode = renderModeMip;
    else if (text == "average")
        mode = renderModeAverage;
    else
        return false;
    return true;
}

bool parseEntry(const std::string& text, int& entry)
{
    // At most two characters, digits alone: this rules out signs, spaces and overflow before atoi
    // sees the text. "7" and "07" both give 7, "100" fails on length and "-1" on the dash.
    if (text.empty() || text.size() > 2 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    entry = std::atoi(text.c_str());
    // The range is tested after entry has been written, so "0" returns false but leaves 0 in
    // entry; use entry only on true.
    return entry >= 1 && entry <= 10;
}

bool parsePreset(const std::string& text, int& preset)
{
    const TransferFunctionPreset* found = findTransferFunctionPreset(text);
    if (found == nullptr)
        return false;
    // The index is the distance from the table's first element, which holds as long as the lookup
    // returns a pointer into that same table.
    preset = int(found - transferFunctionPresets().data());
    return true;
}

bool parseView(const std::string& text, int& view)
{
    StandardView found;
    if (!findStandardView(text, found))
        return false;
    view = int(found);
    return true;
}

} // namespace

// Preset names come from the preset table and follow it by themselves; the modes and views are
// spelled out here and in the error messages, so a new one must be added by hand.
std::string usageText(const std::string& program)
{
    return "usage: " + program +
           " [--save-image FILE] [--mode accumulate|mip|average] [--settings N]\n"
           "       [--preset NAME] [--view NAME] [FILE ...]\n"
           "  FILE ...            data sets to add to the \"Volume File\" list; the first one is shown\n"
           "  --save-image FILE   ray-cast the shown data set, write the picture as PNG to FILE and exit\n"
           "  --mode MODE         volume mode: accumulate (default with --save-image), mip or average\n"
           "  --settings N        apply settings entry N (1 to 10) of the shown data set at start-up\n"
           "  --preset NAME       transfer-function preset with its mode and options: " +
           transferFunctionPresetNames() +
           "\n"
           "  --view NAME         camera view: anterior, posterior, left, right, superior or inferior\n"
           "  --help              show this text\n";
}

// Walks the arguments once and stops at the first bad one with error set, leaving commandLine
// partly filled. A repeated option overwrites its earlier value, while files add up in the order
// given.
bool parseCommandLine(int argc, char** argv, CommandLine& commandLine, std::string& error)
{
    commandLine = CommandLine();
    // GLUT expects the program name as its first argument, so one is supplied even when argc is 0.
    commandLine.glutArguments.push_back(argc > 0 ? argv[0] : "lumora");
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        // A lone "-" counts as a file name, and after "--" so does everything else, which lets a
        // name such as "-scan.dat" through.
        if (optionsEnded || arg.empty() || arg[0] != '-' || arg == "-") {
            commandLine.files.push_back(arg);
        } else if (arg == "--") {
            optionsEnded = true;
        } else if (arg == "--help" || arg == "-h") {
            // Parsing goes on, so a bad option after --help still makes the call fail.
            commandLine.help = true;
        } else if (arg == "--save-image") {
            // An empty name is refused because an empty saveImagePath means that no picture was
            // asked for.
            if (!hasValue || std::string(argv[i + 1]).empty()) {
                error = "--save-image needs a file name";
                return false;
            }
            commandLine.saveImagePath = argv[++i];
        } else if (arg == "--mode") {
            if (!hasValue || !parseMode(argv[i + 1], commandLine.renderMode)) {
                error = "--mode needs one of accumulate, mip, average";
                return false;
            }
            ++i;
        } else if (arg == "--settings") {
            if (!hasValue || !parseEntry(argv[i + 1], commandLine.settingsEntry)) {
                error = "--settings needs an entry number from 1 to 10";
                return false;
            }
            ++i;
        } else if (arg == "--preset") {
            if (!hasValue || !parsePreset(argv[i + 1], commandLine.preset)) {
                error = "--preset needs one of " + transferFunctionPresetNames();
                return false;
            }
            ++i;
        } else if (arg == "--view") {
            if (!hasValue || !parseView(argv[i + 1], commandLine.view)) {
                error = "--view needs one of anterior, posterior, left, right, superior, inferior";
                return false;
            }
            ++i;
        } else if (isGlutOptionWithValue(arg)) {
            if (!hasValue) {
                error = arg + " needs a value";
                return false;
            }
            // Option and value go in as two neighbouring entries, the form in which GLUT reads
            // them.
            commandLine.glutArguments.push_back(arg);
            commandLine.glutArguments.push_back(argv[++i]);
        } else if (isGlutFlag(arg)) {
            commandLine.glutArguments.push_back(arg);
        } else {
            error = "unknown option " + arg;
            return false;
        }
    }
    // A preset brings its own mode.
    if (!commandLine.saveImagePath.empty() && commandLine.renderMode < 0 && commandLine.preset < 0)
        commandLine.renderMode = renderModeAccumulate;
    // With "--save-image a.png" alone the mode is now accumulate; adding "--mode mip" keeps MIP,
    // and adding a preset leaves the mode unset.
    return true;
}
