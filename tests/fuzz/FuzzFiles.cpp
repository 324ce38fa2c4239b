/*
 * Keeps one function-local FuzzFolder, which the first path request creates and normal exit
 * destroys. Writing goes through fuzzFilePath, which records the path for that cleanup. An abort
 * skips the destructor, so the failing input stays on disk until a later run sweeps it away.
 * Separately, a single static outcome carries a target's verdict to its caller and stays until it
 * is overwritten or cleared.
 */
#include "tests/fuzz/FuzzFiles.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <stdexcept>
#include <vector>

#include <dirent.h>
#include <signal.h>
#include <unistd.h>

namespace {

std::string temporaryBase()
{
    const char* base = std::getenv("TMPDIR");
    return base != nullptr && *base != '\0' ? base : "/tmp";
}

const char folderPrefix[] = "lumora-fuzz-";

// A process that crashes (what a fuzzer is for) leaves its folder behind. The
// folder's name carries the process id, so the next run removes the folders
// of processes that no longer exist, and nothing else.
void removeFoldersOfEndedProcesses()
{
    const std::string base = temporaryBase();
    DIR* dir = ::opendir(base.c_str());
    if (dir == nullptr)
        return;
    std::vector<std::string> stale;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.compare(0, sizeof folderPrefix - 1, folderPrefix) != 0)
            continue;
        char* end = nullptr;
        const long pid = std::strtol(name.c_str() + sizeof folderPrefix - 1, &end, 10);
        // lumora-fuzz-123-abcdef gives 123 with end at the dash. Zero and negative numbers are
        // refused because kill would take them as process groups.
        const bool named = pid > 0 && end != nullptr && *end == '-';
        // Signal 0 sends nothing and only probes. EPERM means the process exists under another
        // user, so only ESRCH marks a folder as stale.
        if (named && ::kill(pid_t(pid), 0) != 0 && errno == ESRCH)
            stale.push_back(base + "/" + name);
    }
    ::closedir(dir);
    for (const std::string& folder : stale) {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
}

struct FuzzFolder {
    std::string path;
    // A set, so a name written again for the next input is still unlinked once.
    std::set<std::string> files;

    FuzzFolder()
    {
        removeFoldersOfEndedProcesses();
        std::string pattern = temporaryBase() + "/" + folderPrefix + std::to_string(::getpid()) + "-XXXXXX";
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        if (::mkdtemp(name.data()) == nullptr) {
            std::perror("lumora fuzz: cannot make a temporary folder");
            std::abort();
        }
        path = name.data();
    }
    ~FuzzFolder()
    {
        for (const std::string& file : files)
            ::unlink(file.c_str());
        ::rmdir(path.c_str());
    }
};

FuzzFolder& folder()
{
    static FuzzFolder instance;
    return instance;
}

} // namespace

std::string fuzzFilePath(const std::string& name)
{
    std::string path = folder().path + "/" + name;
    folder().files.insert(path);
    return path;
}

std::string writeFuzzFile(const std::string& name, const uint8_t* data, size_t size)
{
    const std::string path = fuzzFilePath(name);
    std::FILE* file = std::fopen(path.c_str(), "wb");
    // The size test keeps an empty input, whose data may be null, away from fwrite. The result of
    // fclose counts too, since buffered bytes may fail only when flushed.
    if (file == nullptr || (size > 0 && std::fwrite(data, 1, size, file) != size) || std::fclose(file) != 0) {
        std::perror(path.c_str());
        std::abort();
    }
    return path;
}

uint8_t FuzzInput::takeByte()
{
    if (size == 0)
        return 0;
    const uint8_t value = *data;
    ++data;
    --size;
    return value;
}

uint16_t FuzzInput::takeUInt16()
{
    // Taken in its own statement because the operands of | have no fixed order: bytes 0x34, 0x12
    // must give 0x1234.
    const uint8_t low = takeByte();
    return uint16_t(low | (takeByte() << 8));
}

static FuzzOutcome outcome = fuzzOutcomeNone;

void noteFuzzOutcome(bool accepted)
{
    outcome = accepted ? fuzzOutcomeAccepted : fuzzOutcomeRefused;
}

FuzzOutcome lastFuzzOutcome()
{
    return outcome;
}

void clearFuzzOutcome()
{
    outcome = fuzzOutcomeNone;
}
