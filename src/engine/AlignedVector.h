#pragma once

#include <cstddef>
#include <new>
#include <vector>

namespace tarn
{

// Allocator that starts every block on a 64-byte boundary (a cache line, and
// the width of the widest vector loads). Where a buffer starts within a cache
// line otherwise depends on what the heap held before, which differs from one
// process start to the next (other threads allocate while the limiter is
// built), and with it how many vector loads straddle two lines: the same
// build then ran at two different speeds from start to start.
template <typename T, std::size_t Alignment = 64>
struct AlignedAllocator
{
    using value_type = T;

    AlignedAllocator() noexcept = default;
    template <typename U>
    AlignedAllocator (const AlignedAllocator<U, Alignment>&) noexcept {}

    template <typename U>
    struct rebind
    {
        using other = AlignedAllocator<U, Alignment>;
    };

    T* allocate (std::size_t n)
    {
        return static_cast<T*> (::operator new (n * sizeof (T), std::align_val_t (Alignment)));
    }

    void deallocate (T* p, std::size_t) noexcept
    {
        ::operator delete (p, std::align_val_t (Alignment));
    }

    template <typename U>
    bool operator== (const AlignedAllocator<U, Alignment>&) const noexcept { return true; }
    template <typename U>
    bool operator!= (const AlignedAllocator<U, Alignment>&) const noexcept { return false; }
};

template <typename T>
using AlignedVector = std::vector<T, AlignedAllocator<T>>;

} // namespace tarn
