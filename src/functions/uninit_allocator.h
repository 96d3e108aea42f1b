// An allocator for long lists of plain values.
#pragma once

#include <memory>
#include <new>
#include <utility>

// An allocator whose vectors leave the elements that resize adds uninitialised (as
// new double[n] does): the owner fills them itself, often on several threads, so that
// the fresh pages of a list of a hundred megabytes fault in in parallel rather than
// being filled with zeros on one thread first.
template <class T>
struct UninitAllocator : std::allocator<T> {
    template <class U>
    struct rebind {
        using other = UninitAllocator<U>;
    };
    UninitAllocator() = default;
    template <class U>
    UninitAllocator(const UninitAllocator<U>&) noexcept {}

    template <class U>
    void construct(U* p) noexcept {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};
