#pragma once
// Encoding RGBA pixels as PNG bytes in memory through DevIL, so the bytes can
// be written by base/AtomicWrite like any other file (and streamed to a pipe
// or device).

#include <string>
#include <vector>

// rgba: width x height pixels, 4 bytes each, top row first. False with the
// reason when DevIL reports a failure.
bool encodePng(const std::vector<unsigned char>& rgba, int width, int height, std::string& png,
               std::string& reason);
