/*
 * Keeps samples in an owned vector or a read-only file mapping and releases whichever it holds. A
 * non-null mapping marks the mapped state, and mapFile sets it only after every check has passed,
 * so a failed call leaves the store empty. Moves swap with an emptied store, which leaves the
 * source with nothing to release.
 */
#include "volume/SampleStore.h"

#include <cerrno>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

SampleStore::~SampleStore() { reset(); }

SampleStore::SampleStore(SampleStore&& other) noexcept { swap(other); }

SampleStore& SampleStore::operator=(SampleStore&& other) noexcept
{
    if (this != &other) {
        reset();
        swap(other);
    }
    return *this;
}

void SampleStore::swap(SampleStore& other) noexcept
{
    owned.swap(other.owned);
    std::swap(mapping, other.mapping);
    std::swap(mappingBytes, other.mappingBytes);
    std::swap(mapped, other.mapped);
    std::swap(mappedCount, other.mappedCount);
}

void SampleStore::reset()
{
    // Swapping with a temporary frees the memory; clear() would keep the capacity.
    std::vector<uint16_t>().swap(owned);
    if (mapping)
        ::munmap(mapping, mappingBytes);
    mapping = nullptr;
    mappingBytes = 0;
    mapped = nullptr;
    mappedCount = 0;
}

void SampleStore::adviseReadInAnyOrder() const
{
    if (mapping)
        ::madvise(mapping, mappingBytes, MADV_RANDOM);
}

bool SampleStore::mapFile(const std::string& path, uint64_t offset, size_t count, std::string& error)
{
    reset();
    // O_NONBLOCK keeps the open from waiting on a FIFO, which the regular file test then refuses.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = path + ": cannot open: " + std::strerror(errno);
        return false;
    }
    struct stat info;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        error = path + ": not a regular file";
        return false;
    }
    // Checked on the descriptor that is mapped: a read inside the mapping
    // never lies past the end of the file as it is now.
    const uint64_t need = offset + uint64_t(count) * sizeof(uint16_t);
    if (offset % sizeof(uint16_t) != 0 || uint64_t(info.st_size) < need) {
        ::close(fd);
        error = path + ": file is " + std::to_string(uint64_t(info.st_size)) + " bytes long, " +
                std::to_string(need) + " needed";
        return false;
    }
    const uint64_t page = uint64_t(::sysconf(_SC_PAGESIZE));
    // mmap takes only page-aligned offsets: with 4096-byte pages, offset 5000 maps from 4096 and
    // the samples start 904 bytes in.
    const uint64_t start = offset / page * page;
    const size_t bytes = size_t(need - start);
    void* p = count == 0 ? nullptr : ::mmap(nullptr, bytes, PROT_READ, MAP_PRIVATE, fd, off_t(start));
    // Saved because close may change errno; the mapping itself outlives the descriptor.
    const int mapError = errno;
    ::close(fd);
    if (count == 0 || p == MAP_FAILED) {
        error = path + ": cannot map the samples: " + (count == 0 ? "none to map" : std::strerror(mapError));
        return false;
    }
    // munmap needs the aligned start and whole length, so these are kept apart from the sample
    // pointer.
    mapping = p;
    mappingBytes = bytes;
    mapped = reinterpret_cast<const uint16_t*>(static_cast<const unsigned char*>(p) + (offset - start));
    mappedCount = count;
    return true;
}
