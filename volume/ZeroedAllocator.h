#pragma once
// An allocator for the volume's large arrays whose memory starts as zero
// bytes without the program writing them: large blocks come from the system
// as fresh zero pages (calloc skips clearing those), and a default-constructed
// element is left as those zero bytes instead of being written again. So
// allocating a grid costs nothing per voxel, the preparing passes are the
// first to touch the memory (on every core), and the part of a grid that a
// short file leaves at 0 is never written at all. Blocks of 4 MiB and more
// are mapped directly and marked for huge pages where the system offers
// them: a 35 M-voxel array then takes about 70 page faults instead of
// 35,000 when the passes first write it.
//
// Only for element types whose value-initialised state is all zero bytes
// (float, and Volume::Voxel, which holds one float and starts at 0.0), and
// only for a vector sized once when it is made: growing a vector back into
// capacity it had shrunk from would leave the old values in place.

#include <cstddef>
#include <cstdlib>
#include <cstdint>
#include <new>
#include <utility>

#include <sys/mman.h>

#include "base/HugePages.h"

template <class T>
struct ZeroedAllocator {
    using value_type = T;

    ZeroedAllocator() = default;
    template <class U>
    ZeroedAllocator(const ZeroedAllocator<U>&) noexcept
    {
    }

    static const size_t mappedBytes = size_t(4) << 20;

    T* allocate(size_t count)
    {
        if (count > SIZE_MAX / sizeof(T))
            throw std::bad_alloc();
        const size_t bytes = count * sizeof(T);
        if (bytes >= mappedBytes) {
            void* memory = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (memory == MAP_FAILED)
                throw std::bad_alloc();
            adviseHugePages(memory, bytes);
            return static_cast<T*>(memory);
        }
        void* memory = std::calloc(count, sizeof(T));
        if (!memory)
            throw std::bad_alloc();
        return static_cast<T*>(memory);
    }
    // count is the one given to allocate, as the standard containers pass it.
    void deallocate(T* memory, size_t count) noexcept
    {
        if (count * sizeof(T) >= mappedBytes)
            ::munmap(memory, count * sizeof(T));
        else
            std::free(memory);
    }

    // The zero bytes from calloc already are the default value.
    template <class U>
    void construct(U*) noexcept
    {
    }
    template <class U, class... Args>
    void construct(U* place, Args&&... args)
    {
        ::new (static_cast<void*>(place)) U(std::forward<Args>(args)...);
    }
};

template <class T, class U>
bool operator==(const ZeroedAllocator<T>&, const ZeroedAllocator<U>&)
{
    return true;
}
template <class T, class U>
bool operator!=(const ZeroedAllocator<T>&, const ZeroedAllocator<U>&)
{
    return false;
}
