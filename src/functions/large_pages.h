// Memory for tables of many megabytes (the result tables of a large model): taken from
// the system in whole huge pages where it gives them, so that filling a table of a
// hundred megabytes costs a few dozen page faults instead of tens of thousands. Smaller
// blocks come from the ordinary heap.
#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

namespace large_pages {

// Blocks from this size on are mapped on their own, in huge pages where possible.
constexpr std::size_t kMappedFrom = std::size_t{4} << 20;
constexpr std::size_t kHugePage = std::size_t{2} << 20;

inline std::size_t mapped_size(std::size_t bytes) {
    return (bytes + kHugePage - 1) / kHugePage * kHugePage;
}

// A mapping of mapped_size(bytes) bytes that starts on a huge-page boundary.
inline void* map(std::size_t bytes) {
    const std::size_t size = mapped_size(bytes);
    // Mapped one huge page longer, then cut to a huge-page boundary at both ends.
    void* raw =
        mmap(nullptr, size + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) throw std::bad_alloc();
    const auto start = reinterpret_cast<std::uintptr_t>(raw);
    const std::uintptr_t aligned = (start + kHugePage - 1) / kHugePage * kHugePage;
    if (aligned > start) munmap(raw, aligned - start);
    const std::uintptr_t tail = start + size + kHugePage - (aligned + size);
    if (tail > 0) munmap(reinterpret_cast<void*>(aligned + size), tail);
    void* block = reinterpret_cast<void*>(aligned);
    // Only advice: where the system gives no huge pages, ordinary pages serve.
    madvise(block, size, MADV_HUGEPAGE);
    return block;
}

inline void unmap(void* block, std::size_t bytes) {
    munmap(block, mapped_size(bytes));
}

}  // namespace large_pages

// An allocator for std::vector that maps large blocks in huge pages (see above).
template <class T>
struct LargePageAllocator {
    using value_type = T;

    LargePageAllocator() = default;
    template <class U>
    LargePageAllocator(const LargePageAllocator<U>&) noexcept {}

    T* allocate(std::size_t n) {
        if (n > SIZE_MAX / sizeof(T)) throw std::bad_array_new_length();
        const std::size_t bytes = n * sizeof(T);
        if (bytes >= large_pages::kMappedFrom) return static_cast<T*>(large_pages::map(bytes));
        return static_cast<T*>(::operator new(bytes));
    }
    void deallocate(T* p, std::size_t n) noexcept {
        const std::size_t bytes = n * sizeof(T);
        if (bytes >= large_pages::kMappedFrom) {
            large_pages::unmap(p, bytes);
        } else {
            ::operator delete(p);
        }
    }

    template <class U>
    bool operator==(const LargePageAllocator<U>&) const noexcept {
        return true;
    }
};

// A vector whose large buffers lie in huge pages.
template <class T>
using LargeVector = std::vector<T, LargePageAllocator<T>>;
