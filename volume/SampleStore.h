#pragma once
// The 16-bit samples a volume holds, in index order: either a vector of its
// own, or a read-only private mapping of the part of a file that holds
// them, for a scan larger than memory. A mapped scan's pages come in from
// the file when first read and the system drops them again when memory is
// short, so such a scan costs no resident memory of its own beyond what is
// read at the moment.
//
// Only a file that holds every sample is mapped, its size checked first, so
// no read of the mapping lies past the file's end. A file shortened while it
// is mapped is a known limit: the system then ends the program (SIGBUS) on
// the first read past the new end, as for any mapped file; the viewer never
// writes a scan it shows. GL-free, POSIX.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class SampleStore {
public:
    SampleStore() = default;
    explicit SampleStore(std::vector<uint16_t>&& samples) : owned(std::move(samples)) {}
    ~SampleStore();
    SampleStore(SampleStore&& other) noexcept;
    SampleStore& operator=(SampleStore&& other) noexcept;
    SampleStore(const SampleStore&) = delete;
    SampleStore& operator=(const SampleStore&) = delete;

    // Maps count samples starting at byte offset (even) of the regular file
    // path, which must hold all of them. False with error ("<path>:
    // <reason>") when it cannot be opened, is too short, or the mapping
    // fails; the store is then empty.
    bool mapFile(const std::string& path, uint64_t offset, size_t count, std::string& error);

    const uint16_t* data() const { return mapping ? mapped : owned.data(); }
    size_t size() const { return mapping ? mappedCount : owned.size(); }
    bool isMapped() const { return mapping != nullptr; }
    // The vector of a store that is not mapped (for a short file's zeros).
    std::vector<uint16_t>& vector() { return owned; }
    // For a mapped store: from now on the samples are read in no order
    // (rays), so the system reads only the pages asked for instead of
    // reading ahead (with slices of megabytes, a ray's pages are that far
    // apart, and each read ahead brought in and pushed out 32 times the page
    // it needed). Nothing for a store that is not mapped.
    void adviseReadInAnyOrder() const;
    // Empties the store, unmapping or freeing its samples.
    void reset();
    void swap(SampleStore& other) noexcept;

private:
    std::vector<uint16_t> owned;
    void* mapping = nullptr;
    size_t mappingBytes = 0;
    const uint16_t* mapped = nullptr;
    size_t mappedCount = 0;
};
