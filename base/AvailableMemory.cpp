#include "base/AvailableMemory.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

namespace {

uint64_t overrideBytes = 0;

// The number after key in a "key: number kB" file such as /proc/meminfo, in
// bytes; false when the key is not there.
bool readMeminfoBytes(const char* key, uint64_t& bytes)
{
    FILE* file = std::fopen("/proc/meminfo", "r");
    if (!file)
        return false;
    char line[256];
    bool found = false;
    const size_t keyLength = std::strlen(key);
    while (std::fgets(line, sizeof line, file)) {
        unsigned long long kilobytes = 0;
        if (std::strncmp(line, key, keyLength) == 0 && line[keyLength] == ':' &&
            std::sscanf(line + keyLength + 1, "%llu", &kilobytes) == 1) {
            bytes = uint64_t(kilobytes) * 1024u;
            found = true;
            break;
        }
    }
    std::fclose(file);
    return found;
}

// A file holding one number ("max" or anything else reads as no number).
bool readNumberFile(const char* path, uint64_t& value)
{
    FILE* file = std::fopen(path, "r");
    if (!file)
        return false;
    unsigned long long number = 0;
    bool ok = std::fscanf(file, "%llu", &number) == 1;
    std::fclose(file);
    value = uint64_t(number);
    return ok;
}

// The number after key in a file of "key number" lines (a cgroup's
// memory.stat).
bool readStatNumber(const char* path, const char* key, uint64_t& value)
{
    FILE* file = std::fopen(path, "r");
    if (!file)
        return false;
    char name[64];
    unsigned long long number = 0;
    bool found = false;
    while (!found && std::fscanf(file, "%63s %llu", name, &number) == 2)
        found = std::strcmp(name, key) == 0;
    std::fclose(file);
    value = uint64_t(number);
    return found;
}

// What the memory limit of this process's cgroup still allows, when it runs
// in a container with its own cgroup namespace (version 2 or 1 layout). The
// limit less the memory the group's programs hold themselves: the group's
// file cache counts towards its usage but is given back on demand.
bool cgroupAllowance(uint64_t& allowance)
{
    uint64_t limit = 0;
    uint64_t held = 0;
    const bool version2 = readNumberFile("/sys/fs/cgroup/memory.max", limit) &&
                          readStatNumber("/sys/fs/cgroup/memory.stat", "anon", held);
    if (!version2 && !(readNumberFile("/sys/fs/cgroup/memory/memory.limit_in_bytes", limit) &&
                       readStatNumber("/sys/fs/cgroup/memory/memory.stat", "total_rss", held)))
        return false;
    allowance = limit > held ? limit - held : 0;
    return true;
}

} // namespace

uint64_t availableMemoryBytes()
{
    if (overrideBytes != 0)
        return overrideBytes;
    // For tests and measurements of the program as a whole: a forced figure
    // in MB.
    static const uint64_t forcedBytes = [] {
        const char* text = std::getenv("LUMORA_TEST_AVAILABLE_MB");
        return text ? uint64_t(std::strtoull(text, nullptr, 10)) << 20 : uint64_t(0);
    }();
    if (forcedBytes != 0)
        return forcedBytes;
    uint64_t available = UINT64_MAX;
    uint64_t bytes = 0;
    if (readMeminfoBytes("MemAvailable", bytes)) {
        available = bytes;
    } else {
        const long pages = ::sysconf(_SC_AVPHYS_PAGES);
        const long pageSize = ::sysconf(_SC_PAGESIZE);
        if (pages > 0 && pageSize > 0)
            available = uint64_t(pages) * uint64_t(pageSize);
    }
    // Inside a container the group's limit ends the process long before the
    // machine runs out.
    uint64_t allowance = 0;
    if (cgroupAllowance(allowance))
        available = std::min(available, allowance);
    return available;
}

void setAvailableMemoryOverride(uint64_t bytes)
{
    overrideBytes = bytes;
}

bool fitsInMemoryBudget(uint64_t bytes, uint64_t& available)
{
    available = availableMemoryBytes();
    const uint64_t withSpare = bytes + bytes / 8;
    return withSpare >= bytes && withSpare <= available;
}
