/*
 * Drives getopt from a table of options and hands each option's values to its apply function.
 * parseOptions builds getopt's short and long tables from the rows, then maps every returned code
 * back to its row by position. Operands are collected as they are met, and the first problem stops
 * the parse with earlier options already applied. The scan position lives in getopt's global
 * optind, which parseOptions also moves itself for second values. takeThreadsArgument is a
 * separate path without getopt that edits argv in place and shares only parseThreadCount with the
 * table.
 */
#include "base/CommandLineOptions.h"

#include "base/ThreadPool.h"

#include <cstring>
#include <memory>
#include <utility>

#include <getopt.h>

namespace {

// getopt keeps its state in globals; one parse at a time, started afresh.
struct ArgumentCopy {
    std::vector<std::unique_ptr<char[]>> storage;
    std::vector<char*> pointers;

    // getopt takes pointers to non-const char, so it gets its own copy of the arguments. The
    // pointers stay valid when storage grows, because only the unique_ptrs move and not the blocks
    // they own. The closing null mirrors the end of a real argv.
    ArgumentCopy(int argc, const char* const* argv)
    {
        for (int i = 0; i < argc; ++i) {
            const size_t length = std::strlen(argv[i]);
            storage.emplace_back(new char[length + 1]);
            std::memcpy(storage.back().get(), argv[i], length + 1);
            pointers.push_back(storage.back().get());
        }
        pointers.push_back(nullptr);
    }
};

// getopt's codes for long options without a short name start past any char.
const int firstLongCode = 256;

} // namespace

bool parseOptions(const CommandLineSyntax& syntax, int argc, const char* const* argv,
                      std::vector<std::string>& operands, std::string& error)
{
    operands.clear();
    const std::vector<CommandOption>& options = syntax.options;
    // '-': operands come back in order as code 1; ':': a missing value is
    // reported as ':' instead of a message of getopt's own.
    std::string shortOptions = "-:";
    std::vector<struct option> longOptions;
    std::vector<int> codes;
    for (size_t i = 0; i < options.size(); ++i) {
        const CommandOption& option = options[i];
        // The row at index 3 without a short name gets code 259, which cannot collide with a
        // letter or with the codes 1, ':' and '?'.
        const int code = option.shortName != 0 ? option.shortName : firstLongCode + int(i);
        codes.push_back(code);
        if (option.shortName != 0) {
            shortOptions += option.shortName;
            if (option.valueCount > 0)
                shortOptions += ':';
        }
        longOptions.push_back({option.name, option.valueCount > 0 ? required_argument : no_argument, nullptr, code});
    }
    longOptions.push_back({nullptr, 0, nullptr, 0});

    ArgumentCopy copy(argc, argv);
    char* const* arguments = copy.pointers.data();
    optind = 0; // glibc: start a new scan and forget the last one
    opterr = 0;
    for (;;) {
        // Taken before the call because getopt moves optind past the argument it reads, and
        // messages need the index of that argument.
        const int previous = optind > 0 ? optind : 1; // 0 only before the first call
        const int code = syntax.singleDashLongNames
                             ? getopt_long_only(argc, arguments, shortOptions.c_str(), longOptions.data(), nullptr)
                             : getopt_long(argc, arguments, shortOptions.c_str(), longOptions.data(), nullptr);
        if (code == -1)
            break;
        if (code == 1) {
            operands.push_back(optarg);
            continue;
        }
        // The argument as written, for messages ("--bogus", "-x").
        const std::string written = previous < argc ? argv[previous] : "";
        size_t index = 0;
        // For ':' and '?' the returned code only tells the kind of failure; optopt holds the code
        // of the option concerned, and matches no row when a long name is unknown.
        const int wanted = code == ':' || code == '?' ? optopt : code;
        while (index < codes.size() && codes[index] != wanted)
            ++index;
        if (code == '?' || index == codes.size()) {
            // "--bogus=3" is reported as "--bogus".
            const std::string name = written.rfind("--", 0) == 0 ? written.substr(0, written.find('=')) : written;
            error = syntax.unknownOption ? syntax.unknownOption(name) : "unknown option " + name;
            return false;
        }
        const CommandOption& option = options[index];
        if (code == ':') {
            error = option.missingValue;
            return false;
        }
        std::vector<std::string> values;
        if (option.valueCount > 0)
            values.push_back(optarg);
        // values[0] exists only when the option takes a value, so a row with valueCount 0 must
        // leave loneValue null.
        const bool standsAlone = option.loneValue != nullptr && values[0] == option.loneValue;
        // getopt delivers one value per option, so further ones are taken straight from argv, and
        // a negative number such as "-5" is not mistaken for an option. Advancing optind makes
        // getopt skip them. Indexing argv matches getopt's copy because the leading '-' mode never
        // reorders arguments.
        for (int extra = 1; extra < option.valueCount && !standsAlone; ++extra) {
            if (optind >= argc) {
                error = option.missingValue;
                return false;
            }
            values.push_back(argv[optind++]);
        }
        // Preset so that an apply that merely returns false still yields a message; cleared again
        // after success.
        error = option.missingValue;
        if (!option.apply(values, error))
            return false;
        error.clear();
    }
    // Everything after "--".
    for (int i = optind; i < argc; ++i)
        operands.push_back(argv[i]);
    return true;
}

// An empty synopsis keeps an option out of the usage line without leaving a stray space; the
// pointer itself must not be null.
std::string optionSynopsis(const CommandLineSyntax& syntax)
{
    std::string synopsis;
    for (const CommandOption& option : syntax.options)
        if (option.synopsis[0] != '\0')
            synopsis += std::string(" ") + option.synopsis;
    return synopsis;
}

std::string optionUsageLines(const CommandLineSyntax& syntax)
{
    std::string lines;
    for (const CommandOption& option : syntax.options)
        lines += option.usage;
    return lines;
}

// The returned option holds a reference to flag, so flag must outlive every parse that uses it.
CommandOption flagOption(const char* name, char shortName, std::string usage, bool& flag)
{
    return {name, shortName, 0, "", std::move(usage), "", [&flag](const std::vector<std::string>&, std::string&) {
                flag = true;
                return true;
            }};
}

bool parseThreadCount(const std::string& text, int& threads)
{
    // At most three digits reach stoi, so it cannot throw. Signs and spaces are refused, "007"
    // gives 7, and "0" and "257" fail the range test below. threads is left unchanged on failure.
    if (text.empty() || text.size() > 3 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    const int count = std::stoi(text);
    if (count < 1 || count > 256)
        return false;
    threads = count;
    return true;
}

CommandOption threadsOption(int& threads)
{
    return {"threads", 0, 1, "[--threads N]",
            "  --threads N         worker threads, 1 to 256 (1: no worker threads; default: every core\n"
            "                      this process may run on)\n",
            "--threads needs a number from 1 to 256",
            [&threads](const std::vector<std::string>& values, std::string&) {
                return parseThreadCount(values[0], threads);
            }};
}

bool takeThreadsArgument(int& argc, char** argv, std::string& error)
{
    // kept is the next slot to fill and never passes i, so arguments shift down in place. "prog
    // --threads 4 in.raw" becomes "prog in.raw" with argc 2.
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        std::string value;
        if (argument == "--threads") {
            if (i + 1 >= argc) {
                error = "--threads needs a number from 1 to 256";
                return false;
            }
            value = argv[++i];
        } else if (argument.rfind("--threads=", 0) == 0) {
            value = argument.substr(10);
        } else {
            argv[kept++] = argv[i];
            continue;
        }
        int threads = 0;
        if (!parseThreadCount(value, threads)) {
            error = "--threads needs a number from 1 to 256, not \"" + value + "\"";
            return false;
        }
        // Applied at once, so with several --threads arguments the last one counts.
        setThreadCount(threads);
    }
    argc = kept;
    argv[argc] = nullptr;
    return true;
}
