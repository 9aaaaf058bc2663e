// Memory for the kernel's containers (hash tables, rings, bit vectors,
// histograms): it comes from the heap the caller names, else from the
// calling module's default heap, so that a container a module leaks shows
// in the leak report with its size and caller like any block. Only the
// kernel's own callers, with no module and no heap, get the process's
// allocator.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>

#include "hyk/types.h"

namespace hyksim {

// The heap a container lives in: the named one, else the calling module's
// default heap, else 0 (the process's allocator).
hyk_HeapID container_heap(hyk_HeapID named);
// Null when the heap is exhausted.
void *container_alloc(hyk_HeapID heap, size_t size, size_t alignment, const void *caller);
void container_free(hyk_HeapID heap, void *block);

// A standard allocator over a container's heap, for the containers'
// inner parts; it throws std::bad_alloc when the heap is exhausted.
template <typename T>
struct heap_allocator {
    using value_type = T;

    heap_allocator(hyk_HeapID heap_, const void *caller_) : heap(heap_), caller(caller_) {}
    template <typename U>
    heap_allocator(const heap_allocator<U> &other) : heap(other.heap), caller(other.caller)
    {
    }

    T *
    allocate (size_t n)
    {
        void *block = n > SIZE_MAX / sizeof(T)
                          ? nullptr
                          : container_alloc(heap, n * sizeof(T), alignof(T), caller);
        if (block == nullptr) {
            throw std::bad_alloc();
        }
        return static_cast<T *>(block);
    }
    void deallocate(T *block, size_t) { container_free(heap, block); }

    template <typename U>
    bool
    operator== (const heap_allocator<U> &other) const
    {
        return heap == other.heap;
    }

    hyk_HeapID heap;
    const void *caller;
};

// Builds a container's record in its heap; null when the heap is exhausted
// (a record whose construction throws gives its block back and passes the
// exception on).
template <typename Record, typename... Args>
Record *
container_new (hyk_HeapID heap, const void *caller, Args &&...args)
{
    void *block = container_alloc(heap, sizeof(Record), alignof(Record), caller);
    if (block == nullptr) {
        return nullptr;
    }
    try {
        return new (block) Record(std::forward<Args>(args)...);
    } catch (...) {
        container_free(heap, block);
        throw;
    }
}

// Destroys a record built by container_new; the record names its heap.
template <typename Record>
void
container_delete (Record *record)
{
    const hyk_HeapID heap = record->heap;
    record->~Record();
    container_free(heap, record);
}

}    // namespace hyksim
