/*
 * Exercises named stores and their segments through real files: contents shared between processes
 * and kept across store objects, refused arguments, space accounting, file naming and injected
 * failures. The fixture points SHMSTORE_DIR at a scratch directory before a test touches a store,
 * because the store code reads that variable whenever it works out a path. A test keeps its
 * current store object in store_, which TearDown destroys; one that moves on to another object
 * destroys the former first. Destroying an object leaves the store's file behind, which is what
 * lets a later object find the segments again.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "callrecord/callrecord.hpp"
#include "sdk/lib/shmstore/shmstore.hpp"
#include "sdk/test/support.hpp"

using sdk::lib::shmstore;
using sdk::test::in_child;

namespace {

constexpr size_t STORE_SIZE = 64 * 1024;
// Made of letters, digits and '_' alone, so the name goes unchanged into its file name,
// rareva_ethlif_v1.store.
constexpr const char *STORE = "rareva_ethlif_v1";

// Each test has its own store directory.
class ShmstoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv(shmstore::DIR_ENV, dir_.path().c_str(), 1);
        callrecord::reset();
    }
    void TearDown() override
    {
        // store_ may be null here, which destroy accepts.
        shmstore::destroy(store_);
        unsetenv(shmstore::DIR_ENV);
    }

    // The caller owns the object and gets it even when create failed, since the check does not end
    // the test.
    shmstore *created(const char *name = STORE)
    {
        shmstore *s = shmstore::factory();
        EXPECT_EQ(s->create(name, STORE_SIZE), sdk::SDK_RET_OK);
        return s;
    }

    // A record that shows a byte out of place.
    static std::vector<uint8_t> pattern(size_t size)
    {
        std::vector<uint8_t> bytes(size);
        for (size_t i = 0; i < size; i++) {
            // The values run 1, 8, 15 and so on, and repeat only after 256 bytes because 7 is odd,
            // so a shift by fewer bytes is noticed.
            bytes[i] = static_cast<uint8_t>(i * 7 + 1);
        }
        return bytes;
    }
    // A null segment counts as a mismatch, so the result of open_segment can be passed in
    // directly.
    static bool holds(const void *seg, const std::vector<uint8_t> &bytes)
    {
        return seg && memcmp(seg, bytes.data(), bytes.size()) == 0;
    }

    sdk::test::temp_dir dir_{"shmstore_test"};
    shmstore *store_ = nullptr;
};

TEST_F(ShmstoreTest, ASegmentWrittenByAnotherProcessReadsUnchangedHere)
{
    store_ = created();
    const auto ftl = pattern(380);
    // This side opened the store before the segment existed, so the test also covers a segment
    // that appears in a store already in use. The codes 1 and 2 tell a failed open from a failed
    // creation.
    int status = in_child([&] {
        shmstore *other = shmstore::factory();
        if (other->open(STORE, sdk::lib::shm_mode_open) != sdk::SDK_RET_OK) {
            return 1;
        }
        void *seg = other->create_segment("ftl", ftl.size(), 0);
        if (seg == nullptr) {
            return 2;
        }
        memcpy(seg, ftl.data(), ftl.size());
        return 0;
    });
    ASSERT_EQ(status, 0);
    EXPECT_TRUE(store_->segment_exists("ftl"));
    EXPECT_EQ(store_->segment_size("ftl"), ftl.size());
    EXPECT_TRUE(holds(store_->open_segment("ftl"), ftl));
}

TEST_F(ShmstoreTest, SegmentsOutliveTheStoreObjectAndARestart)
{
    const auto lif = pattern(769);
    store_ = created();
    memcpy(store_->create_segment("ftl_lif", lif.size(), 0), lif.data(), lif.size());
    shmstore::destroy(store_);

    store_ = shmstore::factory();
    ASSERT_EQ(store_->open(STORE, sdk::lib::shm_mode_open_readonly), sdk::SDK_RET_OK);
    EXPECT_TRUE(holds(store_->open_segment("ftl_lif"), lif));
    shmstore::destroy(store_);

    // Creating the store again at start-up keeps what the last run left.
    store_ = created();
    EXPECT_EQ(store_->segment_size("ftl_lif"), lif.size());
    EXPECT_TRUE(holds(store_->open_segment("ftl_lif"), lif));
}

TEST_F(ShmstoreTest, SegmentsExistWithTheirSizeOnlyOnceCreated)
{
    store_ = created();
    EXPECT_FALSE(store_->segment_exists("crypto0"));
    EXPECT_EQ(store_->segment_size("crypto0"), 0u);
    EXPECT_EQ(store_->open_segment("crypto0"), nullptr);

    auto *seg = static_cast<uint8_t *>(store_->create_segment("crypto0", 569, 64));
    ASSERT_NE(seg, nullptr);
    // The alignment asked for holds for the address handed out, not just for an offset within the
    // store.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(seg) % 64, 0u);
    EXPECT_TRUE(store_->segment_exists("crypto0"));
    EXPECT_EQ(store_->segment_size("crypto0"), 569u);

    // A segment made again under its name is a new, cleared record.
    memset(seg, 0xA5, 569);
    seg = static_cast<uint8_t *>(store_->create_segment("crypto0", 858, 0));
    ASSERT_NE(seg, nullptr);
    EXPECT_EQ(store_->segment_size("crypto0"), 858u);
    EXPECT_TRUE(holds(seg, std::vector<uint8_t>(858, 0)));
}

TEST_F(ShmstoreTest, RefusesSegmentsItCannotHold)
{
    store_ = created();
    // 65537 bytes fail the comparison with the store's size. 65520 bytes pass it, but the
    // manager's own bookkeeping leaves less room than that. An alignment of 24 fails because 24 &
    // 23 is 16, not 0.
    struct case_s {
        const char *what;
        const char *name;
        size_t size;
        size_t align;
    } cases[] = {
        {"larger than the store", "big", STORE_SIZE + 1, 0},
        {"beyond the room left", "big", STORE_SIZE - 16, 0},
        {"empty", "empty", 0, 0},
        {"alignment not a power of two", "odd", 64, 24},
        {"no name", nullptr, 64, 0},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(store_->create_segment(c.name, c.size, c.align), nullptr) << c.what;
    }
    EXPECT_FALSE(store_->segment_exists("big"));
    // The refusals above have not used up the store: half its size still fits.
    EXPECT_NE(store_->create_segment("fits", STORE_SIZE / 2, 0), nullptr);
}

// Callers weigh segments before they make them: a segment takes no more of
// the store than its footprint, and hardly less, whatever its name and
// size; as many segments as their footprints fit in the room left are all
// made.
TEST_F(ShmstoreTest, ASegmentTakesAtMostItsFootprint)
{
    store_ = created();
    // For the name "a" and 1 byte, the data takes the minimum block of 48 bytes and the record 64
    // + 1 + 1 = 66, rounded up to 80, a footprint of 128.
    const struct {
        std::string name;
        size_t size;
    } cases[] = {
        {"a", 1},
        {"eth0", 6850},
        {"eth0_vf_127", 6850},
        {"eth0_vf_127_4294967295", 1040},
        {std::string(200, 'n'), 64},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const size_t before = store_->free_size();
        ASSERT_NE(store_->create_segment(c.name.c_str(), c.size, 0), nullptr);
        const size_t taken = before - store_->free_size();
        const size_t footprint = shmstore::segment_footprint(c.name.size(), c.size);
        EXPECT_LE(taken, footprint);
        // The estimate may exceed the real use by one 16-byte unit at most. The subtraction is
        // unsigned, so a footprint that was too small would wrap around and fail here as well.
        EXPECT_LE(footprint - taken, 16u);
    }
    // 1008 bytes of data block and 80 of record make 1088 for each segment, so at most 60 fit in
    // 64 KiB. The names start at seg_1000 to keep them at the 8 characters assumed here.
    const size_t fitting = store_->free_size() / shmstore::segment_footprint(8, 1000);
    for (size_t i = 0; i < fitting; i++) {
        const std::string name = "seg_" + std::to_string(1000 + i);
        ASSERT_NE(store_->create_segment(name.c_str(), 1000, 0), nullptr) << i << " of " << fitting;
    }
}

TEST_F(ShmstoreTest, RefusesStoresItCannotOpen)
{
    // A refused open or create leaves the object without a store, so one object serves for all
    // these attempts.
    shmstore *empty = shmstore::factory();
    EXPECT_EQ(empty->open(STORE, sdk::lib::shm_mode_open), sdk::SDK_RET_ENTRY_NOT_FOUND);
    EXPECT_EQ(empty->create_segment("ftl", 380, 0), nullptr);
    EXPECT_EQ(empty->create(nullptr, STORE_SIZE), sdk::SDK_RET_INVALID_ARG);
    // Each '.' becomes "%2E", so 200 of them give 600 characters plus the suffix, beyond the 255
    // allowed for a file name.
    EXPECT_EQ(empty->create(std::string(200, '.').c_str(), STORE_SIZE),
              sdk::SDK_RET_INVALID_ARG);
    EXPECT_EQ(empty->open(STORE, sdk::lib::shm_mode_create), sdk::SDK_RET_INVALID_ARG);
    shmstore::destroy(empty);

    store_ = created();
    // An object holds one store for its lifetime; a second create is refused before its name is
    // looked at.
    EXPECT_EQ(store_->create("another", STORE_SIZE), sdk::SDK_RET_ENTRY_EXISTS);

    shmstore *reader = shmstore::factory();
    ASSERT_EQ(reader->open(STORE, sdk::lib::shm_mode_open_readonly), sdk::SDK_RET_OK);
    EXPECT_EQ(reader->create_segment("ftl", 380, 0), nullptr);
    shmstore::destroy(reader);

    // store_ still holds the store at this point; removal takes away the name, and TearDown
    // destroys the object afterwards.
    shmstore::remove(STORE);
    EXPECT_FALSE(shmstore::exists(STORE));
}

// A fresh card root has not even the store directory's parents.
TEST_F(ShmstoreTest, ACreatedStoreMakesItsDirectoryAndItsParents)
{
    const std::string dir = dir_.path() + "/card/tlvr/run";
    // Replaces the directory set by SetUp, which works because no path is remembered from before.
    setenv(shmstore::DIR_ENV, dir.c_str(), 1);
    store_ = created();
    EXPECT_TRUE(std::filesystem::is_directory(dir));
    EXPECT_TRUE(shmstore::exists(STORE));
}

TEST_F(ShmstoreTest, EveryStoreNameIsOneFileOfTheStoreDirectory)
{
    // The list pairs names that a simpler encoding would merge: "a/b" becomes a%2Fb.store, while
    // "a%2Fb" becomes a%252Fb.store because '%' is encoded too.
    const char *names[] = {"/tlvr/run/rareva_meta", "tlvr_run_rareva_meta", "../escape",
                           "..", "a/b", "a%2Fb", "rareva_ftl_v1"};
    std::set<std::string> files;
    for (const char *name : names) {
        const std::filesystem::path path = shmstore::backing_path(name);
        EXPECT_EQ(path.parent_path(), dir_.path()) << name;
        EXPECT_EQ(path.filename().string().find('/'), std::string::npos) << name;
        EXPECT_NE(path.filename(), "..") << name;
        files.insert(path.string());
    }
    EXPECT_EQ(files.size(), std::size(names));

    store_ = created("/tlvr/run/rareva_meta");
    EXPECT_TRUE(std::filesystem::exists(shmstore::backing_path("/tlvr/run/rareva_meta")));
    EXPECT_TRUE(shmstore::exists("/tlvr/run/rareva_meta"));
    EXPECT_FALSE(shmstore::exists("tlvr_run_rareva_meta"));
}

TEST_F(ShmstoreTest, AnInjectedFailureHitsOneCallAndIsLogged)
{
    store_ = created();
    callrecord::log_start();
    // The injected failure is used up by the first call, which returns null without creating
    // anything; the second call runs normally and logs the segment's address as its result.
    callrecord::fail_next("shmstore::create_segment", -1);
    EXPECT_EQ(store_->create_segment("ftl", 380, 0), nullptr);
    EXPECT_NE(store_->create_segment("ftl", 380, 0), nullptr);
    const auto log = callrecord::calls("shmstore::create_segment");
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].args, "name=ftl size=380 align=0");
    EXPECT_EQ(log[0].result, -1);
    EXPECT_NE(log[1].result, 0);

    // The failed call never reaches the store code, so the object still holds no store and the
    // same open can succeed on the next line.
    callrecord::fail_next("shmstore::open", sdk::SDK_RET_ERR);
    shmstore *other = shmstore::factory();
    EXPECT_EQ(other->open(STORE, sdk::lib::shm_mode_open), sdk::SDK_RET_ERR);
    EXPECT_EQ(other->open(STORE, sdk::lib::shm_mode_open), sdk::SDK_RET_OK);
    shmstore::destroy(other);
}

// A store file cut short or overwritten (a creator that died, a stray
// file) fails to open instead of hanging or crashing the process.
TEST_F(ShmstoreTest, AFileThatIsNoStoreIsRefused)
{
    // The empty file is below the 17-byte minimum and is refused before the shared-memory library
    // sees it. The text has 36 bytes, passes that check and has to be turned down further on.
    for (const char *text : {"", "not a store, just some bytes of text"}) {
        std::ofstream(shmstore::backing_path(STORE)) << text;
        EXPECT_FALSE(shmstore::exists(STORE)) << text;
        store_ = shmstore::factory();
        EXPECT_NE(store_->open(STORE, sdk::lib::shm_mode_open), sdk::SDK_RET_OK) << text;
        EXPECT_NE(store_->create(STORE, STORE_SIZE), sdk::SDK_RET_OK) << text;
        shmstore::destroy(store_);
        // Keeps TearDown from destroying the object a second time.
        store_ = nullptr;
    }
}

}    // namespace
