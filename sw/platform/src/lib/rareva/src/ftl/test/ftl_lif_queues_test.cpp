// The flow-aging LIF's queue set-up limits and scanner ranges, and its
// age-timeout records, through the device's command entry.
#include <gtest/gtest.h>

#include "ftl_fixture.hpp"
#include "rareva/ftl_age_ticks.hpp"

namespace devemu_test {
namespace {

// Each test sends device commands through cmd() and op(), then checks the raw bytes they leave in
// card memory, which at() reads by offset. at() copies with memcpy because offsets such as 46 are
// not aligned for a 64-bit load; it checks no bounds, so the caller keeps off plus sizeof(T)
// inside the vector. FtlQueuesTest begins with the pollers brought up, so scanners can be set up
// at once. FtlAgeTmoTest stops after LIF_INIT and works on two 64-byte records, one right behind
// the other.
template <typename T>
T
at (const std::vector<uint8_t> &b, size_t off)
{
    T v;
    memcpy(&v, b.data() + off, sizeof(v));
    return v;
}

class FtlQueuesTest : public FtlTest {
protected:
    void SetUp() override
    {
        FtlTest::SetUp();
        start_manager();
        make_dev();
        bring_up_pollers();
    }
    // Returns a copy of the 256-byte state, so a value taken before a command stays a snapshot to
    // compare with afterwards.
    std::vector<uint8_t> scanner(uint32_t qid)
    {
        return ftl_chip_actor::bytes(qstate(FTL_QTYPE_SCANNER_SESSION, qid), 256);
    }
};

TEST_F(FtlQueuesTest, ScannerRangesShareTheTableAndTheLastTakesTheRest)
{
    // 100 entries over 8 queues give 12 each with 4 left over, so the last queue takes 12 + 4 =
    // 16. With 5 entries the even share would be 0, so the first five queues take one entry each
    // and the other three get none.
    const struct {
        uint32_t table_sz, qcount;
        std::vector<uint32_t> ranges;    // 0: the queue is not written
    } cases[] = {
        {100, 8, {12, 12, 12, 12, 12, 12, 12, 16}},
        {5, 8, {1, 1, 1, 1, 1, 0, 0, 0}},
    };
    for (const auto &c : cases) {
        // Queues without a range are not written by the command, so without this clearing the
        // second case would still read the 12s of the first.
        sdk::lib::pal_memset(qstate(FTL_QTYPE_SCANNER_SESSION, 0), 0, 8 * 256, 0);
        auto s = scanners_init(c.qcount, c.table_sz);
        ASSERT_EQ(cmd(s), FTL_RC_SUCCESS);
        for (uint32_t qid = 0; qid < 8; qid++) {
            EXPECT_EQ(at<uint32_t>(scanner(qid), 80), c.ranges[qid]) << c.table_sz << " " << qid;
        }
    }
}

TEST_F(FtlQueuesTest, ScannersPostToPollersInTurnAndReschedOnTheRightTimer)
{
    auto s = scanners_init();
    s.poller_qcount = 3;
    ASSERT_EQ(cmd(s), FTL_RC_SUCCESS);
    uint64_t base = lif().qstate_addr_base(FTL_QTYPE_POLLER);
    for (uint32_t qid = 0; qid < 8; qid++) {
        // Poller states are 64 bytes apart. With three pollers, scanner 4 posts to poller 4 % 3 =
        // 1, at base + 64.
        EXPECT_EQ(at<uint64_t>(scanner(qid), 46), base + 64 * (qid % 3)) << qid;
    }
    // Up to 4095 us the time is kept in microseconds on the fast timer. 4096 us moves to the slow
    // one as 4.096 ms rounded up to 5 ticks, and 5000000 us would be 5000 ticks, so it is capped
    // at 4095.
    const struct {
        uint32_t resched_us, ticks;
        uint8_t slow;
    } resched[] = {{4095, 4095, 0}, {4096, 5, 1}, {5000000, 4095, 1}};
    for (const auto &r : resched) {
        s.scan_resched_time = r.resched_us;
        ASSERT_EQ(cmd(s), FTL_RC_SUCCESS);
        EXPECT_EQ(at<uint32_t>(scanner(0), 16), r.ticks) << r.resched_us;
        EXPECT_EQ(scanner(0)[36], r.slow) << r.resched_us;
    }
}

// Limits a command may break are answered before a queue is touched.
TEST_F(FtlQueuesTest, InitsBeyondTheQueuesOrWithBadDepthsAreRefused)
{
    // Every case below, the accepted count of zero included, must leave this state byte for byte
    // as it is.
    auto before = scanner(0);
    const struct {
        const char *what;
        uint32_t qcount, poller_qdepth;
        uint8_t status;
    } scan[] = {
        {"no conntrack scanners configured: nothing to divide", 0, 8, FTL_RC_SUCCESS},
        {"more queues than queue states", 9, 8, FTL_RC_EINVAL},
        {"a poller depth that is no power of two", 8, 6, FTL_RC_EINVAL},
        {"no poller depth", 8, 0, FTL_RC_EINVAL},
    };
    for (const auto &c : scan) {
        auto s = scanners_init(c.qcount);
        s.poller_qdepth = c.poller_qdepth;
        uint8_t first = cmd(s);
        // A count beyond the queue states stops at the first step; a
        // repeat reaches the scanners' own check.
        EXPECT_EQ(first, c.status) << c.what;
        EXPECT_EQ(cmd(s), c.status) << c.what;
        EXPECT_EQ(scanner(0), before) << c.what;
        EXPECT_EQ(lif().state(), FTL_LIF_ST_QUEUES_INIT_TRANSITION) << c.what;
    }

    // Pollers, from a fresh set-up each time.
    const struct {
        const char *what;
        // Ring entries take 64 bytes. 0x4000000 of them are 2^32 bytes, which is 0 in 32 bits and
        // would seem to fit any space; 4 * 8 * 64 - 1 is one byte short of what four rings of
        // eight need.
        uint32_t qcount, qdepth, total;
        uint8_t status;
    } poll[] = {
        {"a depth whose ring size wraps 32 bits", 4, 0x4000000, 1 << 20, FTL_RC_ENOSPC},
        {"rings larger than the space given", 4, 8, 4 * 8 * 64 - 1, FTL_RC_ENOSPC},
        {"a depth that is no power of two", 4, 6, 1 << 20, FTL_RC_EINVAL},
        {"no queues", 0, 8, 1 << 20, FTL_RC_EINVAL},
        {"more queues than queue states", 5, 8, 1 << 20, FTL_RC_EINVAL},
    };
    for (const auto &c : poll) {
        // The reset keeps one case's outcome from deciding the answer to the next.
        ASSERT_EQ(op(FTL_DEVCMD_OPCODE_LIF_RESET), FTL_RC_SUCCESS);
        auto p = pollers_init(c.qcount, c.qdepth);
        p.wrings_total_sz = c.total;
        // A recognisable value: it would turn up in byte 6 of poller 0's state if a refused
        // command had written the queue.
        p.pid = 0x55;
        EXPECT_EQ(cmd(p), c.status) << c.what;
        EXPECT_NE(ftl_chip_actor::bytes(qstate(FTL_QTYPE_POLLER, 0), 8)[6], 0x55) << c.what;
    }
}

TEST_F(FtlQueuesTest, ADequeueNamesAnInitialisedPollerAndFitsItsBuffer)
{
    pollers_deq_burst_cmd deq = {};
    deq.opcode = FTL_DEVCMD_OPCODE_POLLERS_DEQ_BURST;
    deq.qtype = FTL_QTYPE_POLLER;
    // Valid indexes run from 0 to POLLERS - 1, so this is the first one out of range.
    deq.index = POLLERS;
    deq.burst_count = 1;
    deq.buf_sz = 64;
    uint8_t buf[64];
    EXPECT_EQ(cmd(deq, buf), FTL_RC_EQID);
    deq.index = 0;
    EXPECT_EQ(cmd(deq, buf), FTL_RC_SUCCESS);
    EXPECT_EQ(cpl_.num_entries, 0u) << "an empty ring";
    // With an entry waiting, the missing buffer is what the next command is refused for, and the
    // index at offset 10 shows that the entry was not taken.
    ftl_chip_actor::post(qstate(FTL_QTYPE_POLLER, 0), rings_addr(), POLLER_DEPTH, 1);
    EXPECT_EQ(cmd(deq, nullptr), FTL_RC_EINVAL);
    EXPECT_EQ(ftl_chip_actor::read16(qstate(FTL_QTYPE_POLLER, 0) + 10), 0) << "nothing consumed";
}

TEST_F(FtlQueuesTest, SessionMetricsCompareRangesOfOneSizeInNanoseconds)
{
    auto s = scanners_init();
    ASSERT_EQ(cmd(s), FTL_RC_SUCCESS);
    // Queues 0-6 scan 12 entries, queue 7 16; queue 6 never finished a range.
    const uint64_t min_ticks[] = {100, 200, 300, 400, 500, 600, ~0ull, 1};
    for (uint32_t qid = 0; qid < SESSION_SCANNERS; qid++) {
        uint64_t q = qstate(FTL_QTYPE_SCANNER_SESSION, qid);
        // Three counters, then the shortest and the longest range time in ticks, the longest being
        // twice the shortest.
        uint64_t words[] = {1, 2, 3, min_ticks[qid], min_ticks[qid] * 2};
        sdk::lib::pal_mem_wr(q + 192, reinterpret_cast<uint8_t *>(words), sizeof(words), 0);
    }
    lif_getattr_cmd get = {};
    get.opcode = FTL_DEVCMD_OPCODE_LIF_GETATTR;
    get.attr = FTL_LIF_ATTR_METRICS;
    get.qtype = FTL_QTYPE_SCANNER_SESSION;
    lif_attr_metrics_t m = {};
    ASSERT_EQ(cmd(get, &m), FTL_RC_SUCCESS);
    // The counters are summed over all eight queues, whatever their range: 8 * 1, 8 * 2 and 8 * 3.
    EXPECT_EQ(m.words[0], 8u);
    EXPECT_EQ(m.words[1], 16u);
    EXPECT_EQ(m.words[2], 24u);
    // At 1 GHz a tick of the core clock is a nanosecond.
    EXPECT_EQ(m.words[3], 100u);
    // The times cover queues 0 to 5 only: the minimums average 2100 / 6 = 350, the largest maximum
    // is 2 * 600 = 1200, and the maximums average 4200 / 6 = 700.
    EXPECT_EQ(m.words[4], 350u);
    EXPECT_EQ(m.words[5], 1200u);
    EXPECT_EQ(m.words[6], 700u);
}

class FtlAgeTmoTest : public FtlTest {
protected:
    void SetUp() override
    {
        FtlTest::SetUp();
        start_manager();
        make_dev();
        EXPECT_EQ(op(FTL_DEVCMD_OPCODE_LIF_INIT), FTL_RC_SUCCESS);
        normal_ = lif().normal_age_tmo_addr();
        accel_ = normal_ + 64;
    }
    uint8_t setattr_normal(uint32_t stateless, uint32_t stateful)
    {
        lif_setattr_cmd c = {};
        c.opcode = FTL_DEVCMD_OPCODE_LIF_SETATTR;
        c.attr = FTL_LIF_ATTR_NORMAL_AGE_TMO;
        c.normal_tmo = {stateless, stateful};
        return cmd(c);
    }
    qdx_ftl_flow_age_timeout_s getattr_normal(void)
    {
        lif_getattr_cmd c = {};
        c.opcode = FTL_DEVCMD_OPCODE_LIF_GETATTR;
        c.attr = FTL_LIF_ATTR_NORMAL_AGE_TMO;
        qdx_ftl_flow_age_timeout_s out = {};
        EXPECT_EQ(cmd(c, &out), FTL_RC_SUCCESS);
        return out;
    }
    uint32_t ticks(uint64_t rec, uint32_t off)
    {
        return ftl_age_ticks_load(ftl_chip_actor::bytes(rec, 64).data(), off);
    }
    // The card-memory writes of the log, as (offset in the records, bytes).
    std::vector<std::pair<uint64_t, uint32_t>> writes(void)
    {
        std::vector<std::pair<uint64_t, uint32_t>> w;
        for (const auto &c : chipsim::calls()) {
            if (c.call == chipsim::call_e::MEM_WRITE) {
                // Offsets count from the normal record, so 64 and up is the accelerated one. The
                // subtraction is unsigned: a write below the records would show as a huge offset
                // and fail the comparison.
                w.push_back({c.addr - normal_, c.length});
            }
        }
        return w;
    }
    uint64_t normal_ = 0, accel_ = 0;
};

TEST_F(FtlAgeTmoTest, TheRecordsStartAt300SecondsInBigEndianTicks)
{
    auto n = ftl_chip_actor::bytes(normal_, 64);
    EXPECT_EQ(at<uint16_t>(n, 0), 0xAE10);
    EXPECT_EQ(n[2], 1);
    EXPECT_EQ(n[27], 23);
    EXPECT_EQ(at<uint32_t>(n, 28), 0x3FFFFu);
    for (uint32_t off : {32, 36, 40, 44}) {
        // A tick is 2^23 clock cycles, the 23 of byte 27. 300 s at 1 GHz is 3 * 10^11 cycles, or
        // 35762.8 ticks, cut to 35762; 30 s gives 3576 the same way.
        EXPECT_EQ(ticks(normal_, off), 35762u) << "300 s at 1 GHz";
    }
    EXPECT_EQ(n[32], 0x00);
    EXPECT_EQ(n[34], 0x8B) << "35762 is 0x00008BB2, most significant byte first";
    auto a = ftl_chip_actor::bytes(accel_, 64);
    EXPECT_EQ(at<uint16_t>(a, 0), 0) << "the accelerated record is not in use";
    EXPECT_EQ(ticks(accel_, 40), 3576u) << "30 s";
    EXPECT_EQ(ticks(accel_, 44), 35762u);
    // 35762 ticks are 299.99 s, and the conversion back drops the fraction as well, so a timeout
    // reads back one second short.
    EXPECT_EQ(getattr_normal().session_stateless_tmo, 299u) << "rounded down from ticks";
}

TEST_F(FtlAgeTmoTest, ASetRewritesUnderTheMarkerAndCarriesStatefulToTheAccelRecord)
{
    // Logging starts after the set-up, so the list holds this command's writes alone.
    chipsim::log_start();
    ASSERT_EQ(setattr_normal(20000, 120), FTL_RC_SUCCESS);
    using w = std::pair<uint64_t, uint32_t>;
    // Each record takes three writes: its first two bytes, all 64, and the first two again, so the
    // marker lands last. The normal record is finished before the accelerated one is begun.
    EXPECT_EQ(writes(), (std::vector<w>{{0, 2}, {0, 64}, {0, 2}, {64, 2}, {64, 64}, {64, 2}}));
    size_t invalidations = 0;
    for (const auto &c : chipsim::calls()) {
        invalidations += c.call == chipsim::call_e::P4PLUS_INVALIDATE_CACHE;
    }
    EXPECT_EQ(invalidations, 6u) << "one after each write";
    EXPECT_EQ(ticks(normal_, 40), 1953005u) << "clamped to 16383 s";
    // Offset 44 is the stateful timeout, which both records share; the stateless one at offset 40
    // is not compared.
    EXPECT_EQ(ticks(accel_, 44), ticks(normal_, 44));
    auto got = getattr_normal();
    EXPECT_EQ(got.session_stateless_tmo, 16382u);
    EXPECT_EQ(got.session_stateful_tmo, 119u);
    EXPECT_EQ(ftl_chip_actor::read16(normal_), 0xAE10);
    EXPECT_EQ(ftl_chip_actor::read16(accel_), 0xAE10);
}

TEST_F(FtlAgeTmoTest, SelectionWritesOnlyWhatChangesAndForceExpiryReachesBoth)
{
    accel_aging_ctl_cmd c = {};
    c.opcode = FTL_DEVCMD_OPCODE_ACCEL_AGING_CONTROL;
    chipsim::log_start();
    ASSERT_EQ(cmd(c), FTL_RC_SUCCESS);
    EXPECT_TRUE(writes().empty()) << "the normal record is in use already";
    c.enable_sense = 1;
    ASSERT_EQ(cmd(c), FTL_RC_SUCCESS);
    using w = std::pair<uint64_t, uint32_t>;
    // Byte 2 says which record is in use. The accelerated record's is set before the normal one's
    // is cleared, so there is no moment with neither selected.
    EXPECT_EQ(writes(), (std::vector<w>{{66, 1}, {2, 1}}));
    EXPECT_EQ(ftl_chip_actor::bytes(accel_, 3)[2], 1);
    EXPECT_EQ(ftl_chip_actor::bytes(normal_, 3)[2], 0);

    lif_setattr_cmd set = {};
    set.opcode = FTL_DEVCMD_OPCODE_LIF_SETATTR;
    set.attr = FTL_LIF_ATTR_FORCE_SESSION_EXPIRED_TS;
    set.force_session_expired_ts = 5;
    ASSERT_EQ(cmd(set), FTL_RC_SUCCESS);
    EXPECT_EQ(ftl_chip_actor::bytes(normal_, 64)[48], 5);
    EXPECT_EQ(ftl_chip_actor::bytes(accel_, 64)[48], 5);
    lif_getattr_cmd get = {};
    get.opcode = FTL_DEVCMD_OPCODE_LIF_GETATTR;
    get.attr = FTL_LIF_ATTR_FORCE_SESSION_EXPIRED_TS;
    // No response buffer is passed: this attribute comes back in the completion itself.
    ASSERT_EQ(cmd(get), FTL_RC_SUCCESS);
    EXPECT_EQ(cpl_.force_session_expired_ts, 5);
}

}    // namespace
}    // namespace devemu_test
