// Reading the viewer's command line into a plain description of the start:
// one table of options, read by base/CommandLineOptions.

#include "settings/CommandLine.h"

#include <cmath>
#include <cstdlib>

#include "base/CommandLineOptions.h"
#include "render/RenderMode.h"
#include "render/StandardViews.h"
#include "transfer/TransferFunctionPresets.h"

namespace {

// Matches exactly, case included. On any other word mode is left alone, so renderMode keeps the -1
// that means "not given".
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
    // One or two characters, all digits, leave atoi no sign, blank or overflow to deal with; "07"
    // reads as 7.
    if (text.empty() || text.size() > 2 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    // entry is written before its range is checked: "11" returns false but leaves 11 behind, so
    // only the return value tells whether entry can be used.
    entry = std::atoi(text.c_str());
    return entry >= 1 && entry <= 10;
}

bool parsePreset(const std::string& text, int& preset)
{
    const TransferFunctionPreset* found = findTransferFunctionPreset(text);
    if (found == nullptr)
        return false;
    // The distance from the start of the preset array is the index that CommandLine keeps, so
    // found has to point into that same array, not to a copy.
    preset = int(found - transferFunctionPresets().data());
    return true;
}

bool parsePictureSize(const std::string& text, int& size)
{
    // std::stoi throws on empty text, on a word and on overflow. At most four digits rule out all
    // three, so bad input ends in the option's error message instead of an exception.
    if (text.empty() || text.size() > 4 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    const int value = std::stoi(text);
    if (value < 16 || value > 4096)
        return false;
    // Reached only for 16 to 4096, so a refused size leaves the caller's value as it was.
    size = value;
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

// "LOW,HIGH" (two finite numbers, HIGH above LOW) or "auto".
bool parseWindow(const std::string& text, CommandLine& commandLine)
{
    if (text == "auto") {
        // Each form of the option clears the other's flag, so when --window is given twice the
        // last one wins and both flags are never set together.
        commandLine.windowDataRange = true;
        commandLine.windowGiven = false;
        return true;
    }
    // Splits at the first comma. In "1,2,3" the second part is "2,3", where strtod stops at the
    // comma, and the text is refused.
    const size_t comma = text.find(',');
    if (comma == std::string::npos)
        return false;
    const std::string parts[2] = {text.substr(0, comma), text.substr(comma + 1)};
    double values[2];
    for (int i = 0; i < 2; ++i) {
        char* end = nullptr;
        values[i] = std::strtod(parts[i].c_str(), &end);
        // An empty part needs its own test, since strtod then leaves end on the terminator as if
        // all had been read. The finite test refuses "inf", "nan" and numbers too large for a
        // double, such as 1e999.
        if (parts[i].empty() || end == nullptr || *end != '\0' || !std::isfinite(values[i]))
            return false;
    }
    // Equal bounds are refused too: they would leave a window of no width to map from.
    if (!(values[1] > values[0]))
        return false;
    // Nothing is stored until both numbers have passed, so a refused window keeps the earlier
    // setting. "-200,1500" gives low -200 and high 1500.
    commandLine.windowGiven = true;
    commandLine.windowDataRange = false;
    commandLine.windowLow = values[0];
    commandLine.windowHigh = values[1];
    return true;
}

// GLUT's own options, handed on to GLUT as they were written.
CommandOption glutOption(const char* name, int valueCount, CommandLine& commandLine)
{
    // The handler keeps the name pointer and a reference, not copies: name must be a string that
    // lives on, as the literals in viewerSyntax do, and commandLine must outlive the option.
    return {name, 0, valueCount, "", "", std::string("-") + name + " needs a value",
            [name, &commandLine](const std::vector<std::string>& values, std::string&) {
                commandLine.glutArguments.push_back(std::string("-") + name);
                commandLine.glutArguments.insert(commandLine.glutArguments.end(), values.begin(), values.end());
                return true;
            }};
}

// Every option of the viewer, in the order of the usage text. Each row says
// all there is to say about its option: adding an option is adding a row.
CommandLineSyntax viewerSyntax(CommandLine& commandLine)
{
    // The handlers in the table write straight into commandLine, so the returned syntax may be
    // used only while that object exists.
    CommandLineSyntax syntax;
    syntax.singleDashLongNames = true; // GLUT's options are spelt -display
    syntax.unknownOption = [](const std::string& option) { return "unknown option " + option; };
    syntax.options = {
        {"save-image", 0, 1, "[--save-image FILE]",
         "  --save-image FILE   ray-cast the shown data set, write the picture as PNG to FILE and exit\n",
         "--save-image needs a file name",
         [&commandLine](const std::vector<std::string>& values, std::string&) {
             commandLine.saveImagePath = values[0];
             // An empty name has to be refused, because an empty saveImagePath means an
             // interactive start.
             return !values[0].empty();
         }},
        {"mode", 0, 1, "[--mode accumulate|mip|average]",
         "  --mode MODE         volume mode: accumulate (default with --save-image), mip or average\n",
         "--mode needs one of accumulate, mip, average",
         [&commandLine](const std::vector<std::string>& values, std::string&) {
             return parseMode(values[0], commandLine.renderMode);
         }},
        {"settings", 0, 1, "[--settings N]",
         "  --settings N        apply settings entry N (1 to 10) of the shown data set at start-up\n",
         "--settings needs an entry number from 1 to 10",
         [&commandLine](const std::vector<std::string>& values, std::string&) {
             return parseEntry(values[0], commandLine.settingsEntry);
         }},
        {"live", 0, 0, "[--live]",
         "  --live              start with \"Live\" on: the volume modes cast every change at once\n", "",
         [&commandLine](const std::vector<std::string>&, std::string&) {
             commandLine.live = true;
             return true;
         }},
        {"window", 0, 1, "[--window LOW,HIGH|auto]",
         "  --window LOW,HIGH   map the values LOW .. HIGH of scan files to 0 .. 4095 (e.g. -200,1500)\n"
         "  --window auto       map each scan's own minimum .. maximum (default: -1024,3071 for a CT)\n",
         "--window needs LOW,HIGH (two finite numbers, HIGH above LOW) or auto",
         [&commandLine](const std::vector<std::string>& values, std::string&) {
             return parseWindow(values[0], commandLine);
         }},
        {"preset", 0, 1, "[--preset NAME]",
         "  --preset NAME       transfer-function preset with its mode and options: " + transferFunctionPresetNames() +
             "\n",
         "--preset needs one of " + transferFunctionPresetNames(),
         [&commandLine](const std::vector<std::string>& values, std::string&) {
             return parsePreset(values[0], commandLine.preset);
         }},
        {"view", 0, 1, "[--view NAME]",
         "  --view NAME         camera view: anterior, posterior, left, right, superior or inferior\n",
         "--view needs one of anterior, posterior, left, right, superior, inferior",
         [&commandLine](const std::vector<std::string>& values, std::string&) {
             return parseView(values[0], commandLine.view);
         }},
        threadsOption(commandLine.threads),
        {"size", 0, 1, "[--size N]",
         "  --size N            cast the saved picture at N x N pixels, 16 to 4096 (default: the window's 768)\n",
         "--size needs a number of pixels from 16 to 4096",
         [&commandLine](const std::vector<std::string>& values, std::string&) {
             return parsePictureSize(values[0], commandLine.imageSize);
         }},
        {"cache-mb", 0, 1, "[--cache-mb N]",
         "  --cache-mb N        megabytes for the values and gradients made from the samples\n"
         "                      (default: half the memory available at start-up)\n",
         "--cache-mb needs a whole number of megabytes from 1 to 16777216",
         [&commandLine](const std::vector<std::string>& values, std::string&) {
             const std::string& text = values[0];
             // Eight digits are just enough for the largest value, 16777216, and far too few to
             // overflow std::stoll; 99999999 gets through here and fails the range test.
             if (text.empty() || text.size() > 8 || text.find_first_not_of("0123456789") != std::string::npos)
                 return false;
             const long long megabytes = std::stoll(text);
             if (megabytes < 1 || megabytes > 16777216)
                 return false;
             commandLine.cacheMegabytes = megabytes;
             return true;
         }},
        flagOption("help", 'h', "  --help              show this text\n", commandLine.help),
    };
    for (const char* name : {"display", "geometry"})
        syntax.options.push_back(glutOption(name, 1, commandLine));
    for (const char* name : {"iconic", "direct", "indirect", "gldebug", "sync"})
        syntax.options.push_back(glutOption(name, 0, commandLine));
    return syntax;
}

} // namespace

std::string usageText(const std::string& program)
{
    // The table's handlers need an object to bind to, but none of them runs here; only the option
    // texts are used.
    CommandLine unused;
    const CommandLineSyntax syntax = viewerSyntax(unused);
    // The synopsis wraps before 80 columns, continued under the first option.
    std::string head = "usage: " + program;
    const std::string indent(head.size(), ' ');
    std::string usage, line = head;
    std::string parts = optionSynopsis(syntax) + " [FILE ...]";
    size_t start = 0;
    while (start < parts.size()) {
        // Cuts only before an opening bracket, so an option and its value, as in "[--size N]",
        // stay on one line. Searching from start + 1 steps over the bracket that opens the current
        // part.
        size_t next = parts.find(" [", start + 1);
        const std::string part = parts.substr(start, next == std::string::npos ? std::string::npos : next - start);
        // At 70 characters a part of 12 would make 82, so the line is flushed first. A line
        // holding only the head or the indent is never flushed, so an overlong part goes out whole
        // without a blank line before it.
        if (line.size() + part.size() > 79 && line != head && line != indent) {
            usage += line + "\n";
            line = indent;
        }
        line += part;
        start = next == std::string::npos ? parts.size() : next;
    }
    // The loop flushes a line only when another part follows, so the last one is still pending
    // here.
    usage += line + "\n";
    return usage +
           "  FILE ...            data sets to add to the \"Volume File\" list; the first one is shown\n" +
           optionUsageLines(syntax);
}

bool parseCommandLine(int argc, const char* const* argv, CommandLine& commandLine, std::string& error)
{
    // Starting from the defaults keeps files and GLUT arguments of an earlier call from piling up.
    commandLine = CommandLine();
    // The program name goes in before parsing, because the GLUT handlers append behind it and it
    // must stay first.
    commandLine.glutArguments.push_back(argc > 0 ? argv[0] : "lumora");
    if (!parseOptions(viewerSyntax(commandLine), argc, argv, commandLine.files, error))
        return false;
    // A preset brings its own mode.
    if (!commandLine.saveImagePath.empty() && commandLine.renderMode < 0 && commandLine.preset < 0)
        commandLine.renderMode = renderModeAccumulate;
    // The default mode is settled only after every option has been read, so the order of
    // --save-image, --mode and --preset does not matter. Without --save-image a missing mode stays
    // -1.
    return true;
}
