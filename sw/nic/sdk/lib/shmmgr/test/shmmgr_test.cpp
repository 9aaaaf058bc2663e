/*
 * Checks the shared-memory manager over four kinds of backing: a named POSIX area, a file when the
 * name holds a slash, an area at a fixed address, and a buffer that the caller owns. Tests get a
 * manager from factory, take anonymous blocks or named segments from it, and finish with destroy.
 * Failures come in three forms that callers must tell apart: a null result, an exception, or an
 * SDK assertion. Where another process must see the same data, the test runs a lambda through
 * in_child, and the lambda returns 0 for success.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include <boost/interprocess/managed_shared_memory.hpp>

#include "sdk/lib/shmmgr/shmmgr.hpp"
#include "sdk/test/expect_assert.hpp"
#include "sdk/test/support.hpp"

using sdk::test::in_child;

using namespace sdk::lib;

namespace {

// 1 MiB (1048576 bytes); requests for twice this size serve below as ones that cannot fit.
constexpr size_t AREA_SIZE = 1 << 20;

// Names unique to this test run, so that parallel runs do not meet.
std::string
unique_name (const char *what)
{
    // Build names before starting a child: getpid() there gives another number, and so another
    // name.
    return std::string("shmmgr_test_") + what + "_" + std::to_string(getpid());
}

std::string
temp_file (const char *what)
{
    // The directory part puts a slash in the name, which makes factory use a file instead of a
    // POSIX object.
    const char *dir = getenv("TMPDIR");
    return std::string(dir ? dir : "/tmp") + "/" + unique_name(what);
}

// A fresh POSIX shared-memory area for each test, removed afterwards.
class ShmmgrTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        name_ = unique_name(::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Create mode throws when the name is taken, so an area left by a crashed run with the
        // same process id has to go first.
        shmmgr::remove(name_.c_str());
        mgr_ = shmmgr::factory(name_.c_str(), AREA_SIZE, shm_mode_create);
        ASSERT_NE(mgr_, nullptr);
    }
    // Runs even when SetUp failed; mgr_ is then still null, which destroy accepts.
    void TearDown() override { shmmgr::destroy(mgr_); }

    std::string name_;
    shmmgr *mgr_ = nullptr;
};

// A size too small to hold an area gives null, not an exception. Open-or-create is refused too, as
// it might have to create. The exists checks show that a refused call leaves no object behind.
TEST(ShmmgrFactory, RefusesAreasTooSmallToCreateAndNullNames)
{
    std::string name = unique_name("small");
    EXPECT_EQ(shmmgr::factory(name.c_str(), 16, shm_mode_create), nullptr);
    EXPECT_EQ(shmmgr::factory(name.c_str(), 16, shm_mode_open_or_create), nullptr);
    EXPECT_EQ(shmmgr::factory(nullptr, AREA_SIZE, shm_mode_create), nullptr);
    EXPECT_FALSE(shmmgr::exists(name.c_str()));
    EXPECT_FALSE(shmmgr::exists(nullptr));
}

TEST_F(ShmmgrTest, SmallSizeStillOpensAnExistingArea)
{
    EXPECT_TRUE(shmmgr::exists(name_.c_str()));
    // When opening, the size argument does not matter: 16 would be refused for creation, yet both
    // openers report the area's real 1048576 bytes.
    shmmgr *rw = shmmgr::factory(name_.c_str(), 16, shm_mode_open);
    shmmgr *ro = shmmgr::factory(name_.c_str(), 16, shm_mode_open_readonly);
    ASSERT_NE(rw, nullptr);
    ASSERT_NE(ro, nullptr);
    EXPECT_EQ(rw->size(), AREA_SIZE);
    EXPECT_EQ(ro->size(), AREA_SIZE);
    shmmgr::destroy(ro);
    shmmgr::destroy(rw);
}

TEST_F(ShmmgrTest, CreatingAnExistingAreaRaisesTheLibraryError)
{
    // A taken name throws, while a size too small returns null, so callers of factory must handle
    // both.
    EXPECT_ANY_THROW(shmmgr::factory(name_.c_str(), AREA_SIZE, shm_mode_create));
}

TEST_F(ShmmgrTest, AllocHandsOutZeroedAlignedBlocks)
{
    size_t before = mgr_->free_size();
    auto *a = static_cast<uint8_t *>(mgr_->alloc(100, 0, false));
    ASSERT_NE(a, nullptr);
    // Dirties the block before freeing it, so that a later alloc reusing this memory passes the
    // zero check only if it clears the bytes itself.
    memset(a, 0xFF, 100);
    mgr_->free(a);
    auto *b = static_cast<uint8_t *>(mgr_->alloc(100, 256, false));
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(b) % 256, 0u);
    for (int i = 0; i < 100; i++) {
        ASSERT_EQ(b[i], 0) << i;
    }
    EXPECT_LT(mgr_->free_size(), before);
    mgr_->free(b);
    // Freeing null is allowed and changes nothing, as the exact comparison of free_size on the
    // next line confirms.
    mgr_->free(nullptr);
    EXPECT_EQ(mgr_->free_size(), before);
    // An anonymous request that cannot fit throws; segment_find returns null in the same
    // situation.
    EXPECT_ANY_THROW(mgr_->alloc(2 * AREA_SIZE));
}

TEST_F(ShmmgrTest, AllocRefusesAlignmentsBelowFourOrNotPowersOfTwo)
{
    // The two values break one rule each: 2 is a power of two but below four, 24 is large enough
    // but not a power of two. segment_find applies the same check when it creates.
    EXPECT_SDK_ASSERT(mgr_->alloc(64, 2), "ASSERT FAILURE");
    EXPECT_SDK_ASSERT(mgr_->alloc(64, 24), "ASSERT FAILURE");
    EXPECT_SDK_ASSERT(mgr_->segment_find("x", true, 64, 2), "ASSERT FAILURE");
}

TEST_F(ShmmgrTest, SegmentFindFollowsItsCreateAndSizeRules)
{
    EXPECT_EQ(mgr_->segment_find("seg", false, 0, 0), nullptr);
    // A new segment needs a size: creating with 0 gives null and does not register the name.
    EXPECT_EQ(mgr_->segment_find("seg", true, 0, 0), nullptr);
    EXPECT_FALSE(mgr_->segment_exists("seg"));

    void *first = mgr_->segment_find("seg", true, 128, 64);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(first) % 64, 0u);
    EXPECT_EQ(mgr_->get_segment_size("seg"), 128u);

    // In a lookup the size is a minimum, not an exact match: the 128-byte block is found for 0, 64
    // and 128, but asking for 129 gives null.
    struct lookup_case_s {
        size_t size;
        bool found;
    } cases[] = {{0, true}, {64, true}, {128, true}, {129, false}};
    for (const auto &c : cases) {
        EXPECT_EQ(mgr_->segment_find("seg", false, c.size, 0) == first, c.found) << c.size;
    }

    // Creating again replaces the block: the old one returns to the area.
    size_t free_before = mgr_->free_size();
    void *second = mgr_->segment_find("seg", true, 256, 0);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(mgr_->get_segment_size("seg"), 256u);
    EXPECT_EQ(mgr_->segment_find("seg", false, 0, 0), second);
    // Free space may fall by at most 256 here, because the old 128 bytes come back. If the old
    // block leaked, the drop would be 256 plus the new block's bookkeeping, and the check would
    // fail.
    EXPECT_GE(mgr_->free_size() + 256, free_before);

    EXPECT_EQ(mgr_->segment_find("huge", true, 2 * AREA_SIZE, 0), nullptr);
    EXPECT_FALSE(mgr_->segment_exists("huge"));

    // The first call frees the block and its name, so the second finds nothing and returns false;
    // a missing name has size 0.
    EXPECT_TRUE(mgr_->segment_free("seg"));
    EXPECT_FALSE(mgr_->segment_free("seg"));
    EXPECT_EQ(mgr_->get_segment_size("seg"), 0u);
}

TEST_F(ShmmgrTest, SegmentWalkVisitsEveryNamedBlockInNameOrder)
{
    // Created in reverse order, so that "ab" below can only come from walking by name and not by
    // age.
    void *b = mgr_->segment_find("b", true, 32, 0);
    void *a = mgr_->segment_find("a", true, 16, 0);
    mgr_->alloc(64);    // anonymous: not walked
    std::map<std::string, std::pair<size_t, void *>> seen;
    std::string order;
    auto ctxt = std::make_pair(&seen, &order);
    // The callback captures nothing, so its state travels through the void pointer: the map
    // collects size and address, the string the order of visits. A block visited twice would
    // lengthen the string.
    mgr_->segment_walk(&ctxt, [](void *c, const char *name, size_t size, void *block) {
        auto *p = static_cast<decltype(ctxt) *>(c);
        (*p->first)[name] = {size, block};
        *p->second += name;
    });
    EXPECT_EQ(order, "ab");
    EXPECT_EQ(seen["a"], std::make_pair(size_t{16}, a));
    EXPECT_EQ(seen["b"], std::make_pair(size_t{32}, b));
}

// The record of the named block, found in the area by what it holds: the
// block's size after its distance back to the block.
shm_segment *
record_of (shmmgr *mgr, void *block, size_t size)
{
    // The cast holds only for a manager over a named POSIX area, such as the fixture's.
    auto *area = static_cast<boost::interprocess::managed_shared_memory *>(mgr->mmgr());
    auto *base = static_cast<char *>(area->get_address());
    // Scans in steps of 8 bytes from the area's start, and the bound keeps the last record read
    // inside the area.
    for (size_t at = 0; at + sizeof(shm_segment) <= area->get_size(); at += 8) {
        auto *rec = reinterpret_cast<shm_segment *>(base + at);
        // The size is compared first, so block() is worked out only for candidates whose size
        // already matches.
        if (rec->size == size && rec->block() == block) {
            return rec;
        }
    }
    return nullptr;
}

// What an earlier process left may be damaged: a record that places its
// block outside the area, or runs past its end, names no block.
TEST_F(ShmmgrTest, ARecordThatLeavesTheAreaNamesNoBlock)
{
    void *block = mgr_->segment_find("seg", true, 128, 0);
    ASSERT_NE(block, nullptr);
    // Must run while the record is intact, since the search relies on its true size and offset.
    shm_segment *rec = record_of(mgr_, block, 128);
    ASSERT_NE(rec, nullptr);
    const shm_segment kept = *rec;
    // The offset is subtracted from the record's position, so adding 2^40 moves the block far
    // below the area, and subtracting 4 MiB moves it above the 1 MiB area. A size of the whole
    // area overruns the end because the block does not start at the area's first byte. With the
    // largest 64-bit size, start plus size wraps to start minus 1, which a plain comparison with
    // the end would let through.
    const struct {
        const char *what;
        int64_t offset;
        uint64_t size;
    } cases[] = {
        {"a block before the area", kept.offset + (int64_t{1} << 40), 128},
        {"a block after the area", kept.offset - int64_t{AREA_SIZE} * 4, 128},
        {"a size past the area's end", kept.offset, uint64_t{AREA_SIZE}},
        {"a size that wraps", kept.offset, ~uint64_t{0}},
    };
    for (const auto &c : cases) {
        // Both fields are set in every round from the saved copy, so no damage carries over to the
        // next case.
        rec->offset = c.offset;
        rec->size = c.size;
        EXPECT_EQ(mgr_->segment_find("seg", false, 0, 0), nullptr) << c.what;
        EXPECT_EQ(mgr_->get_segment_size("seg"), 0u) << c.what;
        EXPECT_FALSE(mgr_->segment_exists("seg")) << c.what;
        // The walk has to skip the damaged record too, without calling back.
        int walked = 0;
        mgr_->segment_walk(&walked, [](void *w, const char *, size_t, void *) {
            ++*static_cast<int *>(w);
        });
        EXPECT_EQ(walked, 0) << c.what;
    }
    // Created again, the name has a sound block; the damaged one was not
    // handed back to the area.
    void *fresh = mgr_->segment_find("seg", true, 64, 0);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(mgr_->segment_find("seg", false, 0, 0), fresh);
    EXPECT_EQ(mgr_->get_segment_size("seg"), 64u);
}

TEST_F(ShmmgrTest, SecondProcessFindsNamedBlockThatTheFirstCreated)
{
    auto *mine = static_cast<char *>(mgr_->segment_find("shared", true, 64, 0));
    ASSERT_NE(mine, nullptr);
    strcpy(mine, "from the first process");

    // The child maps the area anew (at another address), reads the
    // block, and creates one of its own for this process to find.
    std::string name = name_;
    ASSERT_EQ(in_child([&] {
                  // Size 0 is enough for opening. The child does not call destroy, since that can
                  // take away the name, which the read-only opener below still needs.
                  shmmgr *other = shmmgr::factory(name.c_str(), 0, shm_mode_open);
                  auto *theirs = static_cast<char *>(other->segment_find("shared", false));
                  // Equal pointers would mean the child was looking at the first mapping and not
                  // its own, so the test would prove nothing about finding blocks at another
                  // address.
                  if (theirs == nullptr || theirs == mine ||
                      strcmp(theirs, "from the first process") != 0) {
                      return 1;
                  }
                  auto *reply = static_cast<char *>(other->segment_find("reply", true, 64));
                  strcpy(reply, "from the second process");
                  return 0;
              }),
              0);
    // The manager opened before the child ran finds the new name, so the index of names must live
    // in the shared area and not in each manager.
    auto *reply = static_cast<char *>(mgr_->segment_find("reply", false, 64));
    ASSERT_NE(reply, nullptr);
    EXPECT_STREQ(reply, "from the second process");

    // A read-only opener sees the same blocks.
    EXPECT_EQ(in_child([&] {
                  shmmgr *ro = shmmgr::factory(name.c_str(), 0, shm_mode_open_readonly);
                  auto *seen = static_cast<char *>(ro->segment_find("reply", false));
                  return seen && strcmp(seen, "from the second process") == 0 ? 0 : 1;
              }),
              0);
}

TEST(ShmmgrDestroy, RemovesTheObjectSoLaterOpensFail)
{
    std::string name = unique_name("destroy");
    shmmgr *mgr = shmmgr::factory(name.c_str(), AREA_SIZE, shm_mode_open_or_create);
    ASSERT_NE(mgr, nullptr);
    auto *block = static_cast<char *>(mgr->segment_find("kept", true, 16));
    strcpy(block, "still mapped");
    shmmgr::destroy(mgr);
    // destroy takes away the name but leaves this mapping readable, so pointers into the area
    // still work afterwards.
    EXPECT_STREQ(block, "still mapped");
    EXPECT_FALSE(shmmgr::exists(name.c_str()));
    // Opening a missing area throws; it does not return null.
    EXPECT_ANY_THROW(shmmgr::factory(name.c_str(), AREA_SIZE, shm_mode_open));
    shmmgr::destroy(nullptr);
}

TEST(ShmmgrMappedFile, NameWithSlashIsAFileThatOutlivesTheMapping)
{
    std::string path = temp_file("file");
    shmmgr::remove(path.c_str());
    shmmgr *mgr = shmmgr::factory(path.c_str(), AREA_SIZE, shm_mode_create);
    ASSERT_NE(mgr, nullptr);
    strcpy(static_cast<char *>(mgr->segment_find("rec", true, 32)), "on disk");
    // The file lies at exactly the path given as the name.
    EXPECT_EQ(access(path.c_str(), F_OK), 0);
    EXPECT_TRUE(shmmgr::exists(path.c_str()));
    EXPECT_EQ(in_child([&] {
                  shmmgr *other = shmmgr::factory(path.c_str(), 0, shm_mode_open);
                  auto *rec = static_cast<char *>(other->segment_find("rec", false));
                  return rec && strcmp(rec, "on disk") == 0 ? 0 : 1;
              }),
              0);
    shmmgr::destroy(mgr);
    // destroy deletes the file as well, so its contents last only until then.
    EXPECT_NE(access(path.c_str(), F_OK), 0);
}

TEST(ShmmgrFixed, MapsAtTheGivenAddressAndHasNoNamedBlocks)
{
    std::string name = unique_name("fixed");
    shmmgr::remove(name.c_str());
    // Nothing else in the process may occupy this range, or the area could not be placed there.
    void *base = reinterpret_cast<void *>(0x500000000000ull);
    shmmgr *mgr = shmmgr::factory(name.c_str(), AREA_SIZE, shm_mode_create, base);
    ASSERT_NE(mgr, nullptr);
    void *block = mgr->alloc(64, 64);
    EXPECT_GE(block, base);
    EXPECT_LT(block, static_cast<char *>(base) + AREA_SIZE);
    // Of the segment calls tried here, only the size query answers, with 0; find, exists and free
    // assert instead.
    EXPECT_EQ(mgr->get_segment_size("none"), 0u);
    // The expected text is the asserted condition itself, so renaming that member in the manager
    // means changing these lines.
    EXPECT_SDK_ASSERT(mgr->segment_find("x", true, 64), "fixed_ == false");
    EXPECT_SDK_ASSERT(mgr->segment_exists("x"), "fixed_ == false");
    EXPECT_SDK_ASSERT(mgr->segment_free("x"), "fixed_ == false");
    // A file-backed name cannot be combined with a fixed address.
    EXPECT_SDK_ASSERT(shmmgr::factory("a/b", AREA_SIZE, shm_mode_create, base), "ASSERT FAILURE");
    shmmgr::destroy(mgr);
}

// A caller's buffer, aligned as the manager requires.
class ShmmgrExtBuff : public ::testing::Test {
protected:
    // aligned_alloc wants a size that is a multiple of the alignment; 1048576 is 16384 times 64.
    void SetUp() override { buf_ = static_cast<char *>(aligned_alloc(64, AREA_SIZE)); }
    // The fixture owns the buffer, so destroy must not free it. The global free is meant, not a
    // manager's.
    void TearDown() override { ::free(buf_); }
    char *buf_ = nullptr;
};

TEST_F(ShmmgrExtBuff, SecondManagerOverTheSameBufferFindsNamedBlocks)
{
    shmmgr *mgr = shmmgr::factory(nullptr, AREA_SIZE, shm_mode_create, buf_, true);
    ASSERT_NE(mgr, nullptr);
    EXPECT_STREQ(mgr->name(), "");
    void *block = mgr->segment_find("rec", true, 48);
    ASSERT_NE(block, nullptr);
    EXPECT_GE(static_cast<char *>(block), buf_);

    // Open mode takes the buffer as it stands, so the second manager finds the first one's segment
    // at the same address.
    shmmgr *again = shmmgr::factory(nullptr, AREA_SIZE, shm_mode_open, buf_, true);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->segment_find("rec", false), block);
    shmmgr::destroy(again);
    shmmgr::destroy(mgr);
}

TEST_F(ShmmgrExtBuff, RefusesOpenOrCreateMisalignedAndTooSmallBuffers)
{
    EXPECT_EQ(shmmgr::factory(nullptr, AREA_SIZE, shm_mode_open_or_create, buf_, true), nullptr);
    // buf_ + 8 leaves a remainder of 8 when divided by 64, and the size shrinks by 8 to stay
    // inside the buffer, so alignment is the only thing wrong.
    EXPECT_SDK_ASSERT(shmmgr::factory(nullptr, AREA_SIZE - 8, shm_mode_create, buf_ + 8, true),
                 "ASSERT FAILURE");
    // A buffer too small throws, whereas a named area too small gives null.
    EXPECT_ANY_THROW(shmmgr::factory(nullptr, 32, shm_mode_create, buf_, true));
}

}    // namespace
