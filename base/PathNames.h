#pragma once
// Small helpers on path names, written once for every reader and writer:
// suffix tests and the folder part of a path. Pure string operations; they
// never touch the file system.

#include <string>

// Whether text ends with suffix (case matters).
bool endsWith(const std::string& text, const std::string& suffix);

// The folder of a path as a name of its own: "dir" of "dir/name", "/" of
// "/name", "." of a bare "name".
std::string folderOf(const std::string& path);

// The folder part of a path as a prefix to put before a name: "dir/" of
// "dir/name", "" of a bare "name".
std::string folderPrefixOf(const std::string& path);
