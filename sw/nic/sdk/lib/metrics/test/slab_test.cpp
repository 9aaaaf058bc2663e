// The slab allocator over a pool in ordinary memory: the pool keeps all
// its state in the bytes it is given.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "sdk/lib/metrics/slab_mgr.hpp"

using sdk::metrics::SHM_PAGE_SIZE;
using sdk::metrics::shm_header_t;
using sdk::metrics::Slab_t;
using sdk::metrics::SlabAllocator;

namespace {

// Each case lays out a fresh pool, then checks both what the allocator returns and the bookkeeping
// it leaves in the pool's own bytes.
class SlabTest : public ::testing::Test {
protected:
    // Has to run before the other helpers, which read mem_ and hdr_. The size is a whole number of
    // pages, as aligned_alloc wants a multiple of the alignment. Page 0 holds the pool's header,
    // so 8 pages leave 7 for slabs.
    void lay_out(int32_t pages)
    {
        size_ = pages * SHM_PAGE_SIZE;
        mem_.reset(static_cast<uint8_t *>(aligned_alloc(SHM_PAGE_SIZE, size_)));
        hdr_ = reinterpret_cast<shm_header_t *>(mem_.get());
        slab_ = std::make_unique<SlabAllocator>(&hdr_->pool, mem_.get(), 1);
        ASSERT_TRUE(slab_->InitMem(size_).IsOK());
    }
    Slab_t *trailer(const uint8_t *p) const
    {
        // The division drops the offset within the page, so any address in a page, even that of
        // the trailer itself, leads to the same trailer.
        const auto page = (p - mem_.get()) / SHM_PAGE_SIZE;
        return reinterpret_cast<Slab_t *>(mem_.get() + page * SHM_PAGE_SIZE +
                                          sdk::metrics::SLAB_TRAILER_OFFSET);
    }
    int32_t page_of(const uint8_t *p) const
    {
        return static_cast<int32_t>((p - mem_.get()) / SHM_PAGE_SIZE);
    }
    // List 0 holds the free pages, lists 1 to 10 the size classes.
    const sdk::metrics::SlabList_t &list(int i) const { return hdr_->pool.lists[i]; }

    struct free_deleter {
        void operator()(uint8_t *p) const { free(p); }
    };
    std::unique_ptr<uint8_t, free_deleter> mem_;
    int32_t size_ = 0;
    shm_header_t *hdr_ = nullptr;
    // Declared after mem_, so it is destroyed before the memory it works in.
    std::unique_ptr<SlabAllocator> slab_;
};

TEST_F(SlabTest, RequestsTakeTheSmallestClassThatHoldsThem)
{
    lay_out(16);
    struct {
        int32_t size;
        int cls;
    } cases[] = {{1, 1}, {40, 1}, {41, 2}, {80, 2}, {81, 3}, {20156, 10}, {20480, 10},
                 {0, 0}, {-1, 0}, {20481, 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.size);
        EXPECT_EQ(SlabAllocator::SizeClass(c.size), c.cls);
        uint8_t *p = slab_->Alloc(c.size);
        if (c.cls == 0) {
            EXPECT_EQ(p, nullptr);
            continue;
        }
        ASSERT_NE(p, nullptr);
        // Chunk sizes double from 40 bytes: class 3 has 40 << 2 = 160, class 10 has 40 << 9 =
        // 20480.
        EXPECT_EQ(trailer(p)->chunk_size, 40 << (c.cls - 1));
        EXPECT_EQ(trailer(p)->list_idx, c.cls);
    }
}

TEST_F(SlabTest, FullPagesWaitAtTheTailAndFreedOnesReturnToTheHead)
{
    lay_out(8);
    // Class 10 holds three chunks a page.
    uint8_t *a[3];
    // These three fill one page, so the next allocation has to open another.
    for (auto &p : a) {
        p = slab_->Alloc(20480);
    }
    const int32_t page_a = page_of(a[0]);
    uint8_t *b = slab_->Alloc(20480);
    const int32_t page_b = page_of(b);
    ASSERT_NE(page_a, page_b);
    EXPECT_EQ(list(10).head_page_idx, page_b);
    EXPECT_EQ(list(10).tail_page_idx, page_a);

    ASSERT_TRUE(slab_->Free(a[1] + 7).IsOK());    // any byte of a chunk frees it
    EXPECT_EQ(list(10).head_page_idx, page_a);
    EXPECT_EQ(list(10).tail_page_idx, page_b);
    // 20000 rounds up to class 10, and a[1] is the one free chunk of the head page. Taking it
    // fills the page, which goes back to the tail.
    EXPECT_EQ(slab_->Alloc(20000), a[1]);
    EXPECT_EQ(list(10).head_page_idx, page_b);
    EXPECT_EQ(list(10).tail_page_idx, page_a);
    // Page b has 3 - 1 = 2 chunks left, page a none.
    EXPECT_EQ(list(10).num_free_chunks, 2);

    // The last free gives the page back; a further free in it is refused.
    const int32_t free_pages = hdr_->pool.free_pages;
    ASSERT_TRUE(slab_->Free(b).IsOK());
    EXPECT_EQ(hdr_->pool.free_pages, free_pages + 1);
    EXPECT_EQ(trailer(b)->list_idx, 0);
    EXPECT_EQ(list(10).num_slabs, 1);
    EXPECT_EQ(list(10).num_free_chunks, 0);
    EXPECT_EQ(slab_->Free(b).Error(), "Duplicate free");
}

TEST_F(SlabTest, NoFreePageLeavesTheCountsAsTheyWere)
{
    lay_out(4);    // three slab pages
    for (int cls = 1; cls <= 3; cls++) {
        ASSERT_NE(slab_->Alloc(40 << (cls - 1)), nullptr);
    }
    EXPECT_EQ(hdr_->pool.free_pages, 0);
    // 320 bytes need class 4, which has no page yet; free chunks in the pages of smaller classes
    // cannot serve it.
    EXPECT_EQ(slab_->Alloc(320), nullptr);
    EXPECT_EQ(hdr_->pool.free_pages, 0);
    EXPECT_EQ(list(4).num_slabs, 0);
    EXPECT_EQ(list(4).num_free_chunks, 0);
    // A page holds 1637 chunks of 40 bytes, and one is taken.
    EXPECT_EQ(list(1).num_free_chunks, 1636);
}

TEST_F(SlabTest, RefusedFrees)
{
    lay_out(4);
    EXPECT_EQ(slab_->Free(mem_.get() + size_).Error(), "Invalid memory address to free");
    EXPECT_EQ(slab_->Free(mem_.get() - 1).Error(), "Invalid memory address to free");
    // This address lies inside the memory, so the answer differs from that for the two just
    // outside it.
    EXPECT_EQ(slab_->Free(mem_.get() + 100).Error(), "Duplicate free");    // page 0
    uint8_t *p = slab_->Alloc(20480);
    // The page's trailer belongs to no chunk.
    EXPECT_EQ(slab_->Free(reinterpret_cast<uint8_t *>(trailer(p))).Error(),
              "Invalid memory address to free");
    EXPECT_EQ(SlabAllocator(&hdr_->pool, mem_.get(), 1).InitMem(size_ + 1).Error(),
              "Invalid memory size");
}

TEST_F(SlabTest, FreshPoolPutsEveryPageOnTheFreeList)
{
    lay_out(512);
    // 512 pages less page 0.
    EXPECT_EQ(hdr_->pool.num_pages, 511);
    EXPECT_EQ(list(0).num_slabs, 511);
    EXPECT_EQ(list(0).head_page_idx, 1);
    EXPECT_EQ(list(0).tail_page_idx, 511);
    // Print writes to standard output, so the capture has to start before it and end after it.
    testing::internal::CaptureStdout();
    slab_->Print();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("  layer: 10, num_slabs: 0, chunk size: 20480, chunks: 0, free_chunks: 0\n"),
              std::string::npos);
}

}    // namespace
