#pragma once
// Shared by the fuzz targets: the readers under test take file names, so each
// input is written to a file in a private temporary folder made once per
// process ("<TMPDIR or /tmp>/lumora-fuzz-<process id>-XXXXXX") and removed
// with its files when the process ends; the folders of crashed processes go
// at the next start. Nothing is ever written anywhere else.

#include <cstddef>
#include <cstdint>
#include <string>

// The path of name inside the process's temporary folder.
std::string fuzzFilePath(const std::string& name);

// Writes size bytes to name inside the temporary folder and returns its path.
std::string writeFuzzFile(const std::string& name, const uint8_t* data, size_t size);

// What the reader made of the last input, for the corpus replay to compare
// with the outcome expected of each seed: a target notes it after each
// read. -1 until a target notes one.
enum FuzzOutcome { fuzzOutcomeNone = -1, fuzzOutcomeRefused = 0, fuzzOutcomeAccepted = 1 };
void noteFuzzOutcome(bool accepted);
FuzzOutcome lastFuzzOutcome();
// Clears the note before the next input.
void clearFuzzOutcome();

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
