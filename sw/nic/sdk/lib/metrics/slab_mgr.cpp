/*
 * Divides a shared memory segment into pages and hands out chunks of doubling sizes from them.
 * Each size class has its own list of pages, and list 0 holds the pages no class uses. Alloc picks
 * the class, then a page with a free chunk or else one from list 0; Free turns the address back
 * into page and chunk, and returns the page to list 0 once its chunks are all free. Both change
 * the lists under the pool's spin lock. Links are page and chunk numbers with 0 for none, so they
 * hold wherever a process attaches the segment.
 */
#include "sdk/lib/metrics/slab_mgr.hpp"

#include <cstdio>

#include "sdk/assert.hpp"
#include "spin_guard.hpp"

namespace sdk::metrics {

namespace {

// Rounds down: the bytes between the last whole chunk and the page's trailer stay unused, and Free
// refuses addresses there.
int32_t
chunks_per_page (int32_t chunk_size)
{
    return SLAB_TRAILER_OFFSET / chunk_size;
}

}    // namespace

// Gives the list that serves a size, or 0 for a size no class holds, which Alloc answers with
// nullptr. 0 can mean this because list 0 never serves chunks.
int
SlabAllocator::SizeClass (int32_t size)
{
    if (size < 1 || size > SLAB_MAX_CHUNK) {
        return 0;
    }
    // The smallest class i with 40 * 2^(i-1) >= size.
    uint32_t m = static_cast<uint32_t>((size + SLAB_MIN_CHUNK - 1) / SLAB_MIN_CHUNK - 1);
    // Copies the highest set bit into the bits below it, which the loop then counts. Size 100
    // gives (100 + 39) / 40 - 1 = 2, spread to 3: two bits, so class 3 with chunks of 160 bytes.
    // Size 40 gives 0, no bits and class 1.
    m |= m >> 1;
    m |= m >> 2;
    m |= m >> 4;
    m |= m >> 8;
    int bits = 0;
    while (m) {
        bits++;
        m >>= 1;
    }
    return bits + 1;
}

// The descriptor lies in the page itself, behind the chunks, so a page number is enough to find
// it.
Slab_t *
SlabAllocator::slab (int32_t page_idx) const
{
    return reinterpret_cast<Slab_t *>(page_start(page_idx) + SLAB_TRAILER_OFFSET);
}

uint8_t *
SlabAllocator::page_start (int32_t page_idx) const
{
    return base_ + static_cast<int64_t>(page_idx) * SHM_PAGE_SIZE;
}

// Chunks count from 1, so chunk 1 starts at the page's first byte. The slab's page_idx and
// chunk_size must be set before this is used.
SlabChunk_t *
SlabAllocator::chunk (Slab_t *s, int32_t chunk_idx) const
{
    return reinterpret_cast<SlabChunk_t *>(page_start(s->page_idx) +
                                           (chunk_idx - 1) * s->chunk_size);
}

// Overwrites the pool and the descriptors without taking the lock, so nobody may be using them
// yet. Shm calls it before it stores the magic that lets other processes in.
error
SlabAllocator::InitMem (int32_t size)
{
    if (size <= 0 || size % SHM_PAGE_SIZE != 0) {
        return error::New("Invalid memory size");
    }
    pthread_spin_init(&pool_->lock, PTHREAD_PROCESS_SHARED);
    // Page 0 is left to the segment's header. A segment of four pages gives n = 3: list 0 runs 1,
    // 2, 3, with head 1 and tail 3.
    const int32_t n = size / SHM_PAGE_SIZE - 1;
    pool_->size = size;
    pool_->page_size = SHM_PAGE_SIZE;
    pool_->num_pages = n;
    pool_->free_pages = n;
    pool_->lists[0] = {0, 0, n > 0 ? 1 : 0, n, n, 0};
    for (int i = 1; i < SLAB_NUM_LISTS; i++) {
        pool_->lists[i] = {SLAB_MIN_CHUNK << (i - 1), i, 0, 0, 0, 0};
    }
    for (int32_t k = 1; k <= n; k++) {
        *slab(k) = {SHM_PAGE_SIZE, 0, k, 0, k < n ? k + 1 : 0, k - 1, 0, 0, 0};
    }
    return error::OK();
}

// Also records the list in the page, which is how Free finds the layer later. The page must be on
// no other list, and the callers keep num_slabs and num_free_chunks.
void
SlabAllocator::insertSlabAtHead (Slab_t *s, SlabList_t *layer)
{
    s->list_idx = layer->idx;
    if (layer->head_page_idx == s->page_idx) {
        return;
    }
    if (layer->head_page_idx == 0) {
        SDK_ASSERT(layer->tail_page_idx == 0);
        layer->head_page_idx = layer->tail_page_idx = s->page_idx;
        s->next_page_idx = s->prev_page_idx = 0;
        return;
    }
    s->next_page_idx = layer->head_page_idx;
    slab(layer->head_page_idx)->prev_page_idx = s->page_idx;
    layer->head_page_idx = s->page_idx;
}

void
SlabAllocator::insertSlabAtTail (Slab_t *s, SlabList_t *layer)
{
    s->list_idx = layer->idx;
    if (layer->tail_page_idx == s->page_idx) {
        return;
    }
    if (layer->tail_page_idx == 0) {
        SDK_ASSERT(layer->head_page_idx == 0);
        layer->head_page_idx = layer->tail_page_idx = s->page_idx;
        s->next_page_idx = s->prev_page_idx = 0;
        return;
    }
    s->prev_page_idx = layer->tail_page_idx;
    slab(layer->tail_page_idx)->next_page_idx = s->page_idx;
    layer->tail_page_idx = s->page_idx;
    s->next_page_idx = 0;
}

// Mends the neighbours and the list's ends; the page's own links and the list's counts are left as
// they were, for the caller to deal with.
void
SlabAllocator::removeSlab (Slab_t *s, SlabList_t *layer)
{
    SDK_ASSERT(layer->head_page_idx != 0);
    SDK_ASSERT(layer->tail_page_idx != 0);
    if (layer->head_page_idx == s->page_idx) {
        if (layer->tail_page_idx == s->page_idx) {
            layer->head_page_idx = layer->tail_page_idx = 0;
            return;
        }
        Slab_t *next_slab = slab(s->next_page_idx);
        SDK_ASSERT(next_slab->page_idx == s->next_page_idx);
        layer->head_page_idx = next_slab->page_idx;
        next_slab->prev_page_idx = 0;
    } else if (layer->tail_page_idx == s->page_idx) {
        Slab_t *prev_slab = slab(s->prev_page_idx);
        SDK_ASSERT(prev_slab->page_idx == s->prev_page_idx);
        layer->tail_page_idx = prev_slab->page_idx;
        prev_slab->next_page_idx = 0;
    } else {
        Slab_t *next_slab = slab(s->next_page_idx);
        Slab_t *prev_slab = slab(s->prev_page_idx);
        SDK_ASSERT(next_slab->page_idx == s->next_page_idx);
        SDK_ASSERT(prev_slab->page_idx == s->prev_page_idx);
        prev_slab->next_page_idx = next_slab->page_idx;
        next_slab->prev_page_idx = prev_slab->page_idx;
    }
}

// Cuts the first unused page into chunks for one class. The caller must know that list 0 is not
// empty, and must then insert the page, which is on no list on return.
Slab_t *
SlabAllocator::allocatePage (int32_t chunk_size)
{
    SlabList_t *freelist = &pool_->lists[0];
    SDK_ASSERT(freelist->head_page_idx != 0);
    Slab_t *s = slab(freelist->head_page_idx);
    removeSlab(s, freelist);
    freelist->num_slabs--;
    pool_->free_pages--;
    const int32_t n = chunks_per_page(chunk_size);
    s->chunk_size = chunk_size;
    s->next_page_idx = s->prev_page_idx = 0;
    s->num_chunks = n;
    s->num_free_chunks = n;
    s->free_chunk_head = 1;
    // A free chunk's links lie in its own bytes, which the caller may overwrite once it is handed
    // out. With n = 3 the next links are 2, 3 and 0.
    for (int32_t j = 1; j <= n; j++) {
        *chunk(s, j) = {j, j < n ? j + 1 : 0, j - 1};
    }
    return s;
}

// Only for a page whose chunks are all free: they leave the layer's free count together, or Alloc
// would search the layer for chunks it no longer has.
void
SlabAllocator::freePage (Slab_t *s, SlabList_t *layer)
{
    removeSlab(s, layer);
    SDK_ASSERT(layer->num_free_chunks >= s->num_chunks);
    layer->num_free_chunks -= s->num_chunks;
    layer->num_slabs--;
    SlabList_t *freelist = &pool_->lists[0];
    insertSlabAtHead(s, freelist);
    freelist->num_slabs++;
    pool_->free_pages++;
}

// Pops the first free chunk and lowers the page's count only. Alloc lowers the layer's count,
// whereas freeChunk raises both.
uint8_t *
SlabAllocator::allocateChunk (Slab_t *s, SlabList_t *layer)
{
    SDK_ASSERT(s->num_free_chunks > 0);
    SDK_ASSERT(s->free_chunk_head != 0);
    SlabChunk_t *c = chunk(s, s->free_chunk_head);
    SDK_ASSERT(c->chunk_idx == s->free_chunk_head);
    s->num_free_chunks--;
    if (c->next_chunk_idx != 0) {
        SlabChunk_t *next_chunk = chunk(s, c->next_chunk_idx);
        SDK_ASSERT(next_chunk->chunk_idx == c->next_chunk_idx);
        next_chunk->prev_chunk_idx = 0;
        s->free_chunk_head = c->next_chunk_idx;
    } else {
        // Full pages wait at the tail, so that Alloc finds a free chunk near
        // the head.
        SDK_ASSERT(s->num_free_chunks == 0);
        s->free_chunk_head = 0;
        removeSlab(s, layer);
        insertSlabAtTail(s, layer);
    }
    return reinterpret_cast<uint8_t *>(c);
}

void
SlabAllocator::freeChunk (Slab_t *s, SlabList_t *layer, int32_t chunk_idx)
{
    SDK_ASSERT(chunk_idx != 0);
    s->num_free_chunks++;
    layer->num_free_chunks++;
    *chunk(s, chunk_idx) = {chunk_idx, s->free_chunk_head, 0};
    if (s->free_chunk_head != 0) {
        chunk(s, s->free_chunk_head)->prev_chunk_idx = chunk_idx;
    }
    s->free_chunk_head = chunk_idx;
    // Brings the page to the front, where the next Alloc of this class finds its free chunk at the
    // first step.
    removeSlab(s, layer);
    insertSlabAtHead(s, layer);
}

uint8_t *
SlabAllocator::Alloc (int32_t size)
{
    const int cls = SizeClass(size);
    if (cls == 0) {
        return nullptr;
    }
    spin_guard held(&pool_->lock);
    SlabList_t *layer = &pool_->lists[cls];
    Slab_t *s = nullptr;
    if (layer->head_page_idx != 0 && layer->num_free_chunks != 0) {
        for (int32_t k = layer->head_page_idx; k != 0; k = slab(k)->next_page_idx) {
            if (slab(k)->num_free_chunks != 0) {
                s = slab(k);
                break;
            }
        }
        SDK_ASSERT(s != nullptr && s->num_free_chunks != 0);
    } else {
        if (pool_->lists[0].head_page_idx == 0) {
            return nullptr;
        }
        s = allocatePage(layer->chunk_size);
        insertSlabAtHead(s, layer);
        layer->num_slabs++;
        layer->num_free_chunks += s->num_chunks;
    }
    uint8_t *p = allocateChunk(s, layer);
    layer->num_free_chunks--;
    return p;
}

error
SlabAllocator::Free (uint8_t *p)
{
    if (p < base_ || p >= base_ + pool_->size) {
        return error::New("Invalid memory address to free");
    }
    spin_guard held(&pool_->lock);
    const auto page_idx = static_cast<int32_t>((p - base_) / SHM_PAGE_SIZE);
    Slab_t *s = slab(page_idx);
    if (page_idx == 0 || s->list_idx == 0) {
        return error::New("Duplicate free");
    }
    // Rounds down to the chunk that holds the address: with 40-byte chunks, offset 80 gives 80 /
    // 40 + 1 = 3.
    const auto chunk_idx =
        static_cast<int32_t>((p - page_start(page_idx)) / s->chunk_size) + 1;
    if (chunk_idx > s->num_chunks) {
        // The page's slack or its trailer: no chunk of the caller's.
        return error::New("Invalid memory address to free");
    }
    SlabList_t *layer = &pool_->lists[s->list_idx];
    freeChunk(s, layer, chunk_idx);
    if (s->num_free_chunks == s->num_chunks) {
        freePage(s, layer);
    }
    return error::OK();
}

void
SlabAllocator::Print (void) const
{
    printf("Pool:\nsize: %d, page_size: %d, num_pages: %d, free_pages: %d\n", pool_->size,
           pool_->page_size, pool_->num_pages, pool_->free_pages);
    const SlabList_t &freelist = pool_->lists[0];
    printf("Free list:\n");
    printf("  num_slabs: %d, head_page_idx: %d, tail_page_idx: %d\n", freelist.num_slabs,
           freelist.head_page_idx, freelist.tail_page_idx);
    printf("Layers:\n");
    // Starts at 1, because list 0 has chunk size 0 and chunks_per_page would divide by it.
    for (int i = 1; i < SLAB_NUM_LISTS; i++) {
        const SlabList_t &l = pool_->lists[i];
        printf("  layer: %d, num_slabs: %d, chunk size: %d, chunks: %d, free_chunks: %d\n", l.idx,
               l.num_slabs, l.chunk_size, l.num_slabs * chunks_per_page(l.chunk_size),
               l.num_free_chunks);
        printf("  head_page_idx: %d, tail_page_idx: %d\n", l.head_page_idx, l.tail_page_idx);
    }
}

}    // namespace sdk::metrics
