#pragma once
// Opening a scan file for reading. The readers take only regular files: a
// folder, FIFO or device is refused with "<path>: not a regular file", and a
// path that cannot be opened with "<path>: cannot open: <reason>", so every
// reader names the file and the reason the same way.

#include <cstdint>
#include <cstdio>
#include <string>

// Opens path for binary reading and sets size to its length in bytes. The
// file is opened without blocking and checked on the open descriptor, so a
// FIFO is refused at once instead of waiting for a writer that never comes.
// Returns null with error set on failure.
std::FILE* openRegularFile(const std::string& path, uint64_t& size, std::string& error);

// Checks that path names a regular file, for readers whose library opens the
// file itself. Returns false with error set otherwise.
bool checkRegularFile(const std::string& path, std::string& error);
