// The crypto device across a restart: the stateful start takes the running
// device over from its records, the recovery start sets it up again, and
// the records convert between module versions.
#include <algorithm>
#include <array>

#include "common/test/syslog_capture.hpp"
#include "crypt_fixture.hpp"

namespace devemu_test {
namespace {

// Each test begins just after a restart. SetUp runs a device with an initialised LIF, a crypto
// queue, an admin queue and a changed name, remembers what it left in card memory, then stops that
// process and starts a new one. The test itself calls crypt_dev_restore, stateful or not, after
// altering the records or the page if it needs to.
class CryptRestartTest : public CryptTest {
protected:
    void SetUp() override
    {
        CryptTest::SetUp();
        load(crypt_entry());
        CryptDev *dev = crypt();
        ASSERT_NE(dev, nullptr);
        hal_up();
        ASSERT_EQ(post(dev, command(VOCRY_CMD_LIF_INIT)).status, VORTA_RC_SUCCESS);
        vocry_q_init_cmd sq{};
        sq.opcode = VOCRY_CMD_Q_INIT;
        sq.type = VOCRY_QTYPE_CRYPTOQ;
        sq.ring_size = 8;
        sq.flags = VOCRY_QINIT_F_ENA;
        sq.ring_base = 0x8000000000100000ull;
        ASSERT_EQ(post(dev, sq).status, VORTA_RC_SUCCESS);
        vocry_q_init_cmd admin{};
        admin.opcode = VOCRY_CMD_Q_INIT;
        admin.type = VOCRY_QTYPE_ADMINQ;
        admin.ring_size = 4;
        admin.flags = VOCRY_QINIT_F_ENA;
        admin.ring_base = 0x200000;
        admin.cq_ring_base = 0x210000;
        ASSERT_EQ(post(dev, admin).status, VORTA_RC_SUCCESS);
        vocry_lif_attr_cmd name{};
        name.opcode = VOCRY_CMD_LIF_SETATTR;
        name.attr = VOCRY_LIF_ATTR_NAME;
        strcpy(name.name, "renamed");
        ASSERT_EQ(post(dev, name).status, VORTA_RC_SUCCESS);

        // Taken while the device still exists, because the tests need the id and the addresses
        // after it is gone.
        lif_id_ = dev->Res().lif_base;
        sq_state_ = qstate(lif_id_, CRYPT_HW_QTYPE_SQ, 0);
        admin_state_ = qstate(lif_id_, CRYPT_HW_QTYPE_ADMIN, 0);
        // A byte copy of the crypto queue's state, against which the stateful start is checked for
        // leaving the queue alone.
        sq_bytes_ = card_read<std::array<uint8_t, 128>>(sq_state_);
        std::vector<CryptDevInfo *> infos = crypt_dev_state_infos(*dm_);
        ASSERT_EQ(infos.size(), 1u);
        // What a restart keeps outlives the device.
        saved_ = {new crypt_dev_res_t(*infos[0]->res), new crypt_devspec(*infos[0]->spec)};
        // saved_ points to its own copies by now, so deleting the entry leaves it valid.
        delete infos[0];

        // A new process: the card and the store stay.
        stop();
        sdk::asic::pd::tuvel_test::reset();
        // What the first run recorded is dropped before start(), so the call counts in the tests
        // cover the second process alone.
        api_.calls.clear();
        callrecord::log_start();
        start();
    }

    void TearDown() override
    {
        delete saved_.res;    // the spec goes with the restored device
        CryptTest::TearDown();
    }

    // Writes the status byte straight into the page in card memory, for use while there is no
    // device to reach it through.
    static void page_status_at(uint64_t page, uint8_t status)
    {
        sdk::lib::pal_mem_wr(page + offsetof(vorta_dev_info_regs, fw_status), &status, 1, 0);
    }

    uint32_t lif_id_ = 0;
    uint64_t sq_state_ = 0;
    uint64_t admin_state_ = 0;
    std::array<uint8_t, 128> sq_bytes_{};
    CryptDevInfo saved_{};
};

TEST_F(CryptRestartTest, StatefulStartTakesTheRunningLifOverAtHalUp)
{
    // The last argument picks the start: true takes the running device over, false sets it up
    // again as in the recovery test.
    crypt_dev_restore(*dm_, &saved_, true);
    CryptDev *dev = crypt();
    ASSERT_NE(dev, nullptr);
    // The rings come back during the restore itself, before hal_up; the LIF states are checked
    // after it.
    EXPECT_EQ(callrecord::calls("asicpd_tuvel_restore_ring").size(), 3u);
    hal_up();
    EXPECT_EQ(lif(dev)->State(), CRYPT_LIF_ST_RUNNING);
    EXPECT_EQ(shared(dev)->State(), CRYPT_LIF_ST_RUNNING);
    EXPECT_TRUE(callrecord::calls("asicpd_tuvel_alloc_ring").empty());
    const std::string id = std::to_string(lif_id_);
    // One creation is for the device's own LIF, the other for the shared LIF.
    EXPECT_EQ(api_.count("lif_create"), 2u);
    EXPECT_EQ(api_.count("lif_upd_name"), 1u);
    // No command has been posted since the restart, so this name can only come from what the first
    // process left behind.
    EXPECT_NE(std::find(api_.calls.begin(), api_.calls.end(), "lif_upd_name(" + id + ", renamed)"),
              api_.calls.end());
    // The queue state must be byte for byte what it was, since a running queue is taken over and
    // not set up again.
    EXPECT_EQ((card_read<std::array<uint8_t, 128>>(sq_state_)), sq_bytes_);
    EXPECT_EQ(page(dev).info.fw_status & 1, 1);
    const auto restores = callrecord::calls("AdminQ::StatefulInit");
    ASSERT_EQ(restores.size(), 1u);
    EXPECT_EQ(restores[0].result, 1) << "the record names the LIF's own admin queue";
}

// The admin service would read commands from, and complete into, whatever
// queue state its record names.
TEST_F(CryptRestartTest, ARecordNamingAnotherQueueStateForTheAdminQueueIsRefused)
{
    // The LIF's record is a segment of the store named after the device and the LIF id, such as
    // crypto0/lif5 for id 5.
    const std::string name = "crypto0/lif" + std::to_string(lif_id_);
    auto *rec = static_cast<uint8_t *>(store_->open_segment(name.c_str()));
    ASSERT_NE(rec, nullptr);
    uint64_t named;
    memcpy(&named, rec + offsetof(cryptlif_pstate_v1_s, adminq_pstate), sizeof(named));
    ASSERT_EQ(named, admin_state_) << "the record names the LIF's admin queue";
    // The address written here is a real queue state of the same LIF, the crypto queue's. The
    // refusal therefore has to rest on its not being the admin queue's, and not on the address
    // being invalid.
    memcpy(rec + offsetof(cryptlif_pstate_v1_s, adminq_pstate), &sq_state_, sizeof(sq_state_));

    crypt_dev_restore(*dm_, &saved_, true);
    CryptDev *dev = crypt();
    ASSERT_NE(dev, nullptr);
    hal_up();
    const auto restores = callrecord::calls("AdminQ::StatefulInit");
    ASSERT_EQ(restores.size(), 1u);
    EXPECT_EQ(restores[0].result, 0) << "the service does not take the record";
    EXPECT_NE(lif(dev)->State(), CRYPT_LIF_ST_RUNNING);
    EXPECT_EQ(log_.count(name + ": Failed to restore AdminQ service"), 1u);
}

// The LIF manager places a LIF's queue states only in their region and
// only where no other LIF's lie.
TEST_F(CryptRestartTest, ARecordWhoseQueueStatesTheLifManagerRefusesIsNotRestored)
{
    const std::string name = "crypto0/lif" + std::to_string(lif_id_);
    auto *rec = static_cast<uint8_t *>(store_->open_segment(name.c_str()));
    ASSERT_NE(rec, nullptr);
    // The log line expected below prints this address, hence the 0x1000 there.
    const uint64_t outside = 0x1000;
    memcpy(rec + offsetof(cryptlif_pstate_v1_s, qstate_mem_address), &outside, sizeof(outside));

    crypt_dev_restore(*dm_, &saved_, true);
    CryptDev *dev = crypt();
    ASSERT_NE(dev, nullptr);
    hal_up();
    EXPECT_NE(lif(dev)->State(), CRYPT_LIF_ST_RUNNING);
    EXPECT_EQ(log_.count(name + ": Failed to reserve the recorded queue states at 0x1000"), 1u);
    EXPECT_EQ(api_.count("lif_create"), 1u) << "the shared LIF's only";
}

TEST_F(CryptRestartTest, RecoveryStartSetsTheRingsUpAgainAndWaitsForTheDriver)
{
    // The previous process left the page marked up.
    page_status_at(saved_.res->regs_mem_addr, 0x71);
    // The page is marked before the restore, since the next check is that the restore clears a
    // status left by the earlier process.
    crypt_dev_restore(*dm_, &saved_, false);
    CryptDev *dev = crypt();
    ASSERT_NE(dev, nullptr);
    EXPECT_EQ(page(dev).info.fw_status, 0);
    hal_up();
    // The opposite of the stateful start: the three rings are allocated anew instead of restored.
    EXPECT_EQ(callrecord::calls("asicpd_tuvel_alloc_ring").size(), 3u);
    // The LIF was running before the restart, yet it now waits for LIF_INIT, and that one command
    // brings it to running again.
    EXPECT_EQ(lif(dev)->State(), CRYPT_LIF_ST_PRE_INIT);
    EXPECT_EQ(post(dev, command(VOCRY_CMD_LIF_INIT)).status, VORTA_RC_SUCCESS);
    EXPECT_EQ(lif(dev)->State(), CRYPT_LIF_ST_RUNNING);
}

class CryptXformTest : public CryptTest {};

TEST_F(CryptXformTest, RecordsConvertIntoTheCurrentStoreOnlyWhenTheMinorVersionChanged)
{
    // The old store plays the one the previous module version wrote; store_ is the current one,
    // which the conversion fills.
    sdk::lib::shmstore *old_store = sdk::lib::shmstore::factory();
    ASSERT_EQ(old_store->create("crypt_old_store", 1 << 20), sdk::SDK_RET_OK);
    struct {
        const char *name;
        size_t size;
        size_t copied_to;    // bytes 8 up to this one are carried over
        sdk::sdk_ret_t (*xform)(const char *, module_version_t, module_version_t,
                                sdk::lib::shmstore *, sdk::lib::shmstore *);
    } const records[] = {
        {"crypto0", sizeof(cryptdev_pstate_v1_s), 57, cryptdev_pstate_v1_s::xform},
        {"crypto0/lif5", sizeof(cryptlif_pstate_v1_s), 360, cryptlif_pstate_v1_s::xform},
        {"mcrypt_common/lif6", sizeof(cryptshlif_pstate_v1_s), 57,
         cryptshlif_pstate_v1_s::xform},
    };
    for (const auto &r : records) {
        auto *old_rec = static_cast<uint8_t *>(old_store->create_segment(r.name, r.size, 0));
        ASSERT_NE(old_rec, nullptr);
        // Each byte from 8 on gets the low byte of its own offset, so a shifted or missing copy
        // shows. The first byte past the carried range is nonzero too: 57 at offset 57, and 104 at
        // offset 360 (360 - 256). A zero there in the new record therefore shows that the copy
        // stopped in time.
        for (size_t i = 8; i < r.size; i++) {
            old_rec[i] = uint8_t(i);
        }
        old_rec[0] = 1;

        // With equal versions the call succeeds and creates nothing. This has to be checked first,
        // because the next call leaves the segment in store_.
        EXPECT_EQ(r.xform(r.name, {1, 2}, {1, 2}, store_, old_store), sdk::SDK_RET_OK);
        EXPECT_FALSE(store_->segment_exists(r.name)) << r.name << ": same minor, kept as it is";

        EXPECT_EQ(r.xform(r.name, {1, 3}, {1, 2}, store_, old_store), sdk::SDK_RET_OK);
        auto *rec = static_cast<uint8_t *>(store_->open_segment(r.name));
        ASSERT_NE(rec, nullptr) << r.name;
        EXPECT_EQ(rec[0], 1) << r.name;
        // For a limit of 57 this compares 49 bytes, offsets 8 to 56.
        EXPECT_EQ(memcmp(rec + 8, old_rec + 8, r.copied_to - 8), 0) << r.name;
        EXPECT_EQ(rec[r.copied_to], 0) << r.name << ": beyond the carried bytes";
    }
    // Nothing saved: the start goes on with a fresh record.
    EXPECT_EQ(cryptdev_pstate_v1_s::xform("crypto9", {1, 3}, {1, 2}, store_, old_store),
              sdk::SDK_RET_OK);
    EXPECT_FALSE(store_->segment_exists("crypto9"));
    // Both conversion tests create a store of this name, so each one removes it at its end.
    sdk::lib::shmstore::destroy(old_store);
    sdk::lib::shmstore::remove("crypt_old_store");
}

// A record shorter than the bytes carried over would carry the bytes of
// whatever segment follows it.
TEST_F(CryptXformTest, AShortRecordIsNotConverted)
{
    syslog_capture log;
    sdk::lib::shmstore *old_store = sdk::lib::shmstore::factory();
    ASSERT_EQ(old_store->create("crypt_old_store", 1 << 20), sdk::SDK_RET_OK);
    // 16 bytes cover offsets 0 to 15, while the LIF conversion carries bytes up to offset 359.
    auto *short_rec = static_cast<uint8_t *>(old_store->create_segment("crypto0/lif5", 16, 0));
    ASSERT_NE(short_rec, nullptr);
    short_rec[0] = 1;
    auto *next = static_cast<uint8_t *>(old_store->create_segment("crypto0/lif6", 1024, 0));
    ASSERT_NE(next, nullptr);
    memset(next, 0xA5, 1024);

    // Declining to convert is no error for the caller: the result is still SDK_RET_OK, and only
    // the log line and the absent segment show it.
    EXPECT_EQ(cryptlif_pstate_v1_s::xform("crypto0/lif5", {1, 3}, {1, 2}, store_, old_store),
              sdk::SDK_RET_OK);
    EXPECT_FALSE(store_->segment_exists("crypto0/lif5")) << "the start goes on with a fresh one";
    EXPECT_EQ(log.count("crypto0/lif5: lif pstate of the previous store has 16 bytes, the "
                        "conversion reads 360: not converted"),
              1u);
    sdk::lib::shmstore::destroy(old_store);
    sdk::lib::shmstore::remove("crypt_old_store");
}

}    // namespace
}    // namespace devemu_test
