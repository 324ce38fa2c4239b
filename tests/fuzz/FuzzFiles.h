#pragma once
// Shared by the fuzz targets: the readers under test take file names, so each
// input is written to a file in a private temporary folder made once per
// process ("<TMPDIR or /tmp>/lumora-fuzz-XXXXXX") and removed with its files
// when the process ends. Nothing is ever written anywhere else.

#include <cstddef>
#include <cstdint>
#include <string>

// The path of name inside the process's temporary folder.
std::string fuzzFilePath(const std::string& name);

// Writes size bytes to name inside the temporary folder and returns its path.
std::string writeFuzzFile(const std::string& name, const uint8_t* data, size_t size);

// Takes fixed-size fields off the front of an input; past its end every
// field reads as 0, so a short input still gives a full set of parameters.
struct FuzzInput {
    const uint8_t* data;
    size_t size;

    uint8_t takeByte();
    uint16_t takeUInt16();
    // The bytes left after the fields taken so far.
    const uint8_t* rest() const { return data; }
    size_t restSize() const { return size; }
};
