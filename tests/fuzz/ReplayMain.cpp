// The regression run of a fuzz target without the fuzzing engine, so any
// compiler builds it: every file named on the command line, and every file
// inside a named folder, is fed once to LLVMFuzzerTestOneInput. A crash or
// sanitizer report fails the run; so does a folder without a file, which
// would otherwise pass on nothing. With "--expect FILE" (lines "<input name>
// accepted" or "<input name> refused") every input must have a line there
// and the reader must have decided as the line says: a seed that should be
// refused but loads, or one that should load but is refused, fails the run.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/fuzz/FuzzFiles.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

// Input name to expected outcome; false when the file cannot be read or has
// a line that is not "<name> accepted|refused".
bool readExpectations(const std::string& path, std::map<std::string, FuzzOutcome>& expected)
{
    std::ifstream in(path);
    if (!in) {
        std::fprintf(stderr, "%s: cannot open\n", path.c_str());
        return false;
    }
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream fields(line);
        std::string name, outcome;
        fields >> name >> outcome;
        if (outcome != "accepted" && outcome != "refused") {
            std::fprintf(stderr, "%s: not '<name> accepted|refused': %s\n", path.c_str(), line.c_str());
            return false;
        }
        expected[name] = outcome == "accepted" ? fuzzOutcomeAccepted : fuzzOutcomeRefused;
    }
    return true;
}

const char* outcomeName(FuzzOutcome outcome)
{
    return outcome == fuzzOutcomeAccepted ? "accepted" : outcome == fuzzOutcomeRefused ? "refused" : "no outcome";
}

bool replayFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "%s: cannot open\n", path.c_str());
        return false;
    }
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::printf("%s (%zu bytes)\n", path.c_str(), bytes.size());
    std::fflush(stdout);
    clearFuzzOutcome();
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s corpus-folder-or-file...\n", argv[0]);
        return 2;
    }
    int replayed = 0;
    int first = 1;
    bool checkOutcomes = false;
    std::map<std::string, FuzzOutcome> expected;
    if (argc > 3 && std::string(argv[1]) == "--expect") {
        if (!readExpectations(argv[2], expected))
            return 1;
        checkOutcomes = true;
        first = 3;
    }
    int wrong = 0;
    for (int a = first; a < argc; ++a) {
        const std::filesystem::path path(argv[a]);
        std::vector<std::filesystem::path> files;
        if (std::filesystem::is_directory(path)) {
            for (const auto& item : std::filesystem::directory_iterator(path))
                if (item.is_regular_file())
                    files.push_back(item.path());
        } else {
            files.push_back(path);
        }
        std::sort(files.begin(), files.end());
        for (const auto& file : files) {
            if (!replayFile(file))
                return 1;
            ++replayed;
            if (!checkOutcomes)
                continue;
            const auto found = expected.find(file.filename().string());
            if (found == expected.end()) {
                std::fprintf(stderr, "%s: no expected outcome; add a line to the expectations\n", file.c_str());
                ++wrong;
            } else if (lastFuzzOutcome() != found->second) {
                std::fprintf(stderr, "%s: %s, expected %s\n", file.c_str(), outcomeName(lastFuzzOutcome()),
                             outcomeName(found->second));
                ++wrong;
            }
        }
    }
    if (replayed == 0) {
        std::fprintf(stderr, "no input to replay\n");
        return 1;
    }
    std::printf("%d inputs replayed\n", replayed);
    return wrong == 0 ? 0 : 1;
}
