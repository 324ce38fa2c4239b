#pragma once
// An allocator for the volume's large arrays whose memory starts as zero
// bytes without the program writing them: large blocks come from the system
// as fresh zero pages (calloc skips clearing those), and a default-constructed
// element is left as those zero bytes instead of being written again. So
// allocating a grid costs nothing per voxel, the preparing passes are the
// first to touch the memory (on every core), and the part of a grid that a
// short file leaves at 0 is never written at all.
//
// Only for element types whose value-initialised state is all zero bytes
// (float, and Volume::Voxel, which holds one float and starts at 0.0), and
// only for a vector sized once when it is made: growing a vector back into
// capacity it had shrunk from would leave the old values in place.

#include <cstddef>
#include <cstdlib>
#include <new>
#include <utility>

template <class T>
struct ZeroedAllocator {
    using value_type = T;

    ZeroedAllocator() = default;
    template <class U>
    ZeroedAllocator(const ZeroedAllocator<U>&) noexcept
    {
    }

    T* allocate(size_t count)
    {
        void* memory = std::calloc(count, sizeof(T));
        if (!memory)
            throw std::bad_alloc();
        return static_cast<T*>(memory);
    }
    void deallocate(T* memory, size_t) noexcept { std::free(memory); }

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
