#pragma once
// Reading a program's command line with getopt_long from a table of options,
// the one way every program here (the viewer and the tools) reads its
// arguments. A program lists its options once, each with its name,
// the number of values it takes, its lines of the usage text and what it
// does with its values; adding an option is adding one row. GL-free; only
// the C++ standard library and POSIX getopt.
//
// Options and operands may come in any order and keep it; "--" ends the
// options (everything after it is an operand, "-" alone always is one);
// "--name=value" works as well as "--name value".

#include <functional>
#include <string>
#include <vector>

struct CommandOption {
    // Long name without "--" ("save-image"), and a one-letter short name or 0.
    const char* name;
    char shortName;
    // Values it takes: 0, 1, or 2 (the value and the argument after it,
    // as in "--window LOW HIGH").
    int valueCount;
    // Its part of the usage line ("[--mode MODE]", "" for none) and its
    // lines of the usage text, each ending in a newline ("" for none).
    const char* synopsis;
    std::string usage;
    // The message when the values are missing (and the usual one when they
    // are wrong).
    std::string missingValue;
    // Takes the values; false when they are not understood, with error set
    // (it holds missingValue on entry, so most options leave it).
    std::function<bool(const std::vector<std::string>& values, std::string& error)> apply;
    // A first value that takes no second one ("--window auto" beside
    // "--window LOW HIGH"), or null.
    const char* loneValue = nullptr;
};

struct CommandLineSyntax {
    std::vector<CommandOption> options;
    // Also take "-name" for a long option (the X toolkit's own options such
    // as -display are spelt so).
    bool singleDashLongNames = false;
    // Formats the error for an option that is not in the table (given as
    // written, e.g. "--bogus").
    std::function<std::string(const std::string& option)> unknownOption;
};

// An option without values that sets flag (--help, --force); usage is its
// lines of the usage text.
CommandOption flagOption(const char* name, char shortName, std::string usage, bool& flag);

// "--threads N": the worker threads of the program's loops, 1 to 256 (1 runs
// every loop plain on the calling thread); without it every core the
// process may run on. threads is 0 until the option is given.
CommandOption threadsOption(int& threads);
bool parseThreadCount(const std::string& text, int& threads);
// For programs that read their arguments by hand (the benchmarks): takes
// "--threads N" or "--threads=N" out of argv, sets the thread pool's count
// and leaves the rest in order. False with error set for a bad count.
bool takeThreadsArgument(int& argc, char** argv, std::string& error);

// Reads argv[1..argc-1]. Each option's apply is called in order; operands go
// to operands in order. False with error set at the first problem.
bool parseOptions(const CommandLineSyntax& syntax, int argc, const char* const* argv,
                      std::vector<std::string>& operands, std::string& error);

// The options' parts of the usage line, in table order, each after a space.
std::string optionSynopsis(const CommandLineSyntax& syntax);
// The options' usage lines, in table order.
std::string optionUsageLines(const CommandLineSyntax& syntax);
