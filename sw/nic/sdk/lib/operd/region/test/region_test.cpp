// Regions: chunks of a record, readers early and late, overruns, severity,
// the configuration and several processes at once.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>

#include "region_fixture.hpp"
#include "sdk/lib/operd/logger.hpp"
#include "sdk/lib/operd/region.hpp"

using namespace sdk::operd;

namespace {

// Writes records through region or logger, reads them back through consumer, and checks serials,
// contents and the reader's counters. A new reader starts at the region's current end, so a test
// creates it before the writes it expects to read, or calls reset to go back to the oldest record
// left. The counters tell whether the reader lost records or had to wait for one. SetUp writes a
// configuration shared by the tests, and some of them replace, move or remove it before opening a
// region.
class OplogTest : public operd_test::RegionTest {
protected:
    void SetUp() override
    {
        RegionTest::SetUp();
        // The count of "huge" is one above the limit of 102400; "small" has only 4 chunks, so that
        // a few writes overrun it.
        configure({{"log", "64", "3"}, {"small", "4", "5"}, {"event", "8", "1"},
                   {"huge", "102401", "3"}, {"wide", "4096", "3"}});
    }
    // A missing entry becomes "(none)", so a failed comparison shows it instead of dereferencing
    // null.
    static std::string text_of(const entry_ptr &e)
    {
        return e ? std::string(e->data(), e->data_length()) : "(none)";
    }
    // The default severity 3 just passes the threshold of "log"; the length leaves out the
    // terminator.
    static void write_text(region &r, const std::string &text, uint8_t severity = 3)
    {
        r.write(ENCODER_PRINTF, severity, text.data(), text.size());
    }
};

TEST_F(OplogTest, RecordsTakeAChunkPer192Bytes)
{
    region r("log");
    struct {
        size_t length;
        // Each chunk's size counts the bytes from that chunk to the record's end: 400, then 400 -
        // 192 = 208, then 208 - 192 = 16.
        std::vector<uint64_t> sizes;
    } cases[] = {{1, {1}}, {192, {192}}, {193, {193, 1}}, {400, {400, 208, 16}}};
    auto reader = consumer::create("log");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.length);
        const serial_t first = r.serial();
        const std::string text(c.length, 'x');
        write_text(r, text);
        // The serial counts chunks, not records, so a record of 400 bytes moves it on by 3.
        ASSERT_EQ(r.serial(), first + static_cast<serial_t>(c.sizes.size()));
        for (size_t k = 0; k < c.sizes.size(); k++) {
            EXPECT_EQ(r.raw_chunk(first + k)->size, c.sizes[k]);
            EXPECT_EQ(r.raw_chunk(first + k)->first_serial, first);
        }
        EXPECT_EQ(text_of(reader->read()), text);
    }
    EXPECT_EQ(reader->read(), nullptr);
}

TEST_F(OplogTest, LoggerCutsTextAt1023Characters)
{
    logger log("log");
    auto reader = consumer::create("log");
    log.info("%s", std::string(2000, 'a').c_str());
    entry_ptr e = reader->read();
    ASSERT_TRUE(e);
    // The length includes the terminator: 1023 characters and one null byte.
    EXPECT_EQ(e->data_length(), 1024u);
    EXPECT_EQ(std::string(e->data()), std::string(1023, 'a'));
    EXPECT_EQ(e->severity(), SEVERITY_INFO);
    EXPECT_EQ(e->encoder(), ENCODER_PRINTF);
    EXPECT_EQ(e->pid(), getpid());
    // 1024 bytes fill five chunks of 192 and part of a sixth, so the reader stands at serial 6.
    EXPECT_EQ(reader->serial(), 6);
}

TEST_F(OplogTest, EarlyAndLateReadersOfAnOverrunRegion)
{
    region writer("small");
    auto early = consumer::create("small");
    // Ten records of one chunk in a ring of four: records 0 to 5 are overwritten and 6 to 9
    // survive.
    for (int i = 0; i < 10; i++) {
        write_text(writer, "record " + std::to_string(i));
    }
    auto late = consumer::create("small");
    for (int i = 6; i < 10; i++) {
        EXPECT_EQ(text_of(early->read()), "record " + std::to_string(i));
    }
    EXPECT_EQ(early->read(), nullptr);
    EXPECT_EQ(early->chases(), 6u);
    EXPECT_EQ(early->rollovers(), 6u);

    EXPECT_EQ(late->read(), nullptr);
    // The late reader began after record 9; reset takes it to the oldest surviving record, so it
    // has nothing to chase.
    late->reset();
    for (int i = 6; i < 10; i++) {
        EXPECT_EQ(text_of(late->read()), "record " + std::to_string(i));
    }
    EXPECT_EQ(late->chases(), 0u);
}

TEST_F(OplogTest, OverrunReaderSkipsPartsOfLaterRecordsAtOnce)
{
    region writer("small");
    auto reader = consumer::create("small");
    write_text(writer, "first");
    // Two records of two chunks each take all four chunks, twice over.
    for (int i = 0; i < 4; i++) {
        write_text(writer, std::string(300, static_cast<char>('a' + i)));
    }
    // "first" had serial 0 and the pairs took 1-2, 3-4, 5-6 and 7-8. Only serials 5 to 8 are left,
    // so the reader must land on 5, the start of the 'c' record, and not in the middle of one.
    EXPECT_EQ(text_of(reader->read()), std::string(300, 'c'));
    EXPECT_EQ(text_of(reader->read()), std::string(300, 'd'));
    EXPECT_EQ(reader->spins(), 0u);
}

// A chunk that a later writer reuses while a reader copies it: the copy
// keeps to the record's length, and the record counts as overrun.
TEST_F(OplogTest, ChunkReusedDuringACopyIsNotCopiedBeyondTheRecord)
{
    region writer("log");
    auto reader = consumer::create("log");
    write_text(writer, std::string(400, 'r'));
    // The third chunk of a 400-byte record holds 16 bytes; a size of 1000 stands in for a later
    // writer's value.
    writer.raw_chunk(2)->size = 1000;
    EXPECT_EQ(reader->read(), nullptr);
    EXPECT_EQ(reader->rollovers(), 1u);
    EXPECT_EQ(reader->spins(), 0u);
}

// A record size of none or beyond the ring is damage: the reader skips the
// record as overrun, reads the next one and allocates nothing for it.
TEST_F(OplogTest, RecordSizesNoRecordCanHaveAreSkipped)
{
    region writer("log");    // 64 chunks
    // A size of zero is refused before any serial is taken.
    EXPECT_EQ(writer.get_raw_chunk(ENCODER_EVENT, 3, 0), nullptr);
    EXPECT_EQ(writer.serial(), 0);
    // The last size is 12289, one byte more than the 64 chunks of 192 bytes hold.
    for (const uint64_t size : {uint64_t{0}, uint64_t{1} << 44, uint64_t{64 * 192 + 1}}) {
        SCOPED_TRACE(size);
        // A new reader for each size starts at the current end with its counters at zero.
        auto reader = consumer::create("log");
        const serial_t damaged = writer.serial();
        write_text(writer, "damaged");
        write_text(writer, "next");
        writer.raw_chunk(damaged)->size = size;
        EXPECT_EQ(text_of(reader->read()), "next");
        EXPECT_EQ(reader->rollovers(), 1u);
        EXPECT_EQ(reader->chases(), 1u);
    }
}

TEST_F(OplogTest, RecordLeftBusyIsSkippedAfterAboutASecond)
{
    region writer("log");
    auto reader = consumer::create("log");
    // Reserving takes serial 0 at once, so the next record lands behind a chunk that stays busy.
    void *payload = writer.get_raw_chunk(ENCODER_EVENT, 3, 16);
    ASSERT_NE(payload, nullptr);    // its writer never commits it
    write_text(writer, "after");
    EXPECT_EQ(text_of(reader->read()), "after");
    EXPECT_EQ(reader->chases(), 1u);
    // The reader gives up on the busy record after 1000 waits and goes on to the next.
    EXPECT_EQ(reader->spins(), 1000u);

    // Five bytes cover "raw!" and its terminator, which the string comparison below relies on. The
    // reader sees the record only once it is committed.
    void *committed = writer.get_raw_chunk(ENCODER_EVENT, 3, 5);
    memcpy(committed, "raw!", 5);
    writer.commit_raw_chunk(committed);
    entry_ptr e = reader->read();
    ASSERT_TRUE(e);
    EXPECT_STREQ(e->data(), "raw!");
    EXPECT_EQ(e->encoder(), ENCODER_EVENT);
}

TEST_F(OplogTest, SeverityThresholdHoldsForEveryProcess)
{
    region writer("log");    // threshold 3
    auto reader = consumer::create("log");
    write_text(writer, "debug", SEVERITY_DEBUG);
    // A record below the threshold takes no serial.
    EXPECT_EQ(writer.serial(), 0);
    writer.set_severity(SEVERITY_DEBUG);
    // Another process opening the region keeps the threshold and the record
    // in chunk 0.
    write_text(writer, "debug", SEVERITY_DEBUG);
    // The child reports through its exit value, since a failed expectation in it would not reach
    // the parent's test result.
    EXPECT_EQ(sdk::test::in_child([] {
                  region other("log");
                  return other.raw_chunk(0)->serial == 0 && other.serial() == 1 ? 0 : 1;
              }),
              0);
    // This write comes after the child opened the region: it would be dropped if opening had put
    // the configured threshold 3 back.
    write_text(writer, "debug again", SEVERITY_DEBUG);
    EXPECT_EQ(text_of(reader->read()), "debug");
    EXPECT_EQ(text_of(reader->read()), "debug again");
}

TEST_F(OplogTest, DisabledRegionsDropEverything)
{
    // The complaint about the count comes from the constructor, so capturing starts before the
    // regions are opened.
    testing::internal::CaptureStderr();
    region absent("not_configured");
    region huge("huge");
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("huge: chunk count 102401 above the limit of 102400"), std::string::npos);
    for (region *r : {&absent, &huge}) {
        EXPECT_EQ(r->chunk_count(), 0);
        write_text(*r, "dropped");
        EXPECT_EQ(r->serial(), 0);
        EXPECT_EQ(r->read(), nullptr);
        EXPECT_EQ(r->get_raw_chunk(0, 1, 8), nullptr);
    }
    // A disabled region leaves no file in the run directory.
    EXPECT_FALSE(std::filesystem::exists(root_.path() + "/tlvr/run/huge"));
}

// A record longer than the ring would overwrite its own first chunks.
TEST_F(OplogTest, RecordLargerThanTheRegionIsDropped)
{
    region r("small");
    auto reader = consumer::create("small");
    write_text(r, "kept");
    // 769 bytes would need five chunks of the four; the unchanged serial shows that the record is
    // dropped before it takes any.
    write_text(r, std::string(4 * 192 + 1, 'x'));
    EXPECT_EQ(r.serial(), 1);
    EXPECT_EQ(text_of(reader->read()), "kept");
}

TEST_F(OplogTest, MissingConfigurationDisablesEveryRegion)
{
    std::filesystem::remove(root_.path() + OPERD_REGIONS_FILE);
    testing::internal::CaptureStderr();
    // A missing file is reported on stderr and does not throw; the region just has no chunks.
    region r("log");
    EXPECT_NE(testing::internal::GetCapturedStderr().find("operd config file not found: "),
              std::string::npos);
    EXPECT_EQ(r.chunk_count(), 0);
}

TEST_F(OplogTest, ConfigurationFromTheEnvironment)
{
    const std::string other = root_.path() + "/other.json";
    std::filesystem::rename(root_.path() + OPERD_REGIONS_FILE, other);
    setenv(OPERD_REGIONS_ENV, other.c_str(), 1);
    setenv(OPERD_SUFFIX_ENV, "_b", 1);
    region r("event");
    EXPECT_EQ(r.name(), "event_b");
    // The configuration has "event" but no "event_b", so the count 8 shows that the lookup uses
    // the name without the suffix, while the region's name and file carry it.
    EXPECT_EQ(r.chunk_count(), 8);
    EXPECT_TRUE(std::filesystem::exists(root_.path() + "/tlvr/run/event_b"));
    EXPECT_FALSE(std::filesystem::exists(root_.path() + "/tlvr/run/event"));
    // TearDown clears the suffix but not this variable.
    unsetenv(OPERD_REGIONS_ENV);
}

TEST_F(OplogTest, ValuesThatAreNoNumbersLeaveTheConstructor)
{
    // Replaces the file from SetUp, so it has to come before the constructors. Each region has one
    // bad value, to test the two conversions apart.
    configure({{"bad_count", "many", "3"}, {"bad_severity", "4", "x"}});
    EXPECT_THROW(region("bad_count"), std::invalid_argument);
    EXPECT_THROW(region("bad_severity"), std::invalid_argument);
}

TEST_F(OplogTest, WritersInTwoProcessesReadInSerialOrder)
{
    // The ring holds every record, so however far the reader falls behind
    // it loses none.
    constexpr int RECORDS = 1000;
    // Created before the forks, so it starts ahead of both writers' first records.
    auto reader = consumer::create("wide");
    pid_t writers[2];
    for (int w = 0; w < 2; w++) {
        writers[w] = fork();
        if (writers[w] == 0) {
            region r("wide");
            for (int i = 0; i < RECORDS; i++) {
                r.printf(3, "%d %d", w, i);
            }
            // Leaves without returning into the test framework, which would otherwise go on
            // running tests in the child.
            _exit(0);
        }
    }
    std::map<pid_t, int> next;
    std::map<pid_t, struct timeval> last;
    int read = 0;
    bool writers_done = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (read < 2 * RECORDS) {
        entry_ptr e = reader->read();
        if (!e) {
            // Once both writers have ended, one more pass drains the rest.
            if (writers_done) {
                break;
            }
            if (std::chrono::steady_clock::now() > deadline) {
                ADD_FAILURE() << "the writers have not ended in 30 s";
                for (pid_t pid : writers) {
                    kill(pid, SIGKILL);
                }
                break;
            }
            // Each call reaps at most one child and gives 0 while none has ended; it turns
            // negative only when no child is left. The read after that sees everything written, so
            // an empty result then is final.
            writers_done = waitpid(-1, nullptr, WNOHANG) < 0;
            usleep(100);
            continue;
        }
        int w, i;
        ASSERT_EQ(sscanf(e->data(), "%d %d", &w, &i), 2);
        EXPECT_EQ(e->pid(), writers[w]);
        // The writers' records may interleave in any way, so order is checked for each process by
        // itself.
        EXPECT_EQ(i, next[e->pid()]++);
        // The map starts each process at a zero time, which the first record passes.
        EXPECT_FALSE(timercmp(e->timestamp(), &last[e->pid()], <));
        last[e->pid()] = *e->timestamp();
        read++;
    }
    // The loop can end with all records read before the children are reaped, so the rest are
    // collected here.
    while (wait(nullptr) > 0) {
    }
    EXPECT_EQ(read, 2 * RECORDS);
    EXPECT_EQ(reader->rollovers(), 0u);
}

}    // namespace
