#pragma once
// Arrays of floats made on demand from data that stays resident in a
// smaller form: the volume's float values and gradient magnitudes are made
// from its 16-bit samples, a chunk of 64 KiB at a time, when a reader first
// touches them, and dropped again, oldest first, when the program-wide
// cache is over its budget; a chunk read again after it was dropped is made
// again, bit for bit the same. Every reader keeps reading plain arrays in
// the voxel index order through plain pointers: nothing per sample changes
// for the ray caster, the accessors or the tests.
//
// How: the arrays are reserved address space whose pages are first missing;
// the system hands a reader's first touch of a missing page to the cache's
// own threads (Linux userfaultfd, "missing" mode, user-mode faults only),
// which make the page's chunk and install it whole, so no reader ever sees
// a half-made chunk. Dropping a chunk returns its pages to the system; the
// next touch makes it again. Where the system offers no such faults (other
// systems, a container that forbids them), and where they fit the budget
// anyway, the arrays are made in full by their owner, and then cost their
// whole size as before.
//
// The arrays are read-only for their users: only the cache writes them.
// Not for memory a system call reads (a missing page read by the system
// itself fails instead of being made): pass a copy to such calls. GL-free.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

// The cache's budget in bytes for every on-demand array together
// (--cache-mb): at first use half the memory available at that time. At
// least the floor below, so that each thread that reads has chunks to read.
uint64_t voxelCacheBudget();
void setVoxelCacheBudget(uint64_t bytes);
// True once a budget was set (--cache-mb, a test), false while the budget
// is the start-up default.
bool voxelCacheBudgetChosen();
// Sets a default budget to fit a load beside it; the budget stays a
// default one. No effect once a budget was chosen.
void fitDefaultVoxelCacheBudget(uint64_t bytes);
// Back to the start-up default, worked out again at next use (tests).
void resetVoxelCacheBudget();
const uint64_t voxelCacheChunkBytes = uint64_t(4) << 10;
const uint64_t voxelCacheFloorBytes = uint64_t(4) << 20;
// Chunks made ahead of a reader per fault (DemandArrays::setReadAhead).
const int voxelCacheReadAheadChunks = 7;

// When later arrays are made on demand (where the system allows it):
// overBudget, the start-up rule, when they would take more than the
// cache's budget (arrays that fit are made in full by their owner, once,
// which costs less than a fault per page); always and never for
// comparisons and tests.
enum class OnDemandRule { overBudget, always, never };
void setVoxelsOnDemand(OnDemandRule rule);
// True when arrays of `bytes` bytes are made on demand under the rule.
bool voxelsOnDemandFor(uint64_t bytes);
// True when the system offers on-demand faults to this process.
bool voxelsOnDemandAvailable();

struct VoxelCacheStats {
    uint64_t residentBytes = 0; // chunks made and not dropped, every array
    uint64_t peakResidentBytes = 0; // the largest residentBytes since the last reset
    uint64_t chunksMade = 0;
    uint64_t chunksDropped = 0;
    uint64_t chunksReadAhead = 0; // of chunksMade, made ahead of a reader (setReadAhead)
    uint64_t chunksMadeByReaders = 0; // of chunksMade, by makeFloatsPresent
};
VoxelCacheStats voxelCacheStats();
// Sets peakResidentBytes to the present residentBytes.
void resetVoxelCachePeak();

// Makes the chunks of on-demand arrays that hold the floats at addresses
// (any number of addresses per chunk; any order, taken in the given order)
// on the calling thread, where they are missing: a reader that knows what
// it will read (the ray caster, a tile's rays) makes it itself instead of
// waiting for a fault to be served by another thread. Chunks being made
// elsewhere, addresses outside every on-demand array and arrays made in
// full are left alone. The bytes are those a fault would make.
void makeFloatsPresent(const float* const* addresses, size_t count);

// arrayCount arrays of length floats each, laid out one after the other.
class DemandArrays {
public:
    // Writes count floats of array `array`, elements first .. first +
    // count - 1, to out. Called on the cache's threads (several at once,
    // for different chunks) and, for a full make, on every core: it must
    // read only data that stays unchanged while the arrays live.
    typedef std::function<void(int array, size_t first, size_t count, float* out)> Fill;

    DemandArrays() = default;
    ~DemandArrays();
    DemandArrays(const DemandArrays&) = delete;
    DemandArrays& operator=(const DemandArrays&) = delete;

    // With onDemand (and faults available) the arrays are made on demand
    // through fill; otherwise they are fresh zero pages (huge where
    // offered) that the owner fills. False (nothing reserved) when the
    // address space cannot be had.
    bool create(int arrayCount, size_t length, Fill fill, bool onDemand);
    float* writableArray(int k) { return region ? nullptr : base + size_t(k) * stride; }
    const float* array(int k) const { return base ? base + size_t(k) * stride : nullptr; }
    // The readers walk the arrays in strides of strideBytes (a ray along
    // one axis of a volume), either way: a fault on a chunk whose neighbour
    // one stride back is there makes the next voxelCacheReadAheadChunks
    // chunks onward too, so such a reader waits once for several of them.
    // 0 (the start): none. Only when chunks are made changes, not their bytes.
    void setReadAhead(size_t strideBytes);
    // True when the arrays are made on demand, false when made in full.
    bool onDemand() const { return region != nullptr; }
    size_t length() const { return arrayLength; }

    struct Region;

private:
    float* base = nullptr;
    size_t stride = 0; // floats from one array to the next (whole chunks)
    size_t arrayLength = 0;
    size_t mappedBytes = 0;
    Region* region = nullptr; // null when made in full
};
