#include "volume/VoxelCache.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

#if defined(__linux__) && __has_include(<linux/userfaultfd.h>)
#include <linux/userfaultfd.h>
#define LUMORA_HAVE_USERFAULTFD 1
#endif

#include "base/AvailableMemory.h"
#include "base/HugePages.h"
#include "base/ThreadPool.h"

namespace {

const size_t chunkBytes = size_t(voxelCacheChunkBytes);
const size_t chunkFloats = chunkBytes / sizeof(float);

enum ChunkState : unsigned char { chunkMissing = 0, chunkMaking = 1, chunkPresent = 2 };

// A 2 MiB block whose chunks are all present becomes one huge page where
// the system can collapse it: the ray caster's reads then miss the address
// cache as seldom as in arrays made in full on huge pages.
const size_t blockBytes = size_t(2) << 20;
const size_t chunksPerBlock = blockBytes / chunkBytes;
#ifdef MADV_COLLAPSE
std::atomic<bool> collapseWorks{true};
#endif

std::atomic<uint64_t> budgetBytes{0};
std::atomic<bool> budgetChosen{false};
std::atomic<int> onDemandRule{int(OnDemandRule::overBudget)};

} // namespace

// One DemandArrays made on demand, as the cache's threads see it. Every
// field below the fill is guarded by the cache's mutex.
struct DemandArrays::Region {
    uint64_t id = 0;
    uintptr_t begin = 0, end = 0;
    size_t stride = 0, length = 0;
    Fill fill;
    std::vector<unsigned char> state; // ChunkState per chunk
    std::vector<uint16_t> presentInBlock; // chunks present per 2 MiB block
    uint64_t residentBytes = 0;
    int making = 0; // chunks being made by a cache thread
    size_t aheadStride = 0; // bytes, at least a chunk; 0: no read-ahead
    bool closing = false;
};

namespace {

struct Cache {
    std::mutex mutex;
    std::condition_variable madeOne;
    std::map<uintptr_t, DemandArrays::Region*> byAddress; // by first byte
    std::map<uint64_t, DemandArrays::Region*> byId;
    // The chunks present, in the order they were made: (region id, chunk).
    std::deque<std::pair<uint64_t, size_t>> order;
    uint64_t nextId = 1;
    VoxelCacheStats stats;
    int fd = -1;
};

// Never destroyed: its threads outlive the static destructors, and a volume
// destroyed at exit still unregisters from it.
Cache& cache()
{
    static Cache* const c = new Cache;
    return *c;
}

#ifdef LUMORA_HAVE_USERFAULTFD

// Installs [buffer, buffer + chunkBytes) at address, whole pages at a time;
// waking the readers that wait on those pages.
void installChunk(int fd, uintptr_t address, const float* buffer)
{
    size_t done = 0;
    while (done < chunkBytes) {
        uffdio_copy copy{};
        copy.dst = address + done;
        copy.src = reinterpret_cast<uintptr_t>(buffer) + done;
        copy.len = chunkBytes - done;
        copy.mode = 0;
        if (ioctl(fd, UFFDIO_COPY, &copy) == 0) {
            done += size_t(copy.len);
            continue;
        }
        if (copy.copy > 0)
            done += size_t(copy.copy);
        else if (errno == EEXIST)
            done += size_t(sysconf(_SC_PAGESIZE)); // already there: the same bytes
        else if (errno != EAGAIN && errno != EINTR)
            return;
    }
}

void wakeChunk(int fd, uintptr_t address)
{
    uffdio_range range{};
    range.start = address;
    range.len = chunkBytes;
    ioctl(fd, UFFDIO_WAKE, &range);
}

// Returns the pages of runs to the system. In one call where the system
// takes a list of ranges (process_madvise): the other threads' address
// caches are then cleared once for the whole list instead of once per run
// (an interrupt of every core that runs the program each time).
void dropRuns(const std::vector<iovec>& runs)
{
    static const int self = int(syscall(SYS_pidfd_open, getpid(), 0));
    static std::atomic<bool> listWorks{self >= 0};
    const size_t most = 1024; // UIO_MAXIOV
    size_t done = 0;
    while (listWorks.load(std::memory_order_relaxed) && done < runs.size()) {
        const size_t count = std::min(most, runs.size() - done);
        size_t bytes = 0;
        for (size_t k = done; k < done + count; ++k)
            bytes += runs[k].iov_len;
        const long dropped = syscall(SYS_process_madvise, self, runs.data() + done, count, MADV_DONTNEED, 0u);
        if (dropped != long(bytes)) {
            // Not offered (or cut short): each run again on its own, which
            // costs nothing for a run already dropped.
            listWorks.store(false);
            break;
        }
        done += count;
    }
    for (size_t k = done; k < runs.size(); ++k)
        ::madvise(runs[k].iov_base, runs[k].iov_len, MADV_DONTNEED);
}

// Drops the oldest chunks until one more fits the budget, and then a
// sixty-fourth of the budget more: each drop interrupts every thread of the
// program to forget the pages' addresses, so drops go in batches, and
// neighbouring pages of a batch in one call. Under the mutex.
void makeRoom(Cache& c)
{
    const uint64_t budget = voxelCacheBudget();
    if (c.stats.residentBytes + chunkBytes <= budget)
        return;
    const uint64_t target = budget - std::min(budget, chunkBytes + budget / 64);
    std::vector<uintptr_t> dropped;
    while (c.stats.residentBytes > target && !c.order.empty()) {
        const std::pair<uint64_t, size_t> oldest = c.order.front();
        c.order.pop_front();
        auto found = c.byId.find(oldest.first);
        if (found == c.byId.end())
            continue; // its arrays are gone, and their bytes with them
        DemandArrays::Region& r = *found->second;
        if (r.state[oldest.second] != chunkPresent)
            continue;
        dropped.push_back(r.begin + oldest.second * chunkBytes);
        r.state[oldest.second] = chunkMissing;
        --r.presentInBlock[oldest.second / chunksPerBlock];
        r.residentBytes -= chunkBytes;
        c.stats.residentBytes -= chunkBytes;
        ++c.stats.chunksDropped;
    }
    std::sort(dropped.begin(), dropped.end());
    std::vector<iovec> runs;
    for (size_t i = 0; i < dropped.size();) {
        size_t j = i + 1;
        while (j < dropped.size() && dropped[j] == dropped[j - 1] + chunkBytes)
            ++j;
        runs.push_back(iovec{reinterpret_cast<void*>(dropped[i]), (j - i) * chunkBytes});
        i = j;
    }
    dropRuns(runs);
}

// Makes chunk of r (marked chunkMaking by the caller, lock held on entry
// and on return) and installs it.
void makeChunk(Cache& c, DemandArrays::Region& r, size_t chunk, std::vector<float>& buffer,
               std::unique_lock<std::mutex>& lock)
{
    const uintptr_t chunkStart = r.begin + chunk * chunkBytes;
    ++r.making;
    // Room for the chunk, counted from now on; it is made and installed
    // outside the mutex (neither present nor in the order, no drop touches
    // it), so threads making other chunks do not wait for its copy.
    makeRoom(c);
    r.residentBytes += chunkBytes;
    c.stats.residentBytes += chunkBytes;
    c.stats.peakResidentBytes = std::max(c.stats.peakResidentBytes, c.stats.residentBytes);
    lock.unlock();

    const size_t firstFloat = chunk * chunkFloats;
    const int array = int(firstFloat / r.stride);
    const size_t first = firstFloat % r.stride;
    const size_t count = first < r.length ? std::min(chunkFloats, r.length - first) : 0;
    if (count > 0)
        r.fill(array, first, count, buffer.data());
    std::fill(buffer.begin() + ptrdiff_t(count), buffer.end(), 0.0f);

    installChunk(c.fd, chunkStart, buffer.data());

    lock.lock();
    r.state[chunk] = chunkPresent;
    const size_t block = chunk / chunksPerBlock;
    const bool blockFull = ++r.presentInBlock[block] == chunksPerBlock;
    ++c.stats.chunksMade;
    c.order.emplace_back(r.id, chunk);
#ifdef MADV_COLLAPSE
    // Under the mutex, so no page of the block is dropped (and none made)
    // while it is collapsed: a collapse meets only present pages.
    if (blockFull && collapseWorks.load(std::memory_order_relaxed) &&
        ::madvise(reinterpret_cast<void*>(r.begin + block * blockBytes), blockBytes, MADV_COLLAPSE) != 0 &&
        errno == EINVAL)
        collapseWorks.store(false);
#else
    (void)blockFull;
#endif
    --r.making;
    c.madeOne.notify_all();
}

// A reader touched address: make its chunk unless it is there or on its
// way (whoever makes it wakes every reader waiting on it).
void serveFault(Cache& c, uintptr_t address, std::vector<float>& buffer)
{
    std::unique_lock<std::mutex> lock(c.mutex);
    auto at = c.byAddress.upper_bound(address);
    if (at == c.byAddress.begin())
        return;
    --at;
    DemandArrays::Region& r = *at->second;
    if (address >= r.end || r.closing)
        return;
    const size_t chunk = (address - r.begin) / chunkBytes;
    const uintptr_t chunkStart = r.begin + chunk * chunkBytes;
    if (r.state[chunk] == chunkPresent) {
        lock.unlock();
        wakeChunk(c.fd, chunkStart);
        return;
    }
    if (r.state[chunk] == chunkMaking)
        return;
    r.state[chunk] = chunkMaking;
    makeChunk(c, r, chunk, buffer, lock);
    // Read-ahead: where the chunk one stride before it is there and the
    // one a stride after it is not, a ray crosses them in that order and
    // will touch the next ones: they are made now, without a fault each.
    const size_t stride = r.aheadStride;
    if (stride == 0 || r.closing)
        return;
    auto presentAt = [&](intptr_t at) {
        return at >= intptr_t(r.begin) && at < intptr_t(r.end) &&
               r.state[(uintptr_t(at) - r.begin) / chunkBytes] != chunkMissing;
    };
    const intptr_t start = intptr_t(chunkStart), step = intptr_t(stride);
    const bool before = presentAt(start - step), after = presentAt(start + step);
    if (before == after)
        return;
    const intptr_t direction = before ? step : -step;
    for (int k = 1; k <= voxelCacheReadAheadChunks && !r.closing; ++k) {
        const intptr_t next = start + k * direction;
        if (next < intptr_t(r.begin) || next >= intptr_t(r.end))
            break;
        const size_t ahead = (uintptr_t(next) - r.begin) / chunkBytes;
        if (r.state[ahead] != chunkMissing)
            continue;
        r.state[ahead] = chunkMaking;
        ++c.stats.chunksReadAhead;
        makeChunk(c, r, ahead, buffer, lock);
    }
}

// The region holding address, or null. Under the mutex.
DemandArrays::Region* regionAt(Cache& c, uintptr_t address)
{
    auto at = c.byAddress.upper_bound(address);
    if (at == c.byAddress.begin())
        return nullptr;
    --at;
    return address < at->second->end ? at->second : nullptr;
}

// Serving threads that have started and hold their buffer.
std::atomic<int> startedServers{0};

void serve(Cache& c)
{
    std::vector<float> buffer(chunkFloats);
    startedServers.fetch_add(1);
    for (;;) {
        pollfd p{c.fd, POLLIN, 0};
        if (poll(&p, 1, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        uffd_msg message;
        const ssize_t got = read(c.fd, &message, sizeof message);
        if (got != ssize_t(sizeof message))
            continue; // another thread took it (EAGAIN), or a signal
        if (message.event == UFFD_EVENT_PAGEFAULT)
            serveFault(c, uintptr_t(message.arg.pagefault.address), buffer);
    }
}

// The descriptor of the on-demand faults, with the threads that serve them;
// -1 where the system offers none. Opened once.
int faultDescriptor()
{
    static const int fd = [] {
        long opened = syscall(SYS_userfaultfd, O_CLOEXEC | O_NONBLOCK | UFFD_USER_MODE_ONLY);
        if (opened < 0)
            opened = syscall(SYS_userfaultfd, O_CLOEXEC | O_NONBLOCK);
        if (opened < 0)
            return -1;
        uffdio_api api{};
        api.api = UFFD_API;
        api.features = 0;
        if (ioctl(int(opened), UFFDIO_API, &api) != 0) {
            close(int(opened));
            return -1;
        }
        Cache& c = cache();
        c.fd = int(opened);
        // Readers wait while a chunk is made: a few threads make chunks
        // side by side when many readers touch new ones at once.
        const int threads = std::max(2, std::min(8, availableCores()));
        for (int k = 0; k < threads; ++k)
            std::thread([&c] { serve(c); }).detach();
        // The descriptor is handed out once every thread has started and
        // made its buffer: a fork right after (the DICOM reader's child)
        // must not catch a thread inside the allocator, whose lock the
        // child would then wait on for ever (seen with the address
        // sanitizer's allocator).
        while (startedServers.load() < threads)
            std::this_thread::yield();
        return int(opened);
    }();
    return fd;
}

#else

int faultDescriptor() { return -1; }

#endif

} // namespace

void makeFloatsPresent(const float* const* addresses, size_t count)
{
#ifdef LUMORA_HAVE_USERFAULTFD
    if (count == 0 || faultDescriptor() < 0)
        return;
    Cache& c = cache();
    thread_local std::vector<float> buffer(chunkFloats);
    std::unique_lock<std::mutex> lock(c.mutex);
    DemandArrays::Region* r = nullptr;
    for (size_t k = 0; k < count; ++k) {
        const uintptr_t address = reinterpret_cast<uintptr_t>(addresses[k]);
        // The region stays while the mutex is held, and while one of its
        // chunks is being made (its destructor waits for those).
        if (!r || address < r->begin || address >= r->end)
            r = regionAt(c, address);
        if (!r || r->closing)
            continue;
        const size_t chunk = (address - r->begin) / chunkBytes;
        if (r->state[chunk] != chunkMissing)
            continue;
        r->state[chunk] = chunkMaking;
        ++c.stats.chunksMadeByReaders;
        makeChunk(c, *r, chunk, buffer, lock);
    }
#else
    (void)addresses;
    (void)count;
#endif
}

uint64_t voxelCacheBudget()
{
    uint64_t budget = budgetBytes.load(std::memory_order_relaxed);
    if (budget == 0) {
        const uint64_t available = availableMemoryBytes();
        budget = available == UINT64_MAX ? (uint64_t(4) << 30) : available / 2;
        budget = std::max(budget, voxelCacheFloorBytes);
        uint64_t expected = 0;
        if (!budgetBytes.compare_exchange_strong(expected, budget))
            budget = expected;
    }
    return budget;
}

void setVoxelCacheBudget(uint64_t bytes)
{
    budgetChosen.store(true);
    budgetBytes.store(std::max(bytes, voxelCacheFloorBytes));
}

bool voxelCacheBudgetChosen() { return budgetChosen.load(); }

void fitDefaultVoxelCacheBudget(uint64_t bytes)
{
    if (!budgetChosen.load())
        budgetBytes.store(std::max(bytes, voxelCacheFloorBytes));
}

void resetVoxelCacheBudget()
{
    budgetChosen.store(false);
    budgetBytes.store(0);
}

void setVoxelsOnDemand(OnDemandRule rule) { onDemandRule.store(int(rule)); }

bool voxelsOnDemandFor(uint64_t bytes)
{
    const OnDemandRule rule = OnDemandRule(onDemandRule.load());
    if (rule == OnDemandRule::never || !voxelsOnDemandAvailable())
        return false;
    return rule == OnDemandRule::always || bytes > voxelCacheBudget();
}

bool voxelsOnDemandAvailable() { return faultDescriptor() >= 0; }

VoxelCacheStats voxelCacheStats()
{
    Cache& c = cache();
    std::lock_guard<std::mutex> lock(c.mutex);
    return c.stats;
}

void resetVoxelCachePeak()
{
    Cache& c = cache();
    std::lock_guard<std::mutex> lock(c.mutex);
    c.stats.peakResidentBytes = c.stats.residentBytes;
}

bool DemandArrays::create(int arrayCount, size_t length, Fill fill, bool onDemand)
{
    if (base || arrayCount < 1 || length < 1)
        return false;
    const size_t chunks = (length + chunkFloats - 1) / chunkFloats;
    stride = chunks * chunkFloats;
    arrayLength = length;
    mappedBytes = size_t(arrayCount) * stride * sizeof(float);
    // Aligned to a 2 MiB block: a mapping a block longer, cut down.
    void* mapped = ::mmap(nullptr, mappedBytes + blockBytes, PROT_READ | PROT_WRITE,
                          MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (mapped == MAP_FAILED)
        return false;
    const uintptr_t start = reinterpret_cast<uintptr_t>(mapped);
    const uintptr_t aligned = (start + blockBytes - 1) & ~uintptr_t(blockBytes - 1);
    if (aligned > start)
        ::munmap(mapped, aligned - start);
    if (aligned + mappedBytes < start + mappedBytes + blockBytes)
        ::munmap(reinterpret_cast<void*>(aligned + mappedBytes), start + mappedBytes + blockBytes - aligned - mappedBytes);
    void* memory = reinterpret_cast<void*>(aligned);
    base = static_cast<float*>(memory);
#ifdef LUMORA_HAVE_USERFAULTFD
    const int fd = onDemand ? faultDescriptor() : -1;
    if (fd >= 0) {
        // Whole blocks made are collapsed to huge pages (see serveFault).
        adviseHugePages(memory, mappedBytes);
        uffdio_register reg{};
        reg.range.start = reinterpret_cast<uintptr_t>(memory);
        reg.range.len = mappedBytes;
        reg.mode = UFFDIO_REGISTER_MODE_MISSING;
        if (ioctl(fd, UFFDIO_REGISTER, &reg) == 0) {
            Region* r = new Region;
            r->begin = reinterpret_cast<uintptr_t>(memory);
            r->end = r->begin + mappedBytes;
            r->stride = stride;
            r->length = length;
            r->fill = std::move(fill);
            r->state.assign(mappedBytes / chunkBytes, chunkMissing);
            r->presentInBlock.assign(mappedBytes / blockBytes + 1, 0);
            Cache& c = cache();
            std::lock_guard<std::mutex> lock(c.mutex);
            r->id = c.nextId++;
            c.byAddress[r->begin] = r;
            c.byId[r->id] = r;
            region = r;
            return true;
        }
    }
#endif
    // In full, by the owner: fresh zero pages, huge where offered.
    adviseHugePages(memory, mappedBytes);
    return true;
}

void DemandArrays::setReadAhead(size_t strideBytes)
{
    if (!region)
        return;
    Cache& c = cache();
    std::lock_guard<std::mutex> lock(c.mutex);
    region->aheadStride = strideBytes == 0 ? 0 : std::max(strideBytes, chunkBytes);
}

DemandArrays::~DemandArrays()
{
    if (region) {
        Cache& c = cache();
        std::unique_lock<std::mutex> lock(c.mutex);
        region->closing = true;
        c.madeOne.wait(lock, [&] { return region->making == 0; });
        c.byAddress.erase(region->begin);
        c.byId.erase(region->id);
        c.stats.residentBytes -= region->residentBytes;
        lock.unlock();
#ifdef LUMORA_HAVE_USERFAULTFD
        uffdio_range range{};
        range.start = region->begin;
        range.len = mappedBytes;
        ioctl(c.fd, UFFDIO_UNREGISTER, &range);
#endif
        delete region;
    }
    if (base)
        ::munmap(base, mappedBytes);
}
