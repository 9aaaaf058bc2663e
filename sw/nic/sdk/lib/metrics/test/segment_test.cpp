// The segment: who creates and initialises it, how others wait, and the
// checks of Alloc, Free and MemUnmap.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "segment_fixture.hpp"
#include "sdk/lib/metrics/shm.hpp"

using sdk::metrics::error;
using sdk::metrics::Shm;
using sdk::metrics::ShmPtr;

namespace {

// Tests how processes agree on one initialised segment. The key file decides who creates it, its
// lock shows that the creator is alive, and the magic marks the segment as ready. The tests stage
// these states by hand with open, flock and shmget, then map the segment through the helpers and
// compare the outcome or the error text. The rest covers allocation checks, the dump and the
// comparison of errors.
constexpr int32_t SEG_SIZE = 1 << 20;

class SegmentTest : public metrics_test::CardRootTest {
protected:
    // A segment name of this test's own, removed at its end.
    std::string name(const std::string &suffix = "")
    {
        // Going through made lets TearDown remove the segment, which would otherwise outlive the
        // process; the suffix keeps several segments of one test apart.
        return made(std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
                    suffix);
    }
    static ShmPtr mapped(const std::string &n, int32_t size, std::string *err_text = nullptr)
    {
        auto shm = std::make_shared<Shm>();
        error err = shm->MemMap(n, size);
        if (err_text) {
            *err_text = err.Error();
        }
        return err.IsOK() ? shm : nullptr;
    }
    static uint64_t magic_of(const std::string &n)
    {
        // The segment has to exist already. Attaching it directly, read-only, shows the magic
        // without going through MemMap, which could initialise it.
        int id = metrics_test::segment_id(Shm::KeyFile(n));
        void *p = shmat(id, nullptr, SHM_RDONLY);
        uint64_t magic = *static_cast<uint64_t *>(p);
        shmdt(p);
        return magic;
    }
    std::string slurp(const std::string &path)
    {
        std::ifstream in(path);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
};

TEST_F(SegmentTest, TwoProcessesStartingTogetherShareOneSegment)
{
    const std::string n = name();
    int go[2];
    // The pipe is a starting gate: nothing is written to it, and the children's reads end together
    // when the last write end closes.
    ASSERT_EQ(pipe(go), 0);
    pid_t kids[2];
    for (int i = 0; i < 2; i++) {
        kids[i] = fork();
        if (kids[i] == 0) {
            const std::string log = root_.path() + "/stderr" + std::to_string(i);
            dup2(open(log.c_str(), O_CREAT | O_WRONLY, 0600), 2);
            // Without this the child's own copy of the write end would keep its read waiting
            // forever.
            close(go[1]);
            char c;
            (void)read(go[0], &c, 1);
            ShmPtr shm = mapped(n, sdk::metrics::METRICS_SHM_SIZE);
            _exit(shm && shm->Alloc(100) != nullptr ? 0 : 1);
        }
    }
    close(go[0]);
    close(go[1]);
    for (pid_t kid : kids) {
        int status = 0;
        waitpid(kid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    const std::string open_failed = "open " + n + " failed";
    const int failed_opens = (slurp(root_.path() + "/stderr0").find(open_failed) != std::string::npos) +
                             (slurp(root_.path() + "/stderr1").find(open_failed) != std::string::npos);
    // One failed open means that one process made the key file and the other found it there.
    EXPECT_EQ(failed_opens, 1);

    struct shmid_ds ds;
    ASSERT_EQ(shmctl(metrics_test::segment_id(Shm::KeyFile(n)), IPC_STAT, &ds), 0);
    EXPECT_EQ(ds.shm_segsz, 33554432u);
    EXPECT_EQ(ds.shm_perm.mode & 0777, 0600u);
    // Both allocations landed in the one pool.
    ShmPtr shm = mapped(n, sdk::metrics::METRICS_SHM_SIZE);
    ASSERT_TRUE(shm);
    auto *hdr = reinterpret_cast<sdk::metrics::shm_header_t *>(shm->Base());
    // Each child took one of the 409 chunks and never freed it. Had the second child set up the
    // pool again, 408 would be left.
    EXPECT_EQ(hdr->pool.lists[3].num_free_chunks, 409 - 2);
}

// A creator that died after making the key file leaves the lock free: the
// next process initialises, whether the creator made the segment or not.
TEST_F(SegmentTest, WaiterInitialisesWhenTheCreatorIsGone)
{
    for (bool segment_made : {true, false}) {
        SCOPED_TRACE(segment_made ? "segment made" : "no segment");
        const std::string n = name(segment_made ? "_made" : "_missing");
        const std::string path = Shm::KeyFile(n);
        close(open(path.c_str(), O_CREAT | O_EXCL | O_RDWR, 0666));
        if (segment_made) {
            // The kernel fills a new segment with zeros, so the magic is still 0. The size has to
            // match the one mapped below.
            ASSERT_GE(shmget(ftok(path.c_str(), 1), SEG_SIZE, IPC_CREAT | 0600), 0);
        }
        std::string err;
        ShmPtr shm = mapped(n, SEG_SIZE, &err);
        ASSERT_TRUE(shm) << err;
        EXPECT_NE(shm->Alloc(64), nullptr);
        EXPECT_EQ(magic_of(n), sdk::metrics::SHM_MAGIC);
    }
}

TEST_F(SegmentTest, WaiterLeavesALiveCreatorAlone)
{
    const std::string n = name();
    const std::string path = Shm::KeyFile(n);
    // The creator holds the key file's lock and has not made the segment.
    int creator = open(path.c_str(), O_CREAT | O_EXCL | O_RDWR, 0666);
    // A flock lock belongs to the open file, not the process, so this one also holds off the
    // descriptor MemMap opens for itself.
    ASSERT_EQ(flock(creator, LOCK_EX), 0);
    std::string err;
    EXPECT_FALSE(mapped(n, SEG_SIZE, &err));
    EXPECT_EQ(err, "Timed out waiting for magic");
    EXPECT_LT(metrics_test::segment_id(path), 0);
    // Closing the only descriptor drops the lock, and the next map can initialise the segment.
    close(creator);
    EXPECT_TRUE(mapped(n, SEG_SIZE, &err)) << err;
}

TEST_F(SegmentTest, SecondMapInOneProcessReusesTheAttachment)
{
    const std::string n = name();
    ShmPtr a = mapped(n, SEG_SIZE);
    ShmPtr b = mapped(n, SEG_SIZE);
    ASSERT_TRUE(a && b);
    // A second shmat would have given another address, so equal bases show one attachment.
    EXPECT_EQ(a->Base(), b->Base());
}

TEST_F(SegmentTest, RefusedAttachments)
{
    // Made in a child, so that this process has no attachment to reuse.
    const std::string n = name();
    in_child([&] { EXPECT_TRUE(mapped(n, SEG_SIZE)); });
    // Asking for half the size finds the segment and fails the comparison; twice the size already
    // fails in shmget, which refuses more than the segment has.
    struct {
        std::string name;
        int32_t size;
        const char *error;
    } cases[] = {
        {n, SEG_SIZE / 2, "Shared memory size does not match"},
        {n, SEG_SIZE * 2, "Error get shared memory"},
        {name("_fresh"), SEG_SIZE + 1, "Invalid memory size"},
        {"missing_dir/" + n, SEG_SIZE, "Error opening shared memory"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::string err;
        // In a child: a refused map leaves nothing behind in this process.
        in_child([&] {
            EXPECT_FALSE(mapped(c.name, c.size, &err));
            // Checked inside the child, since the text written there does not reach the parent's
            // err.
            EXPECT_EQ(err, c.error);
        });
    }
}

// A pool without room for the directory root must leave the segment
// unmarked, or every later attach would end the process.
TEST_F(SegmentTest, FailedRootAllocationLeavesTheSegmentUninitialised)
{
    const std::string n = name();
    std::string err;
    // At 1 MiB the pool has 15 of 16 pages, so a segment of a single page leaves it none.
    EXPECT_FALSE(mapped(n, sdk::metrics::SHM_PAGE_SIZE, &err));
    EXPECT_EQ(err, "Error allocating kvstore root");
    EXPECT_EQ(magic_of(n), 0u);
}

TEST_F(SegmentTest, FreeAndAllocChecks)
{
    ShmPtr shm = mapped(name(), SEG_SIZE);
    ASSERT_TRUE(shm);
    EXPECT_EQ(shm->Free(shm->Base() + SEG_SIZE).Error(), "Pointer is not in shared memory range");
    uint8_t *p = shm->Alloc(100);
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(shm->Free(p).IsOK());
    EXPECT_TRUE(shm->MemUnmap().IsOK());
    EXPECT_EQ(shm->Alloc(100), nullptr);
    // p points into memory that is gone, so Free has to test the mapping before it looks at the
    // chunk.
    EXPECT_EQ(shm->Free(p).Error(), "Shared memory is not mapped");
}

TEST_F(SegmentTest, DumpMetaShowsHeaderPoolAndDirectory)
{
    ShmPtr shm = mapped(name(), SEG_SIZE);
    ASSERT_TRUE(shm);
    testing::internal::CaptureStdout();
    shm->DumpMeta();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Magic: 0x74616c76656e6f72, Version: 0x1, Size: 1048576\n"),
              std::string::npos);
    // The directory root with its 2500 buckets holds the one page that is not free.
    EXPECT_NE(out.find("size: 1048576, page_size: 65536, num_pages: 15, free_pages: 14\n"),
              std::string::npos);
    EXPECT_NE(out.find("Num root buckets: 2500, Num tables: 0, used buckets: 0\n"),
              std::string::npos);
}

TEST(ErrorTest, ComparesByText)
{
    EXPECT_EQ(error::OK(), error::OK());
    // The two texts lie at different addresses, so comparing pointers would fail here.
    EXPECT_EQ(error::New("a"), error::New(std::string("a").c_str()));
    EXPECT_FALSE(error::New("a") == error::OK());
    EXPECT_FALSE(error::OK() == error::New("a"));
    EXPECT_EQ(error::OK().Error(), "");
}

}    // namespace
