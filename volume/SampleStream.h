#pragma once
// The samples of a scan file read in order, a part at a time, as they are
// stored (raw) or decoded from gzip (members one after the other, through
// zlib's reader) or bzip2
// (streams one after the other), so a scan larger than memory is read with
// a buffer of bounded size. Damaged or short data is an error naming the
// file, never zeros. GL-free; zlib and libbz2.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "volume/StreamedScan.h"

class SampleStream {
public:
    SampleStream() = default;
    ~SampleStream();
    SampleStream(const SampleStream&) = delete;
    SampleStream& operator=(const SampleStream&) = delete;

    // Opens file's data: offset bytes into the file, then (decoded) skip
    // bytes passed over. With plainAllowed, gzip data that is not
    // compressed is read as it is (as zlib's reader and the NIfTI library
    // take it); else it is refused. False with error naming the file.
    bool open(const std::string& file, uint64_t offset, SampleEncoding encoding, uint64_t skip, std::string& error,
              bool plainAllowed = false);
    // Reads exactly bytes; false with error when the data is damaged or
    // ends first.
    bool read(unsigned char* out, size_t bytes, std::string& error);

private:
    bool fill(std::string& error);
    void close();

    std::string name;
    std::FILE* file = nullptr;
    SampleEncoding encoding = SampleEncoding::raw;
    void* zlib = nullptr;
    void* bzip2 = nullptr;
    std::vector<unsigned char> input;
    size_t inputStart = 0;
    size_t inputEnd = 0;
    bool fileEnded = false;
    bool memberEnded = false;
    uint64_t produced = 0;
};
