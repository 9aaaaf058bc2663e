// The flow-aging device through its command entry, on the simulated card:
// the LIF's walk from HAL-up to stopped scanners with the queue states it
// writes, unmapped (sim) and mapped (hw); the device's own commands; the
// answers before HAL-up.
#include <gtest/gtest.h>

#include "ftl_fixture.hpp"
#include "sdk/asic/pd/asicpd.hpp"

namespace devemu_test {
namespace {

// Sends commands through the device's handler while ftl_chip_actor plays the queue programs, then
// checks the answer, the LIF's state and the raw bytes of the queue states. Each test calls
// start_manager first and then creates a device, because the device is built on the manager. The
// long walk runs once per platform type; the later tests cover single rules, such as the state
// table, the monitor and the waits. They share the fixture's dev_, the completion cpl_ of the last
// command, and a clock that moves only when a test moves it.
template <typename T>
T
at (const std::vector<uint8_t> &b, size_t off)
{
    T v;
    // Copied rather than cast, because fields such as the 8-byte ones at 20, 46 and 132 are not
    // aligned to their size.
    memcpy(&v, b.data() + off, sizeof(v));
    return v;
}

// Keeps the order of the calls, which the walk relies on when it compares doorbells by queue and
// marker writes by position.
std::vector<chipsim::call_s>
logged (chipsim::call_e kind)
{
    std::vector<chipsim::call_s> found;
    for (const auto &c : chipsim::calls()) {
        if (c.call == kind) {
            found.push_back(c);
        }
    }
    return found;
}

// The parameter is the platform type handed to make_dev, which decides whether doorbells and queue
// states go through simulator calls or through mapped windows.
class FtlWalkTest : public FtlTest,
                    public ::testing::WithParamInterface<sdk::platform::platform_type_t> {};

TEST_P(FtlWalkTest, CommandsTakeTheLifFromHalUpToStoppedScanners)
{
    start_manager();
    FtlLif &l = make_dev(GetParam());
    ASSERT_EQ(l.state(), FTL_LIF_ST_PRE_INIT);
    // The pointer is taken before LIF_INIT and used to the end of the bring-up, so the checks
    // below also show that the LIF keeps using the same record.
    ftllif_pstate_v1_s *rec = l.lif_pstate();
    EXPECT_EQ(__atomic_load_n(&rec->init_done, __ATOMIC_ACQUIRE), 0);

    ASSERT_EQ(op(FTL_DEVCMD_OPCODE_LIF_INIT), FTL_RC_SUCCESS);
    EXPECT_EQ(l.state(), FTL_LIF_ST_POST_INIT);
    EXPECT_EQ(api_.count("lif_create"), 1u);
    EXPECT_EQ(rec->init_done, 1);
    EXPECT_EQ(rec->scanner_session_pc_offset, 6) << "the label's place in txdma_stage0";
    EXPECT_EQ(rec->mpu_timestamp_pc_offset, 0) << "only the timestamp pipeline looks it up";
    ASSERT_NE(l.qstate_addr_base(FTL_QTYPE_SCANNER_SESSION), 0u);

    // The reset is a step of the bring-up: it takes the LIF from POST_INIT to QUEUES_PRE_INIT,
    // where the timestamp queue and the pollers can be set up.
    ASSERT_EQ(op(FTL_DEVCMD_OPCODE_LIF_RESET), FTL_RC_SUCCESS);
    EXPECT_EQ(l.state(), FTL_LIF_ST_QUEUES_PRE_INIT);

    mpu_timestamp_init_cmd ts = {};
    ts.opcode = FTL_DEVCMD_OPCODE_MPU_TIMESTAMP_INIT;
    ts.qtype = FTL_QTYPE_MPU_TIMESTAMP;
    ts.pid = 5;
    ts.cos = 6;
    ts.cos_override = 1;
    ASSERT_EQ(cmd(ts), FTL_RC_SUCCESS);
    EXPECT_EQ(cpl_.byte1, FTL_QTYPE_MPU_TIMESTAMP);
    auto tsq = ftl_chip_actor::bytes(qstate(FTL_QTYPE_MPU_TIMESTAMP, 0), 64);
    // Byte 2 holds two classes of service, one per nibble: cos 6 sent with the override lands in
    // the high one, while the scanners' cos 2 below lands in the low one.
    EXPECT_EQ(tsq[2], 0x60);
    EXPECT_EQ(tsq[5], 0x20);
    EXPECT_EQ(at<uint16_t>(tsq, 6), 5);
    EXPECT_EQ(at<uint64_t>(tsq, 32), dm_->pd_client->mp_->start_addr("ftl_dev_g_mpu_ts"));
    chipsim::log_start();
    ASSERT_EQ(op(FTL_DEVCMD_OPCODE_MPU_TIMESTAMP_START), FTL_RC_SUCCESS);
    // The start marker sits in the last two bytes of the 64-byte queue state, at 62 and 63.
    EXPECT_EQ(ftl_chip_actor::read16(qstate(FTL_QTYPE_MPU_TIMESTAMP, 0) + 62), 0x1EDA);
    ftl_chip_actor::started(qstate(FTL_QTYPE_MPU_TIMESTAMP, 0));

    auto p = pollers_init();
    ASSERT_EQ(cmd(p), FTL_RC_SUCCESS);
    EXPECT_EQ(l.state(), FTL_LIF_ST_QUEUES_INIT_TRANSITION);
    EXPECT_EQ(__atomic_load_n(&rec->pollers_init_done, __ATOMIC_ACQUIRE), 1);
    for (uint32_t qid = 0; qid < POLLERS; qid++) {
        auto pq = ftl_chip_actor::bytes(qstate(FTL_QTYPE_POLLER, qid), 64);
        EXPECT_EQ(pq[5], 0x10);
        EXPECT_EQ(at<uint16_t>(pq, 6), 7);
        EXPECT_EQ(pq[14], 3) << "log2 of the depth";
        // Rings lie one after another, 8 entries of 64 bytes each, so poller 3's ring begins 3 *
        // 512 = 1536 bytes into the region.
        EXPECT_EQ(at<uint64_t>(pq, 16), rings_addr() + qid * POLLER_DEPTH * 64);
    }

    // A scanner with a timer posted holds the init back; the repeated
    // command initialises at once.
    ftl_chip_actor::timer_posted(qstate(FTL_QTYPE_SCANNER_SESSION, 2), 1);
    auto s = scanners_init();
    EXPECT_EQ(cmd(s), FTL_RC_EAGAIN);
    EXPECT_EQ(l.state(), FTL_LIF_ST_TIMERS_QUIESCE);
    EXPECT_EQ(cmd(s), FTL_RC_SUCCESS);
    EXPECT_EQ(l.state(), FTL_LIF_ST_QUEUES_INIT_TRANSITION);
    EXPECT_EQ(cpl_.byte1, FTL_QTYPE_SCANNER_SESSION);
    uint64_t poller_base = l.qstate_addr_base(FTL_QTYPE_POLLER);
    for (uint32_t qid = 0; qid < SESSION_SCANNERS; qid++) {
        auto sq = ftl_chip_actor::bytes(qstate(FTL_QTYPE_SCANNER_SESSION, qid), 256);
        EXPECT_EQ(sq[0], 6) << "the scanner program";
        EXPECT_EQ(sq[2], 0x02) << "cosA 2, the LIF's cosB 0";
        EXPECT_EQ(sq[5], 0x20);
        EXPECT_EQ(at<uint16_t>(sq, 6), 9);
        EXPECT_EQ(at<uint32_t>(sq, 16), 100u);
        EXPECT_EQ(at<uint64_t>(sq, 20), l.normal_age_tmo_addr());
        EXPECT_EQ(at<uint64_t>(sq, 28), l.normal_age_tmo_addr() + 64);
        // Scanners are dealt to the pollers in turn: with 4 pollers, scanner 5 reports to poller
        // 1, whose state is 64 bytes past the base. The state holds this address twice, here and
        // at 132.
        EXPECT_EQ(at<uint64_t>(sq, 46), poller_base + 64 * (qid % POLLERS));
        EXPECT_EQ(at<uint64_t>(sq, 132), poller_base + 64 * (qid % POLLERS));
        EXPECT_EQ(at<uint16_t>(sq, 66), 6);
        EXPECT_EQ(at<uint32_t>(sq, 68), 64u);
        // The table's 100 entries are split evenly, 100 / 8 = 12 per scanner, so scanner 3 begins
        // at 1000 + 36 = 1036. The fields at 72 and 76 both begin with that value.
        EXPECT_EQ(at<uint32_t>(sq, 72), 1000 + 12 * qid);
        EXPECT_EQ(at<uint32_t>(sq, 76), 1000 + 12 * qid);
        // The last scanner also takes the remainder: 12 + 4 = 16 entries from 1084, which ends
        // exactly at 1000 + 100. Without it the last 4 entries would not be scanned.
        EXPECT_EQ(at<uint32_t>(sq, 80), qid == 7 ? 16u : 12u) << qid;
        EXPECT_EQ(at<uint64_t>(sq, 100), 0xc0000000ull);
        EXPECT_EQ(sq[128], 3);
    }

    // Logging begins again here so that the doorbells and writes examined below are those of the
    // scanners' start and not of the timestamp queue's.
    chipsim::log_start();
    ASSERT_EQ(op(FTL_DEVCMD_OPCODE_SCANNERS_START), FTL_RC_SUCCESS);
    EXPECT_EQ(l.state(), FTL_LIF_ST_QUEUES_STARTED);
    for (uint32_t qid = 0; qid < SESSION_SCANNERS; qid++) {
        uint64_t q = qstate(FTL_QTYPE_SCANNER_SESSION, qid);
        // A scanner's state spans several 64-byte lines, and the first three each end in a
        // two-byte marker: 64 - 2, 128 - 2 and 192 - 2.
        for (uint32_t marker : {62, 126, 190}) {
            EXPECT_EQ(ftl_chip_actor::read16(q + marker), 0xCBA1) << qid << " " << marker;
        }
        // Called after the markers are checked, so that they are seen as the start command left
        // them.
        ftl_chip_actor::started(q);
    }
    uint16_t lif_id = uint16_t(l.lif_id());
    if (GetParam() == sdk::platform::PLATFORM_TYPE_SIM) {
        auto dbs = logged(chipsim::call_e::DOORBELL);
        ASSERT_EQ(dbs.size(), SESSION_SCANNERS);
        for (uint32_t qid = 0; qid < SESSION_SCANNERS; qid++) {
            // The queue id travels in bits 16 and up, so scanner 3 rings with 0x30000; the low
            // half stays 0.
            EXPECT_EQ(dbs[qid].addr, uint64_t(qid) << 16);
            EXPECT_EQ(dbs[qid].mode, 15u);
            EXPECT_EQ(dbs[qid].table_id, lif_id);
            EXPECT_EQ(dbs[qid].index, 0u);
        }
        // Unmapped, the first line's marker goes last.
        auto writes = logged(chipsim::call_e::MEM_WRITE);
        uint64_t q0 = qstate(FTL_QTYPE_SCANNER_SESSION, 0);
        ASSERT_GE(writes.size(), 3u);
        EXPECT_EQ(writes[0].addr, q0 + 190);
        EXPECT_EQ(writes[1].addr, q0 + 126);
        EXPECT_EQ(writes[2].addr, q0 + 62);
    } else {
        // Mapped doorbells bypass the simulator's call log. The register keeps just the last value
        // stored, so queue 7, started last, is the one that can be read back.
        EXPECT_TRUE(logged(chipsim::call_e::DOORBELL).empty());
        EXPECT_EQ(sdk::lib::pal_reg_rd32(sdk::asic::pd::asic_localdb32_addr(lif_id, 0, 15)),
                  7u << 16)
            << "the last queue's start, stored through the mapped doorbell";
    }

    // The scanners post; the dequeue returns the entries in order across
    // the ring's end and publishes c_ndx0 after copying.
    uint64_t ring0 = rings_addr();
    for (uint8_t tag = 1; tag <= 6; tag++) {
        ftl_chip_actor::post(poller_base, ring0, POLLER_DEPTH, tag);
    }
    pollers_deq_burst_cmd deq = {};
    deq.opcode = FTL_DEVCMD_OPCODE_POLLERS_DEQ_BURST;
    deq.qtype = FTL_QTYPE_POLLER;
    deq.burst_count = 6;
    deq.buf_sz = 6 * 64;
    std::vector<uint8_t> buf(10 * 64);
    // Six entries move the consumer index from 0 to 6, two slots short of the ring's end, so that
    // the next batch has to wrap.
    ASSERT_EQ(cmd(deq, buf.data()), FTL_RC_SUCCESS);
    EXPECT_EQ(cpl_.num_entries, 6u);
    // Five entries from slot 6 fill slots 6, 7, 0, 1 and 2.
    for (uint8_t tag = 7; tag <= 11; tag++) {
        ftl_chip_actor::post(poller_base, ring0, POLLER_DEPTH, tag);
    }
    // The burst count is an upper limit: 10 are asked for and the 5 waiting are returned. The
    // buffer is measured against those 5, so 5 * 64 = 320 bytes is enough and 256 is refused.
    deq.burst_count = 10;
    deq.buf_sz = 256;
    EXPECT_EQ(cmd(deq, buf.data()), FTL_RC_EINVAL) << "5 entries do not fit 256 bytes";
    EXPECT_EQ(ftl_chip_actor::read16(poller_base + 10), 6) << "nothing consumed";
    deq.buf_sz = 320;
    ASSERT_EQ(cmd(deq, buf.data()), FTL_RC_SUCCESS);
    ASSERT_EQ(cpl_.num_entries, 5u);
    for (uint32_t i = 0; i < 5; i++) {
        EXPECT_EQ(buf[i * 64], 7 + i);
        // The tag is checked in the first and last byte of each entry, so a copy that is short or
        // shifted would show.
        EXPECT_EQ(buf[i * 64 + 63], 7 + i);
    }
    // The index wraps with the ring: (6 + 5) % 8 = 3.
    EXPECT_EQ(ftl_chip_actor::read16(poller_base + 10), 3);

    // A scanner still working holds the stop back until it is done.
    uint64_t busy = qstate(FTL_QTYPE_SCANNER_SESSION, 1);
    // Different indexes make the scanner look busy, and equal ones, set below, make it idle. The
    // test clock stands still in between, so the wait cannot end by running out of time.
    ftl_chip_actor::ring1(busy, 2, 1);
    EXPECT_EQ(op(FTL_DEVCMD_OPCODE_SCANNERS_STOP, 1), FTL_RC_EAGAIN);
    EXPECT_EQ(l.state(), FTL_LIF_ST_SCANNERS_QUIESCE);
    EXPECT_EQ(op(FTL_DEVCMD_OPCODE_SCANNERS_STOP, 1), FTL_RC_EAGAIN);
    ftl_chip_actor::ring1(busy, 2, 2);
    EXPECT_EQ(op(FTL_DEVCMD_OPCODE_SCANNERS_STOP, 1), FTL_RC_SUCCESS);
    EXPECT_EQ(l.state(), FTL_LIF_ST_QUEUES_STOPPED);
    // The stop writes its own marker over the start marker at the end of the second line; the last
    // scanner is checked to show that the stop reached every queue up to it.
    EXPECT_EQ(ftl_chip_actor::read16(qstate(FTL_QTYPE_SCANNER_SESSION, 7) + 126), 0x345E);

    // The pollers' counters, summed.
    uint64_t posts[] = {3, 4};
    // Each poller's count is the 8-byte value at offset 24 of its 64-byte state. Pollers 0 and 1
    // get 3 and 4, and the other two add nothing to the 7 expected.
    sdk::lib::pal_mem_wr(poller_base + 24, reinterpret_cast<uint8_t *>(&posts[0]), 8, 0);
    sdk::lib::pal_mem_wr(poller_base + 64 + 24, reinterpret_cast<uint8_t *>(&posts[1]), 8, 0);
    lif_getattr_cmd get = {};
    get.opcode = FTL_DEVCMD_OPCODE_LIF_GETATTR;
    get.attr = FTL_LIF_ATTR_METRICS;
    get.qtype = FTL_QTYPE_POLLER;
    lif_attr_metrics_t m = {};
    ASSERT_EQ(cmd(get, &m), FTL_RC_SUCCESS);
    EXPECT_EQ(m.words[0], 7u);
    get.qtype = FTL_QTYPE_SCANNER_CONNTRACK;
    // The fixture configures no conntrack scanners, and metrics for that queue type are refused
    // rather than answered with zeros.
    EXPECT_EQ(cmd(get, &m), FTL_RC_EQTYPE);
}

INSTANTIATE_TEST_SUITE_P(Platforms, FtlWalkTest,
                         ::testing::Values(sdk::platform::PLATFORM_TYPE_SIM,
                                           sdk::platform::PLATFORM_TYPE_HW));

TEST_F(FtlTest, TheDeviceAnswersItsOwnCommandsAndFindsItsLif)
{
    start_manager();
    make_dev();
    // The first bytes of each command: opcode, type, then the version of
    // IDENTIFY or a LIF command's LIF index.
    const struct {
        uint8_t head[4];
        uint8_t status;
        // False where the handler returns its status without touching the completion. This happens
        // for LIF index 1, since the device has a single LIF, at index 0.
        bool cpl_written;
    } cases[] = {
        {{FTL_DEVCMD_OPCODE_NOP, 0, 0, 0}, FTL_RC_SUCCESS, true},
        {{FTL_DEVCMD_OPCODE_IDENTIFY, 0, 1, 0}, FTL_RC_SUCCESS, true},
        {{FTL_DEVCMD_OPCODE_IDENTIFY, 1, 1, 0}, FTL_RC_EINVAL, true},
        {{FTL_DEVCMD_OPCODE_IDENTIFY, 0, 2, 0}, FTL_RC_EVERSION, true},
        {{FTL_DEVCMD_OPCODE_LIF_GETATTR, 0, 1, 0}, FTL_RC_ENOENT, false},
        {{99, 0, 0, 0}, FTL_RC_EOPCODE, true},
    };
    for (const auto &c : cases) {
        ftl_devcmd d = {};
        memcpy(&d, c.head, sizeof(c.head));
        const uint8_t opcode = c.head[0];
        ftl_dev_identity ident = {};
        ftl_devcmd_cpl cpl;
        // The filler tells a completion that was never written from one that was written with a
        // status.
        memset(&cpl, 0xee, sizeof(cpl));
        EXPECT_EQ(dev_->CmdHandler(&d, nullptr, &cpl, &ident), c.status) << int(opcode);
        EXPECT_EQ(cpl.status, c.cpl_written ? c.status : 0xee) << int(opcode);
        if (opcode == FTL_DEVCMD_OPCODE_IDENTIFY && c.status == FTL_RC_SUCCESS) {
            EXPECT_EQ(cpl.byte1, 1);
            EXPECT_EQ(ident.version, 1);
            EXPECT_EQ(ident.lif_count, 1u);
        }
    }
    // The device's own opcodes are unknown to its LIF.
    for (uint8_t opcode : {FTL_DEVCMD_OPCODE_RESET, FTL_DEVCMD_OPCODE_IDENTIFY}) {
        ftl_devcmd d = {};
        d.opcode = opcode;
        EXPECT_EQ(lif().CmdHandler(&d, nullptr, &cpl_, nullptr), FTL_RC_EOPCODE);
    }
}

TEST_F(FtlTest, TheProfileMakesOneDeviceWithTheConntrackScannersOptional)
{
    start_manager();
    // Neither entry gives any conntrack value, so loading them also shows that those keys may be
    // left out.
    write("platform.json", R"({"ftl_dev": [
        {"name": "ftl", "session_hw_scanners": 8, "session_burst_size": 64,
         "session_burst_resched_time_us": 1000, "sw_pollers": 4, "sw_poller_qdepth": 8},
        {"name": "ftl2", "session_hw_scanners": 8, "session_burst_size": 64,
         "session_burst_resched_time_us": 1000, "sw_pollers": 4, "sw_poller_qdepth": 8}]})");
    ASSERT_EQ(dm_->LoadPlatformDevProfile(dir_.path() + "/platform.json"), sdk::SDK_RET_OK);
    // Both would keep their record in the one segment "ftl".
    ASSERT_EQ(dm_->GetDevicesByType(FTL).size(), 1u);
    EXPECT_EQ(log_.count("ftl2: a flow-aging device exists already; this one is not created"), 1u);
    // This device is reached through the manager and not stored in dev_, so the fixture's teardown
    // does not delete it.
    auto *dev = static_cast<FtlDev *>(dm_->GetDevice("ftl"));
    ASSERT_NE(dev, nullptr);
    EXPECT_EQ(dev->devspec().conntrack_hw_scanners, 0u);
    EXPECT_EQ(dev->dev_pstate()->lif_base, dev->lif_base());
    EXPECT_EQ(dev->LifFind(0)->name(), "ftl/lif" + std::to_string(dev->lif_base()));
    std::vector<FtlDevInfo *> saved = ftl_dev_state_infos(*dm_);
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(*saved[0]->lif_base, dev->lif_base());
    // The entries come back as plain pointers that the caller has to free.
    delete saved[0];

    boost::property_tree::ptree entry;
    entry.put("name", "ftl");
    entry.put("session_hw_scanners", 8);
    // The entry lacks the burst size, the reschedule time and the poller values, which have no
    // default, unlike the conntrack ones that read as 0.
    EXPECT_THROW(FtlDev::ParseConfig({"0", entry}), boost::property_tree::ptree_bad_path);
}

// Only the timestamp pipeline runs the timestamp program and the monitor
// that nudges stalled programs.
TEST_F(FtlTest, TheMonitorAndTheTimestampProgramBelongToTheTimestampPipeline)
{
    for (const char *pipeline : {"vamir", "quarzo"}) {
        bool timestamps = std::string(pipeline) == "quarzo";
        start_manager(pipeline);
        FtlLif &l = make_dev();
        bring_up_pollers();
        EXPECT_EQ(l.lif_pstate()->mpu_timestamp_pc_offset, timestamps ? 7 : 0) << pipeline;
        auto s = scanners_init();
        ASSERT_EQ(cmd(s), FTL_RC_SUCCESS);
        ASSERT_EQ(op(FTL_DEVCMD_OPCODE_SCANNERS_START), FTL_RC_SUCCESS);
        EXPECT_EQ(l.monitor().running(), timestamps) << pipeline;
        ASSERT_EQ(op(FTL_DEVCMD_OPCODE_SCANNERS_STOP), FTL_RC_SUCCESS);
        EXPECT_FALSE(l.monitor().running()) << pipeline;
        // The device goes before the manager it was built on. The program info is detached from
        // the manager because the fixture owns it and destroys it itself in the next
        // start_manager.
        delete dev_;
        dev_ = nullptr;
        dm_->pd_client->pinfo_ = nullptr;
        dm_.reset();
    }
}

// The LIF's states walked by commands: where a sequence leaves the LIF and
// what its last command answers.
TEST_F(FtlTest, EachStateAnswersItsCommandsByItsTable)
{
    using S = ftl_lif_state_t;
    enum step_e { INIT, RESET, RESET_WAIT, POLLERS, START, STOP, TS_START, DEQ, DEV_RESET };
    // Only the last command's status is compared; an earlier step that went wrong shows through
    // the final state. A plain reset of running scanners leads to QUEUES_PRE_INIT, while one with
    // the wait flag, or the device's own reset, ends in QUEUES_STOPPED.
    const struct {
        std::vector<step_e> steps;
        uint8_t status;
        S state;
    } cases[] = {
        {{POLLERS}, FTL_RC_EPERM, FTL_LIF_ST_PRE_INIT},
        {{RESET}, FTL_RC_SUCCESS, FTL_LIF_ST_PRE_INIT},
        {{INIT, INIT}, FTL_RC_SUCCESS, FTL_LIF_ST_POST_INIT},
        {{INIT, START}, FTL_RC_EPERM, FTL_LIF_ST_POST_INIT},
        {{INIT, RESET, TS_START}, FTL_RC_SUCCESS, FTL_LIF_ST_QUEUES_PRE_INIT},
        {{INIT, RESET, DEQ}, FTL_RC_EPERM, FTL_LIF_ST_QUEUES_PRE_INIT},
        {{INIT, RESET, POLLERS, STOP}, FTL_RC_SUCCESS, FTL_LIF_ST_QUEUES_INIT_TRANSITION},
        {{INIT, RESET, POLLERS, START}, FTL_RC_SUCCESS, FTL_LIF_ST_QUEUES_STARTED},
        {{INIT, RESET, POLLERS, START, START}, FTL_RC_SUCCESS, FTL_LIF_ST_QUEUES_STARTED},
        {{INIT, RESET, POLLERS, START, RESET}, FTL_RC_SUCCESS, FTL_LIF_ST_QUEUES_PRE_INIT},
        // Idle scanners: the wait ends at once.
        {{INIT, RESET, POLLERS, START, RESET_WAIT}, FTL_RC_SUCCESS, FTL_LIF_ST_QUEUES_STOPPED},
        {{INIT, RESET, POLLERS, START, STOP, DEQ}, FTL_RC_SUCCESS, FTL_LIF_ST_QUEUES_STOPPED},
        {{INIT, RESET, POLLERS, START, STOP, RESET}, FTL_RC_SUCCESS, FTL_LIF_ST_QUEUES_STOPPED},
        {{INIT, RESET, POLLERS, START, STOP, START}, FTL_RC_SUCCESS, FTL_LIF_ST_QUEUES_STARTED},
        {{INIT, RESET, POLLERS, START, DEV_RESET}, FTL_RC_SUCCESS, FTL_LIF_ST_QUEUES_STOPPED},
    };
    start_manager();
    for (const auto &c : cases) {
        FtlLif &l = make_dev();
        uint8_t status = 0xff;
        for (step_e step : c.steps) {
            auto p = pollers_init();
            pollers_deq_burst_cmd deq = {};
            deq.opcode = FTL_DEVCMD_OPCODE_POLLERS_DEQ_BURST;
            deq.burst_count = 1;
            switch (step) {
            case INIT: status = op(FTL_DEVCMD_OPCODE_LIF_INIT); break;
            case RESET: status = op(FTL_DEVCMD_OPCODE_LIF_RESET); break;
            case RESET_WAIT: status = op(FTL_DEVCMD_OPCODE_LIF_RESET, 1); break;
            case POLLERS: status = cmd(p); break;
            case START: status = op(FTL_DEVCMD_OPCODE_SCANNERS_START); break;
            case STOP: status = op(FTL_DEVCMD_OPCODE_SCANNERS_STOP); break;
            case TS_START: status = op(FTL_DEVCMD_OPCODE_MPU_TIMESTAMP_START); break;
            case DEQ: status = cmd(deq); break;
            case DEV_RESET: status = op(FTL_DEVCMD_OPCODE_RESET); break;
            }
        }
        // The reference points into the array itself, so the subtraction gives the case's index
        // for the failure message.
        size_t at = &c - cases;
        EXPECT_EQ(status, c.status) << "case " << at;
        EXPECT_EQ(l.state(), c.state) << "case " << at;
        // Each case needs a LIF in its first state, and make_dev would overwrite the pointer
        // without freeing the old device.
        delete dev_;
        dev_ = nullptr;
    }
}

TEST_F(FtlTest, TheLifNamesItselfAndTellsItsQueues)
{
    start_manager();
    FtlLif &l = make_dev();
    ASSERT_EQ(op(FTL_DEVCMD_OPCODE_LIF_INIT), FTL_RC_SUCCESS);
    lif_setattr_cmd set = {};
    set.opcode = FTL_DEVCMD_OPCODE_LIF_SETATTR;
    set.attr = FTL_LIF_ATTR_NAME;
    // The 16 bytes copied are "aging-lif-number". The LIF keeps 15 of them and ends the name with
    // a NUL, so the final "r" is lost both in its record and in the name passed to the API.
    memcpy(set.name, "aging-lif-number-one", FTL_LIF_NAME_SIZE);    // no NUL in 16 bytes
    ASSERT_EQ(cmd(set), FTL_RC_SUCCESS);
    EXPECT_EQ(api_.calls.back(), "lif_upd_name(" + std::to_string(l.lif_id()) +
                                     ", aging-lif-numbe)");
    EXPECT_STREQ(l.lif_pstate()->name, "aging-lif-numbe");
    EXPECT_EQ(l.lif_pstate()->name_set, 1);
    lif_getattr_cmd get = {};
    get.opcode = FTL_DEVCMD_OPCODE_LIF_GETATTR;
    get.attr = FTL_LIF_ATTR_NAME;
    char name[FTL_LIF_NAME_SIZE];
    // Filled with non-zero bytes, so the string comparison holds only if the answer brings its own
    // terminator.
    memset(name, 'x', sizeof(name));
    ASSERT_EQ(cmd(get, name), FTL_RC_SUCCESS);
    EXPECT_STREQ(name, "aging-lif-numbe");
    EXPECT_EQ(cmd(get), FTL_RC_SUCCESS) << "no response buffer: nothing written";
    // An unknown attribute is an invalid argument, while the metrics, which exist but can only be
    // read, are refused as not permitted.
    get.attr = 9;
    EXPECT_EQ(cmd(get, name), FTL_RC_EINVAL);
    set.attr = FTL_LIF_ATTR_METRICS;
    EXPECT_EQ(cmd(set), FTL_RC_EPERM);

    lif_identify_cmd id = {};
    id.opcode = FTL_DEVCMD_OPCODE_LIF_IDENTIFY;
    id.ver = 1;
    lif_identity ident;
    memset(&ident, 0xee, sizeof(ident));
    ASSERT_EQ(cmd(id, &ident), FTL_RC_SUCCESS);
    EXPECT_EQ(cpl_.byte1, 1);
    EXPECT_EQ(ident.version, 1);
    EXPECT_EQ(sdk::test::unpacked(ident.lif_id), l.lif_id());
    EXPECT_EQ(sdk::test::unpacked(ident.session.qcount), SESSION_SCANNERS);
    EXPECT_EQ(sdk::test::unpacked(ident.session.burst_sz), 64u);
    EXPECT_EQ(sdk::test::unpacked(ident.session.burst_resched_time_us), 1000u);
    EXPECT_EQ(sdk::test::unpacked(ident.conntrack.qcount), 0u);
    EXPECT_EQ(sdk::test::unpacked(ident.poller_qcount), POLLERS);
    EXPECT_EQ(sdk::test::unpacked(ident.poller_qdepth), POLLER_DEPTH);
    EXPECT_EQ(sdk::test::unpacked(ident.mpu_timestamp_qcount), 1u);
    EXPECT_EQ(ident.rsvd3[75], 0) << "the whole response zeroed first";
    id.type = 1;
    EXPECT_EQ(cmd(id, &ident), FTL_RC_EINVAL);
    // The type is put back first, so that the version is the one thing wrong with the next
    // command.
    id.type = 0;
    id.ver = 2;
    EXPECT_EQ(cmd(id, &ident), FTL_RC_EVERSION);
}

// The monitor's tick on mapped queue states: an active scanner whose ring
// did not move since the last look is rung again.
TEST_F(FtlTest, AStalledScannerIsRungAgainAndAMovingOneIsNot)
{
    start_manager("quarzo");
    FtlLif &l = make_dev(sdk::platform::PLATFORM_TYPE_HW);
    bring_up_pollers();
    auto s = scanners_init(2, 100);
    ASSERT_EQ(cmd(s), FTL_RC_SUCCESS);
    ASSERT_EQ(op(FTL_DEVCMD_OPCODE_SCANNERS_START), FTL_RC_SUCCESS);
    uint64_t db = sdk::asic::pd::asic_localdb32_addr(uint16_t(l.lif_id()), 0, 15);
    auto tick = [&] {
        // The register is preset to a value no queue's doorbell has, since ringing queue 0 stores
        // plain 0. The monitor event is then fed straight to the state machine, without waiting
        // for its timer, and what the register holds afterwards names the queue rung last.
        sdk::lib::pal_reg_wr32(db, 0xffffffff);
        ftl_lif_devcmd_ctx_t ctx = {};
        l.ftl_lif_state_machine(FTL_LIF_EV_SCANNERS_QPROG_MONITOR, ctx);
        return sdk::lib::pal_reg_rd32(db);
    };
    ftl_chip_actor::ring1(qstate(FTL_QTYPE_SCANNER_SESSION, 0), 3, 1);
    ftl_chip_actor::ring1(qstate(FTL_QTYPE_SCANNER_SESSION, 1), 0, 0);
    EXPECT_EQ(tick(), 1u << 16) << "queue 1 has not moved since the start";
    // Queue 1 now differs from the last look, while queue 0 keeps the 3 and 1 that the first tick
    // already saw, so the roles are swapped.
    ftl_chip_actor::ring1(qstate(FTL_QTYPE_SCANNER_SESSION, 1), 1, 0);
    EXPECT_EQ(tick(), 0u) << "queue 0 stalled at the indexes of the last look";
}

TEST_F(FtlTest, BeforeHalUpEveryCommandButNopWaitsAndTheDeviceStillGoes)
{
    start_manager();
    // Built by hand because make_dev also signals HAL-up, which would take the LIF out of
    // WAIT_HAL.
    dev_ = new FtlDev(dm_.get(), &api_, new_spec(), dm_->pd_client, loop_);
    dev_->SetType(FTL);
    dev_->Init();
    EXPECT_EQ(lif().state(), FTL_LIF_ST_WAIT_HAL);
    for (uint8_t opcode = FTL_DEVCMD_OPCODE_LIF_IDENTIFY;
         opcode <= FTL_DEVCMD_OPCODE_ACCEL_AGING_CONTROL; opcode++) {
        EXPECT_EQ(op(opcode), FTL_RC_EAGAIN) << ftl_dev_opcode_str(opcode);
    }
    EXPECT_EQ(op(FTL_DEVCMD_OPCODE_NOP), FTL_RC_SUCCESS);
    // A reset answered "try again" for ever would keep the destructor
    // looping: before HAL-up it sends none.
    delete dev_;
    dev_ = nullptr;
}

TEST_F(FtlTest, ALifResetWithTheWaitFlagWaitsForABusyScannerAndARepeatEndsIt)
{
    start_manager();
    FtlLif &l = make_dev();
    bring_up_pollers();
    auto s = scanners_init();
    ASSERT_EQ(cmd(s), FTL_RC_SUCCESS);
    // The indexes stay at 1 and 0 for the rest of the test, so this scanner never becomes idle and
    // each later success comes from a repeat or from the clock.
    ftl_chip_actor::ring1(qstate(FTL_QTYPE_SCANNER_SESSION, 0), 1, 0);
    EXPECT_EQ(op(FTL_DEVCMD_OPCODE_LIF_RESET, 1), FTL_RC_EAGAIN);
    EXPECT_EQ(l.state(), FTL_LIF_ST_SCANNERS_QUIESCE);
    EXPECT_EQ(op(FTL_DEVCMD_OPCODE_LIF_RESET, 1), FTL_RC_SUCCESS);
    // The repeated reset answers success but does not move the LIF; it takes the stop below to
    // leave the quiesce state.
    EXPECT_EQ(l.state(), FTL_LIF_ST_SCANNERS_QUIESCE);
    // Past the 50 ms bound the stop gives up waiting.
    now_us_ += 50001;
    EXPECT_EQ(op(FTL_DEVCMD_OPCODE_SCANNERS_STOP, 1), FTL_RC_SUCCESS);
    EXPECT_EQ(l.state(), FTL_LIF_ST_QUEUES_STOPPED);
    // A restart waits while a timer is posted; the repeated start ends the
    // wait.
    ftl_chip_actor::timer_posted(qstate(FTL_QTYPE_SCANNER_SESSION, 3), 1);
    EXPECT_EQ(op(FTL_DEVCMD_OPCODE_SCANNERS_START), FTL_RC_EAGAIN);
    EXPECT_EQ(l.state(), FTL_LIF_ST_QUEUES_RESTART);
    EXPECT_EQ(op(FTL_DEVCMD_OPCODE_SCANNERS_START), FTL_RC_SUCCESS);
    EXPECT_EQ(l.state(), FTL_LIF_ST_QUEUES_STARTED);
}

}    // namespace
}    // namespace devemu_test
