/*
 * Works out where derived files go, creates that folder, and names one cache file per source. An
 * empty result from cacheFolder means no usable folder, and makeCacheFolder turns it into an error
 * message. sourceIdentityOf fills the identity whose resolved path cacheFilePath then hashes, so
 * the identity has to be read first. cacheFilePath only builds a string and touches no file.
 */
#include "base/CacheFolder.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <sys/stat.h>

std::string cacheFolder()
{
    const char* xdg = std::getenv("XDG_CACHE_HOME");
    if (xdg && xdg[0] == '/')
        return std::string(xdg) + "/lumora";
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/')
        return std::string(home) + "/.cache/lumora";
    return std::string();
}

bool makeCacheFolder(const std::string& folder, std::string& error)
{
    if (folder.empty()) {
        error = "no cache folder (neither XDG_CACHE_HOME nor HOME is an absolute path)";
        return false;
    }
    // Each missing folder on the way, from the top.
    for (size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
        // For "/home/u/.cache/lumora" the parts are "/home", "/home/u", "/home/u/.cache" and then
        // the whole path; starting the search at 1 skips the root slash.
        const std::string part = slash == std::string::npos ? folder : folder.substr(0, slash);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
            error = part + ": cannot make the cache folder: " + std::strerror(errno);
            return false;
        }
        if (slash == std::string::npos)
            break;
    }
    // mkdir reports EEXIST for a plain file too, so only this check proves that the last part is a
    // folder. stat follows links, so a link to a folder passes.
    struct stat info;
    if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        error = folder + ": the cache folder is not a folder";
        return false;
    }
    return true;
}

bool sourceIdentityOf(const std::string& path, SourceIdentity& identity, std::string& error)
{
    identity = SourceIdentity();
    // With a null buffer realpath allocates the result, which has to be freed here once copied.
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    identity.path = resolved;
    std::free(resolved);
    struct stat info;
    if (::stat(identity.path.c_str(), &info) != 0) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    identity.size = uint64_t(info.st_size);
    identity.modifiedNanoseconds = int64_t(info.st_mtim.tv_sec) * 1000000000 + int64_t(info.st_mtim.tv_nsec);
    return true;
}

std::string cacheFilePath(const std::string& folder, const SourceIdentity& source, const std::string& kind)
{
    // 64-bit FNV-1a of the absolute path: a name, not a check (the file
    // itself records the path it belongs to).
    uint64_t hash = 14695981039346656037ull;
    // The cast keeps bytes above 127 from being sign-extended into the upper bits of the hash.
    for (const char c : source.path) {
        hash ^= uint64_t(static_cast<unsigned char>(c));
        hash *= 1099511628211ull;
    }
    const size_t slash = source.path.find_last_of('/');
    const std::string base = slash == std::string::npos ? source.path : source.path.substr(slash + 1);
    char digits[17];
    std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(hash));
    return folder + "/" + base + "-" + digits + "." + kind;
}
