#pragma once
// Where the program keeps files it derives from a scan so that the next
// open of the same scan is fast (a summary and reduced copy of a scan larger
// than memory, the decoded samples of a compressed one): the user's cache
// folder, $XDG_CACHE_HOME/lumora when that variable holds an absolute path,
// else $HOME/.cache/lumora. One cache file belongs to one source file,
// named after the source's base name and a hash of its absolute path, and
// records the source's identity (path, size, modification time) so a
// changed source is seen and its cache file rebuilt. Everything here is
// plain file-system work with the C and POSIX libraries; GL-free.

#include <cstdint>
#include <string>

// The cache folder ("<...>/lumora"); empty when neither variable is usable.
std::string cacheFolder();

// Creates the cache folder and any missing parents (new ones mode 0700);
// false with error ("<folder>: <reason>") when it cannot be made or is no
// folder. An existing folder is left as it is.
bool makeCacheFolder(const std::string& folder, std::string& error);

// What identifies a source file's content for its cache file: its absolute
// path, byte size and modification time in nanoseconds.
struct SourceIdentity {
    std::string path;
    uint64_t size = 0;
    int64_t modifiedNanoseconds = 0;
    bool operator==(const SourceIdentity& other) const
    {
        return path == other.path && size == other.size && modifiedNanoseconds == other.modifiedNanoseconds;
    }
    bool operator!=(const SourceIdentity& other) const { return !(*this == other); }
};

// The identity of the file at path (made absolute, links resolved); false
// with error when it cannot be read.
bool sourceIdentityOf(const std::string& path, SourceIdentity& identity, std::string& error);

// The cache file of a source in folder: "<folder>/<base name>-<16 hex
// digits of a hash of the absolute path>.<kind>" (kind: what the file
// holds, e.g. "summary" or "samples"), so two sources of the same name in
// different folders never share one.
std::string cacheFilePath(const std::string& folder, const SourceIdentity& source, const std::string& kind);
