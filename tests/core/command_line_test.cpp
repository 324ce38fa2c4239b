// The viewer's command line, read without a display: files and options in
// any order, GLUT's own options handed on, refusals, and the usage text.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/CommandLineOptions.h"
#include "render/RenderMode.h"
#include "settings/CommandLine.h"

// Each row is parsed on its own and compared field by field; the blocks after the table check
// single options whose values the rows don't compare. An ASSERT that fails ends the whole test, so
// the later blocks then don't run.
TEST(ViewerCommandLine, FilesOptionsAndErrors)
{
    // One command line without its program name, and what parsing it must leave behind. A mode,
    // preset or view of -1 and an entry of 0 mean the option was not given. Preset and view
    // default to -1, so only rows that set them need to spell them out.
    struct Case {
        std::vector<const char*> args;
        bool accepted;
        std::vector<std::string> files;
        std::string saveImage;
        int mode;
        int entry;
        int preset = -1;
        int view = -1;
    };
    // The mode column depends on other options. --save-image alone gives accumulate, an explicit
    // --mode wins, and --save-image with --preset leaves -1 because the preset brings its mode.
    // Preset and view numbers are positions counted from 0 in the order the usage text lists the
    // names: "LEFT" is 2 after anterior and posterior, and "mip GREY ramp" is 3. Reordering either
    // list breaks these rows.
    const Case cases[] = {
        {{}, true, {}, "", -1, 0},
        {{"a.nii.gz", "dicom/"}, true, {"a.nii.gz", "dicom/"}, "", -1, 0},
        {{"--save-image", "o.png", "x.dat"}, true, {"x.dat"}, "o.png", renderModeAccumulate, 0},
        {{"--mode", "mip", "--save-image", "o.png"}, true, {}, "o.png", renderModeMip, 0},
        {{"--mode", "average"}, true, {}, "", renderModeAverage, 0},
        {{"--settings", "10", "x.dat"}, true, {"x.dat"}, "", -1, 10},
        {{"--", "--odd-name.dat"}, true, {"--odd-name.dat"}, "", -1, 0},
        {{"--mode", "slice"}, false, {}, "", -1, 0},
        {{"--mode"}, false, {}, "", -1, 0},
        {{"--save-image"}, false, {}, "", -1, 0},
        {{"--settings", "0"}, false, {}, "", -1, 0},
        {{"--settings", "11"}, false, {}, "", -1, 0},
        {{"--settings", "2x"}, false, {}, "", -1, 0},
        {{"--bogus"}, false, {}, "", -1, 0},
        {{"-display"}, false, {}, "", -1, 0},
        {{"--save-image", ""}, false, {}, "", -1, 0},
        {{"--save-image=o.png", "b.dat", "--mode", "mip", "a.dat"}, true, {"b.dat", "a.dat"}, "o.png", renderModeMip, 0},
        {{"-", "--", "--mode", "x"}, true, {"-", "--mode", "x"}, "", -1, 0},
        // A preset brings its own mode, also for --save-image; names ignore case.
        {{"--preset", "mip GREY ramp", "--save-image", "o.png"}, true, {}, "o.png", -1, 0, 3, -1},
        {{"--preset", "CT bone", "--mode", "average"}, true, {}, "", renderModeAverage, 0, 0, -1},
        {{"--view", "LEFT", "x.nii"}, true, {"x.nii"}, "", -1, 0, -1, 2},
        {{"--view", "inferior", "--save-image", "o.png"}, true, {}, "o.png", renderModeAccumulate, 0, -1, 5},
        {{"--preset", "bone"}, false, {}, "", -1, 0},
        {{"--preset"}, false, {}, "", -1, 0},
        {{"--view", "front"}, false, {}, "", -1, 0},
        {{"--view"}, false, {}, "", -1, 0},
        {{"--live", "x.dat"}, true, {"x.dat"}, "", -1, 0},
        {{"--threads", "2", "x.dat"}, true, {"x.dat"}, "", -1, 0},
        {{"--threads", "0"}, false, {}, "", -1, 0},
        {{"--threads", "300"}, false, {}, "", -1, 0},
        {{"--threads"}, false, {}, "", -1, 0},
        {{"--cache-mb", "512", "x.dat"}, true, {"x.dat"}, "", -1, 0},
        {{"--cache-mb", "0"}, false, {}, "", -1, 0},
        {{"--cache-mb", "16777217"}, false, {}, "", -1, 0},
        {{"--cache-mb", "-5"}, false, {}, "", -1, 0},
        {{"--cache-mb", "1.5"}, false, {}, "", -1, 0},
        {{"--cache-mb"}, false, {}, "", -1, 0},
    };
    for (const Case& c : cases) {
        // The parser takes the same arguments as main, so the program name has to come first;
        // without it the first real argument would stand in its place.
        std::vector<const char*> argv = {"lumora"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        // A new CommandLine for each row keeps one row's options from leaking into the next and
        // lets the comparisons below check the defaults too.
        CommandLine commandLine;
        std::string error;
        const bool accepted = parseCommandLine(int(argv.size()), argv.data(), commandLine, error);
        // The label is the first argument only, so several rows share one, such as "--mode". The
        // row without arguments needs its own text, since args[0] doesn't exist there.
        const std::string label = c.args.empty() ? "(none)" : c.args[0];
        ASSERT_EQ(accepted, c.accepted) << label << ": " << error;
        // For a refused row only the presence of a message counts; its other columns are
        // placeholders that are not compared. Exact wording is checked in MessagesAndUsage.
        if (!accepted) {
            EXPECT_FALSE(error.empty()) << label;
            continue;
        }
        // The rows with --live, --threads and --cache-mb show here only that the option is
        // accepted and that its value doesn't end up among the files.
        EXPECT_EQ(commandLine.files, c.files) << label;
        EXPECT_EQ(commandLine.saveImagePath, c.saveImage) << label;
        EXPECT_EQ(commandLine.renderMode, c.mode) << label;
        EXPECT_EQ(commandLine.settingsEntry, c.entry) << label;
        EXPECT_EQ(commandLine.preset, c.preset) << label;
        EXPECT_EQ(commandLine.view, c.view) << label;
    }
    // --threads gives the count; without it the viewer takes every available core.
    {
        std::vector<const char*> given = {"lumora", "--threads", "3"}, absent = {"lumora"};
        CommandLine withCount, withoutCount;
        std::string message;
        ASSERT_TRUE(parseCommandLine(int(given.size()), given.data(), withCount, message));
        ASSERT_TRUE(parseCommandLine(int(absent.size()), absent.data(), withoutCount, message));
        EXPECT_EQ(withCount.threads, 3);
        // 0 can't be confused with a count the user gave, because the table above has --threads 0
        // refused.
        EXPECT_EQ(withoutCount.threads, 0);
    }
    // --size gives the saved picture's side, its bounds included.
    for (const char* side : {"16", "2048", "4096"}) {
        // Five elements, matching the count of 5 passed to the parser below; both have to change
        // together.
        const char* argv[] = {"lumora", "--size", side, "--save-image", "x.png"};
        CommandLine commandLine;
        std::string error;
        ASSERT_TRUE(parseCommandLine(5, argv, commandLine, error)) << side << error;
        EXPECT_EQ(commandLine.imageSize, std::stoi(side));
    }
    // --cache-mb gives the megabytes; without it the cache keeps its default.
    {
        // The value is joined with "=" here, while the table gives it as a separate argument, so
        // both spellings are covered.
        std::vector<const char*> given = {"lumora", "--cache-mb=96"}, absent = {"lumora"};
        CommandLine withSize, withoutSize;
        std::string message;
        ASSERT_TRUE(parseCommandLine(int(given.size()), given.data(), withSize, message)) << message;
        ASSERT_TRUE(parseCommandLine(int(absent.size()), absent.data(), withoutSize, message));
        EXPECT_EQ(withSize.cacheMegabytes, 96);
        // As with the threads, 0 stands for "not given", and an explicit --cache-mb 0 is refused
        // in the table.
        EXPECT_EQ(withoutSize.cacheMegabytes, 0);
    }
    // An unknown preset's message lists the names.
    {
        std::vector<const char*> wrong = {"lumora", "--preset", "x"};
        CommandLine refused;
        std::string message;
        ASSERT_FALSE(parseCommandLine(int(wrong.size()), wrong.data(), refused, message));
        // The search includes the quotation marks, so the message must list each name in quotes.
        // Only two of the four presets are looked for, and the rest of the wording is left free.
        EXPECT_NE(message.find("\"CT skin and bone\""), std::string::npos) << message;
        EXPECT_NE(message.find("\"MIP grey ramp\""), std::string::npos) << message;
    }

    // GLUT's own options go to GLUT and nowhere else.
    std::vector<const char*> argv = {"lumora", "-display", ":3", "-iconic", "scan.nii"};
    CommandLine commandLine;
    std::string error;
    ASSERT_TRUE(parseCommandLine(int(argv.size()), argv.data(), commandLine, error));
    // The list handed to GLUT starts with the program name, like an argv. "-display" takes ":3"
    // along as its value, while "-iconic" takes none, so "scan.nii" after it remains a file.
    EXPECT_EQ(commandLine.glutArguments, (std::vector<std::string>{"lumora", "-display", ":3", "-iconic"}));
    EXPECT_EQ(commandLine.files, (std::vector<std::string>{"scan.nii"}));
}

// Compares messages and the usage text character by character, so any change of wording in the
// parser has to be made here as well.
TEST(ViewerCommandLine, MessagesAndUsage)
{
    struct Case {
        std::vector<const char*> args;
        std::string error;
    };
    // The rows sit just outside the accepted ranges: 15 and 4097 for --size, whose bounds 16 and
    // 4096 are accepted in the test above. "2k" shows that a number followed by other characters
    // is refused, not read as 2.
    const Case cases[] = {
        {{"--bogus"}, "unknown option --bogus"},
        {{"--mode", "slice"}, "--mode needs one of accumulate, mip, average"},
        {{"--mode"}, "--mode needs one of accumulate, mip, average"},
        {{"--save-image"}, "--save-image needs a file name"},
        {{"--settings", "11"}, "--settings needs an entry number from 1 to 10"},
        {{"-geometry"}, "-geometry needs a value"},
        {{"--threads", "x"}, "--threads needs a number from 1 to 256"},
        {{"--size", "15"}, "--size needs a number of pixels from 16 to 4096"},
        {{"--size", "4097"}, "--size needs a number of pixels from 16 to 4096"},
        {{"--size", "2k"}, "--size needs a number of pixels from 16 to 4096"},
    };
    for (const Case& c : cases) {
        std::vector<const char*> argv = {"lumora"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        CommandLine commandLine;
        std::string error;
        // EXPECT rather than ASSERT, so one wrong message doesn't hide the rows after it.
        EXPECT_FALSE(parseCommandLine(int(argv.size()), argv.data(), commandLine, error)) << c.args[0];
        EXPECT_EQ(error, c.error);
    }
    for (const char* help : {"--help", "-h"}) {
        const char* argv[] = {"lumora", help};
        CommandLine commandLine;
        std::string error;
        // Asking for help counts as a successful parse, so a caller has to look at the help flag
        // and can't rely on the return value alone.
        ASSERT_TRUE(parseCommandLine(2, argv, commandLine, error)) << help;
        EXPECT_TRUE(commandLine.help) << help;
    }
    // Adjacent literals join into one string. The --preset entry is split in the middle of "CT
    // skin and bone" only to keep the source line short; there is no line break in the output at
    // that point.
    EXPECT_EQ(usageText("lumora"),
              "usage: lumora [--save-image FILE] [--mode accumulate|mip|average]\n"
              "              [--settings N] [--live] [--window LOW,HIGH|auto] [--preset NAME]\n"
              "              [--view NAME] [--threads N] [--size N] [--cache-mb N] [FILE ...]\n"
              "  FILE ...            data sets to add to the \"Volume File\" list; the first one is shown\n"
              "  --save-image FILE   ray-cast the shown data set, write the picture as PNG to FILE and exit\n"
              "  --mode MODE         volume mode: accumulate (default with --save-image), mip or average\n"
              "  --settings N        apply settings entry N (1 to 10) of the shown data set at start-up\n"
              "  --live              start with \"Live\" on: the volume modes cast every change at once\n"
              "  --window LOW,HIGH   map the values LOW .. HIGH of scan files to 0 .. 4095 (e.g. -200,1500)\n"
              "  --window auto       map each scan's own minimum .. maximum (default: -1024,3071 for a CT)\n"
              "  --preset NAME       transfer-function preset with its mode and options: \"CT bone\", \"CT skin and "
              "bone\", \"MRI head\", \"MIP grey ramp\"\n"
              "  --view NAME         camera view: anterior, posterior, left, right, superior or inferior\n"
              "  --threads N         worker threads, 1 to 256 (1: no worker threads; default: every core\n"
              "                      this process may run on)\n"
              "  --size N            cast the saved picture at N x N pixels, 16 to 4096 (default: the window's 768)\n"
              "  --cache-mb N        megabytes for the values and gradients made from the samples\n"
              "                      (default: half the memory available at start-up)\n"
              "  --help              show this text\n");
}

// The table reader itself: a two-value option (with a lone first value),
// options between operands in their order, "--name=value", a short name, and each refusal's message.
TEST(CommandLineOptions, TableOfOptions)
{
    // Log of handler calls, shared by the three options below, so their order across options can
    // be checked as well as their values.
    std::vector<std::string> calls;
    // Builds a handler that logs its option's name and values, e.g. "window -5 7". The inner
    // lambda copies the name pointer, since the parameter is gone once record returns, but refers
    // to calls, which has to outlive the syntax table.
    auto record = [&calls](const char* name) {
        return [&calls, name](const std::vector<std::string>& values, std::string& error) {
            std::string call = name;
            for (const std::string& value : values)
                call += " " + value;
            // Logged before the value is judged, so a refused call still shows up, as "name bad"
            // does in the table.
            calls.push_back(call);
            // A handler can refuse in two ways. For "bad" it sets its own message, which the
            // parser must keep. For "worse" it returns false and leaves the error alone, and the
            // parser then fills in the option's own message, "--name needs a name".
            if (!values.empty() && values[0] == "bad") {
                error = std::string(name) + " refuses bad";
                return false;
            }
            return values.empty() || values[0] != "worse";
        };
    };
    CommandLineSyntax syntax;
    syntax.unknownOption = [](const std::string& option) { return "what is " + option + "?"; };
    // The number in each row is how many values the option takes: 2, 0 and 1. The "auto" at the
    // end of the window row is the first value that stands alone, so the parser doesn't ask for a
    // second one after it.
    syntax.options = {
        {"window", 0, 2, "", "", "--window needs LOW HIGH", record("window"), "auto"},
        {"force", 'f', 0, "", "", "", record("force")},
        {"name", 0, 1, "", "", "--name needs a name", record("name")},
    };
    struct Case {
        std::vector<const char*> args;
        bool accepted;
        std::vector<std::string> operands;
        std::vector<std::string> calls;
        std::string error;
    };
    // In the first row "-5" is taken as a value of --window although it starts with a dash,
    // because two values are still due. "autox" is not the lone value, so it swallows "in" and no
    // operand is left. With "=value" attached, an unknown option is reported without the value,
    // and so is --force, which takes none.
    const Case cases[] = {
        {{"in", "--window", "-5", "7", "out", "-f", "--name=x"}, true, {"in", "out"},
         {"window -5 7", "force", "name x"}, ""},
        {{"--window", "1"}, false, {}, {}, "--window needs LOW HIGH"},
        // A lone first value takes no second one; any other first value does.
        {{"--window", "auto", "in"}, true, {"in"}, {"window auto"}, ""},
        {{"--window", "autox", "in"}, true, {}, {"window autox in"}, ""},
        {{"--name"}, false, {}, {}, "--name needs a name"},
        {{"--name", "bad"}, false, {}, {"name bad"}, "name refuses bad"},
        {{"--name", "worse"}, false, {}, {"name worse"}, "--name needs a name"},
        {{"a", "--nope=3"}, false, {"a"}, {}, "what is --nope?"},
        {{"-x"}, false, {}, {}, "what is -x?"},
        {{"--force=yes"}, false, {}, {}, "what is --force?"},
    };
    for (const Case& c : cases) {
        std::vector<const char*> argv = {"program"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        // The handlers append to this one log, so without clearing it each row would also see the
        // calls of the rows before it.
        calls.clear();
        std::vector<std::string> operands;
        std::string error;
        EXPECT_EQ(parseOptions(syntax, int(argv.size()), argv.data(), operands, error), c.accepted) << c.args[0];
        // Operands and calls are compared for refused rows too: what was read before the error
        // stays, so "a" is still there after "--nope=3" is refused.
        EXPECT_EQ(operands, c.operands) << c.args[0];
        EXPECT_EQ(calls, c.calls) << c.args[0];
        EXPECT_EQ(error, c.error) << c.args[0];
    }
}
