// Chunks of the metrics segment in ten power-of-two classes from 40 to
// 20480 bytes. Every piece of state lives in the segment, so any process
// that has attached it allocates and frees; this object only knows where.
#pragma once

#include <cstdint>

#include "sdk/lib/metrics/error.hpp"
#include "sdk/lib/metrics/shm_layout.hpp"

namespace sdk::metrics {

class SlabAllocator {
public:
    // Attaches to the pool as it is; changes nothing in the segment.
    SlabAllocator(SlabPool_ *pool, uint8_t *base, int32_t owner_pid)
        : pool_(pool), base_(base), owner_pid_(owner_pid) {}

    // Lays out a fresh pool over a segment of size bytes.
    error InitMem(int32_t size);
    // A chunk of the smallest class holding size bytes, or null.
    uint8_t *Alloc(int32_t size);
    // Frees the chunk that holds p.
    error Free(uint8_t *p);
    void Print(void) const;
    int32_t OwnerPid(void) const { return owner_pid_; }

    // The class (1 to 10) for a request of size bytes, 0 when none holds it.
    static int SizeClass(int32_t size);

private:
    Slab_t *slab(int32_t page_idx) const;
    uint8_t *page_start(int32_t page_idx) const;
    SlabChunk_t *chunk(Slab_t *slab, int32_t chunk_idx) const;
    void insertSlabAtHead(Slab_t *slab, SlabList_t *layer);
    void insertSlabAtTail(Slab_t *slab, SlabList_t *layer);
    void removeSlab(Slab_t *slab, SlabList_t *layer);
    Slab_t *allocatePage(int32_t chunk_size);
    void freePage(Slab_t *slab, SlabList_t *layer);
    uint8_t *allocateChunk(Slab_t *slab, SlabList_t *layer);
    void freeChunk(Slab_t *slab, SlabList_t *layer, int32_t chunk_idx);

    SlabPool_ *pool_;
    uint8_t *base_;
    int32_t owner_pid_;
};

}    // namespace sdk::metrics
