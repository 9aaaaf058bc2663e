// The ASIC state's backup and restore through the API core's state store:
// what restore gives the chip, by start-up mode, and the segments it
// refuses before the chip sees any of them.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "api/impl/pipeline_impl.hpp"
#include "api/upg.hpp"
#include "asic.pb.h"
#include "callrecord/callrecord.hpp"
#include "chipprog/pipeline_readings.hpp"
#include "chipsim/chipsim.hpp"
#include "impl_trace_capture.hpp"
#include "sdk/test/support.hpp"

// For comparing what the chip holds, found by argument lookup.
namespace sdk::asic::pd {
static bool
operator== (const port_queue_credit_entry_s &a, const port_queue_credit_entry_s &b)
{
    return a.oq == b.oq && a.credit == b.credit;
}
}    // namespace sdk::asic::pd

namespace {

using api::impl::pipeline_impl;
using chipsim::call_e;
using sdk::asic::pd::port_queue_credit_entry_s;
using sdk::asic::pd::port_queue_credit_s;
using sdk::platform::sysinit_mode_t;

// Has to be the name that the backup itself uses, or the helpers below would read and write a
// segment the code under test never sees.
constexpr const char *SEGMENT = "qdx_asicstatus";
constexpr uint32_t INGRESS = 0;
constexpr uint32_t EGRESS = 1;

// The API core keeps its stores for the process: one store directory for
// all tests of this program.
class StoreDir : public ::testing::Environment {
public:
    // Google Test runs this before the first test, so the directory is in place before a test
    // makes the API core open a store.
    void SetUp() override { setenv(sdk::lib::shmstore::DIR_ENV, dir_.path().c_str(), 1); }

private:
    sdk::test::temp_dir dir_{"asic_backup_test"};
};
// Google Test owns the environment and deletes it. The constant exists only so that the
// registration runs during static initialisation.
const auto *const store_dir = ::testing::AddGlobalTestEnvironment(new StoreDir);

// The chip's restore call serves as the setter here, so this set-up looks like a restore to the
// call log. Tests that count restores start the log after it.
void
chip_credits_set (uint32_t direction, const std::vector<port_queue_credit_entry_s> &entries)
{
    port_queue_credit_s credits = {};
    credits.num_queues = static_cast<uint32_t>(entries.size());
    std::copy(entries.begin(), entries.end(), credits.queues);
    // A failed assertion in a helper ends only the helper; the test that called it goes on,
    // already marked as failed.
    ASSERT_EQ(sdk::asic::pd::asicpd_quiesce_queue_credits_restore(direction, &credits),
              sdk::SDK_RET_OK);
}

std::vector<port_queue_credit_entry_s>
chip_credits (uint32_t direction)
{
    port_queue_credit_s credits = {};
    // Goes in as the room in the array and comes back as the number of entries read.
    credits.num_queues = sdk::asic::pd::ASICPD_MAX_QUEUE_CREDITS;
    EXPECT_EQ(sdk::asic::pd::asicpd_quiesce_queue_credits_read(direction, &credits),
              sdk::SDK_RET_OK);
    return {credits.queues, credits.queues + credits.num_queues};
}

void
chip_indexes_set (std::vector<int32_t> indexes)
{
    ASSERT_EQ(sdk::asic::pd::asicpd_mem_cache_region_filter_index_restore(
                  indexes.data(), static_cast<uint32_t>(indexes.size())),
              sdk::SDK_RET_OK);
}

std::vector<int32_t>
chip_indexes (void)
{
    int32_t indexes[sdk::asic::pd::ASICPD_MAX_FILTER_INDEXES] = {};
    // In and out in the same way as the number of queues in chip_credits.
    uint32_t count = sdk::asic::pd::ASICPD_MAX_FILTER_INDEXES;
    EXPECT_EQ(sdk::asic::pd::asicpd_mem_cache_region_filter_index_read(indexes, &count),
              sdk::SDK_RET_OK);
    return {indexes, indexes + count};
}

// Writes the segment as an earlier instance would have left it.
void
segment_write (const std::string &bytes)
{
    sdk::lib::shmstore *store = api::backup_shmstore(api::QDX_SHMSTORE_ID_ASICSTATUS);
    ASSERT_NE(store, nullptr);
    // The segment is exactly as long as the bytes, since a Protocol Buffers message does not carry
    // its own length.
    void *seg = store->create_segment(SEGMENT, bytes.size(), 0);
    ASSERT_NE(seg, nullptr);
    memcpy(seg, bytes.data(), bytes.size());
}

std::string
segment_read (void)
{
    // Goes through the restore store, while segment_write uses the backup store.
    sdk::lib::shmstore *store = api::restore_shmstore(api::QDX_SHMSTORE_ID_ASICSTATUS);
    void *seg = store ? store->open_segment(SEGMENT) : nullptr;
    return seg ? std::string(static_cast<char *>(seg), store->segment_size(SEGMENT)) : "";
}

// The chip calls that change what it holds.
size_t
chip_restores (void)
{
    size_t n = 0;
    for (const auto &c : chipsim::calls()) {
        // Each comparison adds 0 or 1. Reads are left out, because they leave the chip as it was.
        n += c.call == call_e::QUEUE_CREDITS_RESTORE || c.call == call_e::FILTER_INDEX_RESTORE;
    }
    return n;
}

// The directions differ in number of entries, queues and credits, so a restore that swapped them
// or lost an entry would show.
const std::vector<port_queue_credit_entry_s> INGRESS_CREDITS = {{1, 100}, {2, 200}, {9, 5}};
const std::vector<port_queue_credit_entry_s> EGRESS_CREDITS = {{4, 40}, {7, 70}};
// Unsorted and with a zero in it, so a restore that sorted the indexes or dropped zeros would
// show.
const std::vector<int32_t> INDEXES = {3, 0, 6};

class AsicConfigBackup : public ::testing::Test {
protected:
    void SetUp() override
    {
        chipsim::reset();
        callrecord::reset();
        // The chip's contents are cleared separately, so that credits and indexes from an earlier
        // test cannot reach this one.
        chipprog::chip_state_clear();
    }
    void TearDown() override
    {
        chipsim::reset();
        callrecord::reset();
    }

    // A chip with credits both ways and indexes, backed up and then
    // forgotten, as across a restart.
    void backed_up_then_cleared(void)
    {
        chip_credits_set(INGRESS, INGRESS_CREDITS);
        chip_credits_set(EGRESS, EGRESS_CREDITS);
        chip_indexes_set(INDEXES);
        ASSERT_EQ(pipeline_impl::backup_asic_config(), sdk::SDK_RET_OK);
        // Whatever the chip holds from here on must have come from a restore.
        chipprog::chip_state_clear();
    }

    impl_trace_capture trace_;
};

// A start-up mode and whether the credits come back in it. The indexes need no field, since they
// are expected in every mode.
struct mode_case_s {
    sysinit_mode_t mode;
    bool credits_restored;
};

void
PrintTo (const mode_case_s &c, std::ostream *os)
{
    *os << sdk::platform::sysinit_mode_to_str(c.mode);
}

// Takes the fixture's set-up and helper and adds the mode as the test's parameter.
class AsicConfigRestoreMode : public AsicConfigBackup,
                              public ::testing::WithParamInterface<mode_case_s> {};

// Where credits are not expected, both directions must read back empty, just as the clearing left
// them. The indexes are compared in each mode, which shows that the restore did run.
TEST_P(AsicConfigRestoreMode, GracefulRestoresOnlyTheIndexes)
{
    backed_up_then_cleared();
    ASSERT_EQ(pipeline_impl::restore_asic_config(GetParam().mode), sdk::SDK_RET_OK);
    EXPECT_EQ(chip_indexes(), INDEXES);
    using credits_t = std::vector<port_queue_credit_entry_s>;
    EXPECT_EQ(chip_credits(INGRESS), GetParam().credits_restored ? INGRESS_CREDITS : credits_t());
    EXPECT_EQ(chip_credits(EGRESS), GetParam().credits_restored ? EGRESS_CREDITS : credits_t());
}

INSTANTIATE_TEST_SUITE_P(Modes, AsicConfigRestoreMode,
                         ::testing::Values(mode_case_s{sdk::platform::SYSINIT_MODE_DEFAULT, true},
                                           mode_case_s{sdk::platform::SYSINIT_MODE_GRACEFUL, false},
                                           mode_case_s{sdk::platform::SYSINIT_MODE_HITLESS, true},
                                           mode_case_s{sdk::platform::SYSINIT_MODE_RECOVERY, true}));

// A chip that holds nothing still gives a segment that parses, with both parts present though
// empty, and restoring it succeeds.
TEST_F(AsicConfigBackup, EmptyChipStillWritesBothParts)
{
    ASSERT_EQ(pipeline_impl::backup_asic_config(), sdk::SDK_RET_OK);
    std::string bytes = segment_read();
    ASSERT_FALSE(bytes.empty());
    qdx::AsicStatus status;
    ASSERT_TRUE(status.ParseFromString(bytes));
    // The presence checks tell an empty part from one that was never written, which a count of its
    // entries could not.
    EXPECT_TRUE(status.has_portcredits());
    EXPECT_TRUE(status.has_memfiltersrsvd());
    EXPECT_EQ(pipeline_impl::restore_asic_config(sdk::platform::SYSINIT_MODE_DEFAULT),
              sdk::SDK_RET_OK);
}

TEST_F(AsicConfigBackup, SegmentOfSizeZeroIsRefused)
{
    backed_up_then_cleared();
    // The backup left a real segment in the store; only its size is made to read as zero, so it is
    // the size check that refuses.
    callrecord::fail_next("shmstore::segment_size", 0);
    // Started after the set-up, whose own credit and index calls would otherwise count as
    // restores.
    chipsim::log_start();
    EXPECT_EQ(pipeline_impl::restore_asic_config(sdk::platform::SYSINIT_MODE_DEFAULT),
              sdk::SDK_RET_ERR);
    EXPECT_TRUE(trace_.logged("Segment size zero!"));
    EXPECT_EQ(chip_restores(), 0u);
}

// A segment that no backup wrote: it does not parse, or it holds more than
// the chip's records take. The chip sees none of it.
std::string
status_bytes (size_t ingress, size_t egress, size_t indexes)
{
    qdx::AsicStatus status;
    for (size_t i = 0; i < ingress; i++) {
        // Only the number of entries matters, so the credit stays unset. Asking for the mutable
        // part creates it, so with both credit counts at 0 the part is missing altogether.
        status.mutable_portcredits()->add_ingressoqcredits()->set_queueid(i);
    }
    for (size_t i = 0; i < egress; i++) {
        status.mutable_portcredits()->add_egressoqcredits()->set_queueid(i);
    }
    for (size_t i = 0; i < indexes; i++) {
        // With a count of 0 this part is never created either; MissingPartCountsAsEmpty relies on
        // that.
        status.mutable_memfiltersrsvd()->add_numindexes(i);
    }
    return status.SerializeAsString();
}

// The name labels the case in the test's name and in failure messages, bytes is the whole segment,
// and logged is text that the refusal must leave in the trace.
struct refused_case_s {
    const char *name;
    std::string bytes;
    const char *logged;
};

void
PrintTo (const refused_case_s &c, std::ostream *os)
{
    *os << c.name;
}

class AsicConfigRestoreRefused : public AsicConfigBackup,
                                 public ::testing::WithParamInterface<refused_case_s> {};

// Counting the restores shows that all parts are checked before the first is applied: in the
// egress_65 case the ingress credits are within the limit, yet they must not reach the chip.
TEST_P(AsicConfigRestoreRefused, BeforeTheChipSeesIt)
{
    segment_write(GetParam().bytes);
    chipsim::log_start();
    EXPECT_EQ(pipeline_impl::restore_asic_config(sdk::platform::SYSINIT_MODE_DEFAULT),
              sdk::SDK_RET_ERR);
    EXPECT_TRUE(trace_.logged(GetParam().logged));
    EXPECT_EQ(chip_restores(), 0u);
}

// 65 credits and 9 indexes are each one more than FullSegmentIsRestored gets through. The
// egress_65 case fills the other two parts just to their limits, so the egress count alone is the
// reason for the refusal.
INSTANTIATE_TEST_SUITE_P(
    Segments, AsicConfigRestoreRefused,
    ::testing::Values(refused_case_s{"ingress_65", status_bytes(65, 0, 0), "beyond 64 credits"},
                      refused_case_s{"egress_65", status_bytes(64, 65, 8), "beyond 64 credits"},
                      refused_case_s{"indexes_9", status_bytes(0, 0, 9), "and 9 indexes"},
                      refused_case_s{"not_a_message", "\xff\xff\xff", "Restore segment failed"}),
    [](const auto &info) { return std::string(info.param.name); });

// The largest segment a backup writes is restored whole.
TEST_F(AsicConfigBackup, FullSegmentIsRestored)
{
    // Each part is at its limit at once: 64 credits in each direction and 8 indexes.
    segment_write(status_bytes(64, 64, 8));
    ASSERT_EQ(pipeline_impl::restore_asic_config(sdk::platform::SYSINIT_MODE_DEFAULT),
              sdk::SDK_RET_OK);
    EXPECT_EQ(chip_credits(INGRESS).size(), 64u);
    EXPECT_EQ(chip_credits(EGRESS).size(), 64u);
    EXPECT_EQ(chip_indexes().size(), 8u);
}

// A segment without its indexes restores the credits and no index.
TEST_F(AsicConfigBackup, MissingPartCountsAsEmpty)
{
    // The chip starts with indexes, so the empty list at the end shows that the restore replaced
    // them and did not merely leave the part alone.
    chip_indexes_set(INDEXES);
    segment_write(status_bytes(2, 0, 0));
    ASSERT_EQ(pipeline_impl::restore_asic_config(sdk::platform::SYSINIT_MODE_DEFAULT),
              sdk::SDK_RET_OK);
    EXPECT_EQ(chip_credits(INGRESS).size(), 2u);
    EXPECT_TRUE(chip_credits(EGRESS).empty());
    EXPECT_TRUE(chip_indexes().empty());
}

// A chip call that fails fails the whole operation: a backup keeps the
// segment an earlier one wrote, a restore stops there.
struct chip_failure_case_s {
    const char *name;
    // The chip call that is made to fail.
    call_e call;
    // True runs a backup against the failure, false a restore.
    bool backup;
    const char *logged;
};

void
PrintTo (const chip_failure_case_s &c, std::ostream *os)
{
    *os << c.name;
}

class AsicConfigChipFailure : public AsicConfigBackup,
                              public ::testing::WithParamInterface<chip_failure_case_s> {};

// One body serves both directions: the operation must report the error, log it and leave the saved
// segment byte for byte as it was.
TEST_P(AsicConfigChipFailure, IsReportedNotSaved)
{
    const chip_failure_case_s &c = GetParam();
    backed_up_then_cleared();
    // The chip is empty by now while the segment still holds the credits and indexes, so a backup
    // that wrote in spite of the failure would change these bytes.
    std::string saved = segment_read();
    // Armed only after the set-up, which makes the same chip calls and would use the failure up.
    chipsim::fail_next(c.call);
    sdk::sdk_ret_t ret = c.backup
                             ? pipeline_impl::backup_asic_config()
                             : pipeline_impl::restore_asic_config(sdk::platform::SYSINIT_MODE_DEFAULT);
    EXPECT_EQ(ret, sdk::SDK_RET_ERR);
    EXPECT_TRUE(trace_.logged(c.logged));
    EXPECT_EQ(segment_read(), saved);
}

// The credit cases expect direction 0 in the log, because the first credit call is the one that
// fails and ingress is handled first.
INSTANTIATE_TEST_SUITE_P(
    Calls, AsicConfigChipFailure,
    ::testing::Values(
        chip_failure_case_s{"credits_read", call_e::QUEUE_CREDITS_READ, true,
                            "Queue credits read of direction 0 failed"},
        chip_failure_case_s{"indexes_read", call_e::FILTER_INDEX_READ, true,
                            "Filter index read failed"},
        chip_failure_case_s{"credits_restore", call_e::QUEUE_CREDITS_RESTORE, false,
                            "Queue credits restore of direction 0 failed"},
        chip_failure_case_s{"indexes_restore", call_e::FILTER_INDEX_RESTORE, false,
                            "Filter index restore failed"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(AsicConfigBackup, MissingSegmentIsRefused)
{
    backed_up_then_cleared();
    // The backup did write a segment; it is the opening that is made to fail, so the refusal comes
    // before any size or content is looked at.
    callrecord::fail_next("shmstore::open_segment", 0);
    chipsim::log_start();
    EXPECT_EQ(pipeline_impl::restore_asic_config(sdk::platform::SYSINIT_MODE_DEFAULT),
              sdk::SDK_RET_ERR);
    EXPECT_TRUE(trace_.logged("Open segment failed!"));
    EXPECT_EQ(chip_restores(), 0u);
}

// The API core keeps the stores it opened for the process: the case of no
// store runs in a fresh one, with a store directory of its own.
TEST_F(AsicConfigBackup, MissingStoreIsRefused)
{
    // In this style the child runs the test program anew instead of going on from a fork, so it
    // does not inherit stores that earlier tests opened.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child answers through its exit code: 0 only when the restore was refused and the
    // expected line was logged, 1 otherwise. Its assertions would not reach the parent.
    EXPECT_EXIT(
        {
            impl_trace_capture trace;
            bool refused = pipeline_impl::restore_asic_config(
                               sdk::platform::SYSINIT_MODE_DEFAULT) == sdk::SDK_RET_ERR;
            _exit(refused && trace.logged("Restore shmstore get failed!") ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}    // namespace
