// Reading the viewer's command line into a plain description of the start.

#include "app/CommandLine.h"

#include <cmath>
#include <cstdlib>

#include "app/AppState.h"

namespace {

// GLUT's options: the ones that take a value, and the ones that do not.
bool isGlutOptionWithValue(const std::string& arg)
{
    return arg == "-display" || arg == "-geometry";
}

bool isGlutFlag(const std::string& arg)
{
    return arg == "-iconic" || arg == "-direct" || arg == "-indirect" || arg == "-gldebug" || arg == "-sync";
}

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
    if (text.empty() || text.size() > 2 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    entry = std::atoi(text.c_str());
    return entry >= 1 && entry <= 10;
}

// "LOW,HIGH" (two finite numbers, HIGH above LOW) or "auto".
bool parseWindow(const std::string& text, CommandLine& commandLine)
{
    if (text == "auto") {
        commandLine.windowDataRange = true;
        commandLine.windowGiven = false;
        return true;
    }
    const size_t comma = text.find(',');
    if (comma == std::string::npos)
        return false;
    const std::string parts[2] = {text.substr(0, comma), text.substr(comma + 1)};
    double values[2];
    for (int i = 0; i < 2; ++i) {
        char* end = nullptr;
        values[i] = std::strtod(parts[i].c_str(), &end);
        if (parts[i].empty() || end == nullptr || *end != '\0' || !std::isfinite(values[i]))
            return false;
    }
    if (!(values[1] > values[0]))
        return false;
    commandLine.windowGiven = true;
    commandLine.windowDataRange = false;
    commandLine.windowLow = values[0];
    commandLine.windowHigh = values[1];
    return true;
}

} // namespace

std::string usageText(const std::string& program)
{
    return "usage: " + program +
           " [--save-image FILE] [--mode accumulate|mip|average] [--settings N] [--live]\n"
           "       [--window LOW,HIGH|auto] [FILE ...]\n"
           "  FILE ...            data sets to add to the \"Volume File\" list; the first one is shown\n"
           "  --save-image FILE   ray-cast the shown data set, write the picture as PNG to FILE and exit\n"
           "  --mode MODE         volume mode: accumulate (default with --save-image), mip or average\n"
           "  --settings N        apply settings entry N (1 to 10) of the shown data set at start-up\n"
           "  --window LOW,HIGH   map the values LOW .. HIGH of scan files to 0 .. 4095 (e.g. -200,1500)\n"
           "  --window auto       map each scan's own minimum .. maximum (default: -1024,3071 for a CT)\n"
           "  --live              start with \"Live\" on: the volume modes cast every change at once\n"
           "  --help              show this text\n";
}

bool parseCommandLine(int argc, char** argv, CommandLine& commandLine, std::string& error)
{
    commandLine = CommandLine();
    commandLine.glutArguments.push_back(argc > 0 ? argv[0] : "lumora");
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (optionsEnded || arg.empty() || arg[0] != '-' || arg == "-") {
            commandLine.files.push_back(arg);
        } else if (arg == "--") {
            optionsEnded = true;
        } else if (arg == "--help" || arg == "-h") {
            commandLine.help = true;
        } else if (arg == "--live") {
            commandLine.live = true;
        } else if (arg == "--save-image") {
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
        } else if (arg == "--window") {
            if (!hasValue || !parseWindow(argv[i + 1], commandLine)) {
                error = "--window needs LOW,HIGH (two finite numbers, HIGH above LOW) or auto";
                return false;
            }
            ++i;
        } else if (isGlutOptionWithValue(arg)) {
            if (!hasValue) {
                error = arg + " needs a value";
                return false;
            }
            commandLine.glutArguments.push_back(arg);
            commandLine.glutArguments.push_back(argv[++i]);
        } else if (isGlutFlag(arg)) {
            commandLine.glutArguments.push_back(arg);
        } else {
            error = "unknown option " + arg;
            return false;
        }
    }
    if (!commandLine.saveImagePath.empty() && commandLine.renderMode < 0)
        commandLine.renderMode = renderModeAccumulate;
    return true;
}
