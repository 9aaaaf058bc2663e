// The crypto device on the simulated card: what it takes at its start, its
// command page, the engine's rings and records at HAL-up, and the
// card-side devices.
#include <array>
#include <chrono>
#include <sstream>
#include <filesystem>
#include <fstream>
#include <thread>

#include "crypt_fixture.hpp"
#include "cardsim/card.hpp"
#include "devspawn/mdev.hpp"
#include "hostsim/devcmd_page.hpp"

namespace devemu_test {
namespace {

using sdk::asic::pd::tuvel_ring_info_s;

// Starts each test with one crypto device loaded and HAL not yet up. Tests that need rings call
// hal_up() themselves, which lets them check the state before it and record or fail the pipeline
// calls it makes.
class CryptDevTest : public CryptTest {
protected:
    void SetUp() override
    {
        CryptTest::SetUp();
        load(crypt_entry());
        dev_ = crypt();
        ASSERT_NE(dev_, nullptr);
    }
    // Belongs to the device manager; the test only borrows it.
    CryptDev *dev_ = nullptr;
};

// Checks the device as it stands before HAL-up: both LIFs exist and wait, the keys are reserved
// and the page identifies itself.
TEST_F(CryptDevTest, StartTakesTwoLifsKeysAndAZeroedPageWithItsInformationBlock)
{
    const crypt_dev_res_t &res = dev_->Res();
    EXPECT_EQ(shared(dev_)->LifId(), res.lif_base + 1);
    EXPECT_EQ(lif(dev_)->name(), "crypto0/lif" + std::to_string(res.lif_base));
    EXPECT_EQ(shared(dev_)->name(), "mcrypt_common/lif" + std::to_string(res.lif_base + 1));
    // The entry asks for 16 sessions, so the slots from the base to base + 15 are taken and the
    // next one is free.
    EXPECT_TRUE(sdk::asic::pd::tuvel_test::key_slot(res.key_index_base + 15).taken);
    EXPECT_FALSE(sdk::asic::pd::tuvel_test::key_slot(res.key_index_base + 16).taken);

    vorta_dev_info_regs &info = page(dev_).info;
    EXPECT_EQ(info.signature, VOCRY_DEV_INFO_SIGNATURE);
    EXPECT_EQ(info.version, 1);
    // Bit 0 of this word is set at HAL-up, so it has to be 0 here.
    EXPECT_EQ(info.fw_status, 0);
    EXPECT_STREQ(info.fw_version, "0.1.0-sim");
    EXPECT_STREQ(info.serial_num, "sim");
    EXPECT_EQ(lif(dev_)->State(), CRYPT_LIF_ST_WAIT_HAL);
    EXPECT_EQ(shared(dev_)->State(), CRYPT_LIF_ST_WAIT_HAL);
}

// The page is searched for in the card's memory rather than through the device object. The search
// without a signature must come back empty, so the crypto page is not mistaken for an Ethernet
// one.
TEST_F(CryptDevTest, AnotherProcessFindsThePageByItsSignature)
{
    cardsim::card *card = cardsim::card::instance();
    ASSERT_NE(card, nullptr);
    auto pages = hostsim::find_pages(*card, *dm_->pd_client->mp_, VOCRY_DEV_INFO_SIGNATURE);
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0].card_addr, dev_->Res().regs_mem_addr);
    EXPECT_TRUE(hostsim::find_pages(*card, *dm_->pd_client->mp_).empty())
        << "no Ethernet page on this card";
}

// A refusal must also leave the first device's records where they were, hence the address taken
// before the second load.
TEST_F(CryptDevTest, ASecondCryptoDeviceIsRefusedAndTheFirstStays)
{
    const uint64_t qavail = dev_->GetHwQAvailAddr();
    load(crypt_entry("crypto1"));
    EXPECT_EQ(crypt("crypto1"), nullptr);
    EXPECT_EQ(crypt(), dev_);
    EXPECT_EQ(dev_->GetHwQAvailAddr(), qavail);
    EXPECT_EQ(log_.count("crypto1: a crypto device exists already; only one is supported"), 1u);
}

// The cases run in order on one page, and the successful IDENTIFY has to stay last, because its
// reply is read from the data area after the loop.
TEST_F(CryptDevTest, PageServesDeviceCommandsAndHandsTheRestToTheLif)
{
    struct {
        const char *what;
        vorta_dev_cmd cmd;
        uint8_t status;
    } const cases[] = {
        {"nop", command(VOCRY_CMD_NOP), VORTA_RC_SUCCESS},
        {"opcode 2 reaches the LIF", command(2), VORTA_RC_EOPCODE},
        {"LIF index 1", command(VOCRY_CMD_LIF_IDENTIFY, 1, 1), VORTA_RC_ENOENT},
        {"IDENTIFY version 0", command(VOCRY_CMD_IDENTIFY, 0), VORTA_RC_EVERSION},
        {"IDENTIFY version 1", command(VOCRY_CMD_IDENTIFY, 1), VORTA_RC_SUCCESS},
    };
    vorta_dev_cmd_regs &regs = page(dev_).devcmd;
    for (const auto &c : cases) {
        // A marker in the completion: a successful IDENTIFY replaces it with 1, while a refused
        // one must leave it at 0x5A.
        regs.comp.ver = 0x5A;
        vorta_dev_cmd_comp comp = post(dev_, c.cmd);
        EXPECT_EQ(comp.status, c.status) << c.what;
        EXPECT_EQ(devcmd_load(regs.done), 1u) << c.what;
        if (c.cmd.opcode == VOCRY_CMD_IDENTIFY) {
            EXPECT_EQ(comp.ver, c.status == 0 ? 1 : 0x5A) << c.what;
        }
    }
    // Copied out of the shared page into a local before its fields are checked.
    vocry_dev_identity id;
    memcpy(&id, regs.data, sizeof(id));
    EXPECT_EQ(id.version, 1);
    EXPECT_EQ(id.nlifs, 1u);
    // Follows the entry's intr_count of 2.
    EXPECT_EQ(id.nintrs, 2u);
    EXPECT_EQ(id.ndbpgs_per_lif, 1u);
    EXPECT_EQ(log_.count("crypto0: lif 1 missing"), 1u);
    EXPECT_EQ(log_.count("crypto0: unsupported version 0"), 1u);
}

// Covers two driver mistakes: a doorbell value with bit 0 clear, which is not a post, and a post
// made while done is still 1, which is answered with an error without running the command.
TEST_F(CryptDevTest, PageLeavesADoorbellWithoutBitZeroAndAnswersDoneLeftSet)
{
    vorta_dev_cmd_regs &regs = page(dev_).devcmd;
    regs.cmd = command(VOCRY_CMD_IDENTIFY, 1);
    devcmd_store(regs.done, 0);
    // 0xFE has every bit but bit 0 set, so a check for any nonzero value would wrongly take it as
    // a post.
    devcmd_store(regs.doorbell, 0xFE);
    ev_run(loop_, EVRUN_NOWAIT);
    EXPECT_EQ(devcmd_load(regs.doorbell), 0xFEu);
    EXPECT_EQ(devcmd_load(regs.done), 0u);

    // The driver posts again without clearing done.
    post(dev_, command(VOCRY_CMD_NOP));
    // The NOP above left done at 1, and the false argument of the next post keeps it so. The
    // marker shows afterwards whether IDENTIFY ran.
    regs.comp.ver = 0x5A;
    vorta_dev_cmd_comp comp = post(dev_, command(VOCRY_CMD_IDENTIFY, 1), false);
    EXPECT_EQ(comp.status, VORTA_RC_ERROR);
    EXPECT_EQ(devcmd_load(regs.done), 1u);
    EXPECT_EQ(log_.count("crypto0: Devcmd done before processing command, opcode "
                         "VOCRY_CMD_IDENTIFY"),
              1u);
    EXPECT_EQ(comp.ver, 0x5A) << "the command ran";
}

// Compares whole 64-byte records with arrays built by hand, so a stray byte in a field that should
// be zero fails as well.
TEST_F(CryptDevTest, HalUpSetsTheRingsUpWithTheirRecordsByteExact)
{
    callrecord::log_start();
    hal_up();
    const crypt_dev_res_t &res = dev_->Res();
    EXPECT_EQ(page(dev_).info.fw_status & 1, 1);
    EXPECT_EQ(shared(dev_)->State(), CRYPT_LIF_ST_RUNNING);
    // The device's own LIF stops at PRE_INIT, while the shared one goes on to RUNNING, as the
    // rings need its queues.
    EXPECT_EQ(lif(dev_)->State(), CRYPT_LIF_ST_PRE_INIT);
    ASSERT_EQ(callrecord::calls("asicpd_tuvel_alloc_ring").size(), 3u);

    // gcm_enc (2): slots 0 and 1; gcm_dec (3): slot 31.
    const auto qavail = card_read<std::array<uint8_t, 64>>(res.hbm_hw_qavail_base);
    std::array<uint8_t, 64> want{};
    // Purposes 2 and 3 set bits 1 and 2, which makes 0x06.
    want[0] = 0x06;
    // The entry for purpose 2 holds 1 for its two rings; the one for purpose 3 stays 0 for its
    // single ring.
    want[2 + 1] = 1;
    // gcm_enc fills two 64-byte qprops, so the first one of gcm_dec is 128 bytes in.
    const uint64_t enc_qprop = res.hbm_hw_qprop_base, dec_qprop = res.hbm_hw_qprop_base + 128;
    memcpy(&want[18 + 8], &enc_qprop, 8);
    memcpy(&want[18 + 16], &dec_qprop, 8);
    want[63] = 6;
    EXPECT_EQ(qavail, want);

    const uint32_t shared_lif = shared(dev_)->LifId();
    // The position in this list is the ring's relative index: slot 31 is third, so its ring starts
    // at 2 * 64 * 128 = 16384 bytes into the area.
    const uint32_t slots[] = {0, 1, 31};
    for (uint32_t i = 0; i < 3; i++) {
        const uint32_t slot = slots[i];
        tuvel_ring_info_s ring{};
        // Ring types count from 1, so slot 31 is type 32.
        ASSERT_EQ(sdk::asic::pd::asicpd_tuvel_ring_info(slot + 1, &ring), sdk::SDK_RET_OK);
        const uint64_t rq_base = res.hbm_rq_ring_base + i * 64 * 128;
        const uint64_t rq_state = qstate(shared_lif, 0, slot);
        const uint64_t addrs[] = {res.hbm_hw_ring_base + i * 64 * 128, rq_base, rq_state,
                                  ring.pi_addr, ring.ci_addr, ring.status_addr,
                                  res.hbm_hw_aol_base + i * 64 * 256};
        EXPECT_EQ(ring.ring_base, addrs[0]) << slot;
        std::array<uint8_t, 64> qprop_want{};
        // Each address is split: the low 32 bits go into a table of seven words from byte 0, and
        // the next 8 bits into a table of seven bytes from byte 28.
        for (uint32_t a = 0; a < 7; a++) {
            uint32_t lo = uint32_t(addrs[a]);
            memcpy(&qprop_want[4 * a], &lo, 4);
            qprop_want[28 + a] = uint8_t(addrs[a] >> 32);
        }
        // A ring of 64 entries is stored as its base-2 logarithm, 6.
        qprop_want[35] = 6;
        const uint16_t lif16 = uint16_t(shared_lif), slot16 = uint16_t(slot);
        memcpy(&qprop_want[36], &lif16, 2);
        memcpy(&qprop_want[38], &slot16, 2);
        EXPECT_EQ(card_read<decltype(qprop_want)>(res.hbm_hw_qprop_base + 64 * i), qprop_want)
            << slot;

        // Bytes not set below must be zero, including the producer and consumer indices of the
        // fresh ring.
        std::array<uint8_t, 64> rq_want{};
        rq_want[0] = 11;    // cryptodev_symm_rq_stage0 in txdma_stage0
        rq_want[5] = 0x10;
        memcpy(&rq_want[12], &rq_base, 8);
        rq_want[22] = 6;
        rq_want[23] = 7;
        rq_want[24] = 1;
        // 0xDEF1 with its low byte first.
        rq_want[62] = 0xF1;
        rq_want[63] = 0xDE;
        EXPECT_EQ(card_read<decltype(rq_want)>(rq_state), rq_want) << slot;
    }

    // A second HAL-up finds the shared queues set up.
    DeviceManager::hal_signal(true);
    EXPECT_EQ(callrecord::calls("asicpd_tuvel_alloc_ring").size(), 3u);
    // HAL-down clears the firmware bit again.
    DeviceManager::hal_signal(false);
    EXPECT_EQ(page(dev_).info.fw_status & 1, 0);
}

// Uses queue 31, the highest valid id, for the commands that succeed, and 32 for the one just past
// the range.
TEST_F(CryptDevTest, SharedLifQueueOperationsCheckTheirQueueAndWriteTheEnableWord)
{
    crypt_shared_lif_queue_control_t control{0, 31, 0};
    EXPECT_EQ(shared(dev_)->QueueControl(&control), VORTA_RC_EAGAIN) << "before HAL-up";
    hal_up();
    const uint64_t rq = qstate(shared(dev_)->LifId(), 0, 31);
    // Queue init has already enabled the queue, so the disable that follows makes a visible
    // change.
    EXPECT_EQ(card_read<uint16_t>(rq + 62), 0xDEF1);
    EXPECT_EQ(shared(dev_)->QueueControl(&control), VORTA_RC_SUCCESS);
    EXPECT_EQ(card_read<uint16_t>(rq + 62), 0);
    control = {0, 32, 1};
    EXPECT_EQ(shared(dev_)->QueueControl(&control), VORTA_RC_EQID);
    // The qid is valid here, so the error can come only from the queue type.
    control = {1, 0, 1};
    EXPECT_EQ(shared(dev_)->QueueControl(&control), VORTA_RC_EQTYPE);
    crypt_shared_lif_queue_reset_t reset{0, 31};
    EXPECT_EQ(shared(dev_)->QueueReset(&reset), VORTA_RC_SUCCESS);
    // The enable word was 0 already, so the byte that shows the reset is the program offset at
    // byte 0.
    EXPECT_EQ(card_read<uint8_t>(rq), 0);
    EXPECT_EQ(log_.count("mcrypt_common/lif" + std::to_string(shared(dev_)->LifId()) +
                         ": Invalid RQ qid 32"),
              1u);
}

TEST_F(CryptDevTest, HalUpInIpcMockModeOnlyMarksTheFirmwareUp)
{
    // Must be set before HAL-up; the fixture's TearDown removes it, so later tests are not
    // affected.
    setenv("IPC_MOCK_MODE", "1", 1);
    callrecord::log_start();
    hal_up();
    EXPECT_EQ(page(dev_).info.fw_status & 1, 1);
    EXPECT_TRUE(callrecord::calls("asicpd_tuvel_alloc_ring").empty());
}

// The first allocation fails and the loop stops there, after one call. The second HAL-up starts
// over and makes three more, which gives four.
TEST_F(CryptDevTest, AFailingRingLeavesTheRestForTheNextHalUp)
{
    callrecord::log_start();
    callrecord::fail_next("asicpd_tuvel_alloc_ring", sdk::SDK_RET_ERR);
    hal_up();
    EXPECT_EQ(callrecord::calls("asicpd_tuvel_alloc_ring").size(), 1u);
    // Byte 63 is set in a complete qavail record, so 0 shows that none was written.
    EXPECT_EQ(card_read<uint8_t>(dev_->GetHwQAvailAddr() + 63), 0);
    EXPECT_EQ(log_.count("crypto0: Could not alloc ring 0 (type 1)"), 1u);
    DeviceManager::hal_signal(true);
    EXPECT_EQ(callrecord::calls("asicpd_tuvel_alloc_ring").size(), 4u);
    EXPECT_EQ(card_read<uint8_t>(dev_->GetHwQAvailAddr() + 63), 6);
}

// The start ends the process, so it runs in a death test's child.
TEST_F(CryptTest, InterruptsThatCannotBeAllocatedStopTheStart)
{
    EXPECT_DEATH(
        {
            utils::syslog_sink::set_writer([](const std::string &, int, const std::string &text) {
                fprintf(stderr, "%s\n", text.c_str());
            });
            load(crypt_entry("crypto0", "host", R"("intr_count": 100000, )"));
        },
        "crypto0: Failed to allocate 100000 interrupts: -12");
}

// Clears the record of spawned devices before and after each test, so that a device from one test
// is not found by the next, and creates the directory that holds device_info.txt.
class CryptCardSideTest : public CryptTest {
protected:
    void SetUp() override
    {
        CryptTest::SetUp();
        devspawn::clear();
        std::filesystem::create_directories(dir_.path() + "/gen");
    }
    void TearDown() override
    {
        devspawn::clear();
        CryptTest::TearDown();
    }
};

// A device of type "cpu" is also created on the card's own side. The test checks that the request
// carries this device's page, doorbell and kind.
TEST_F(CryptCardSideTest, ACpuDeviceReachesCreateMcryptWithItsRequest)
{
    load(crypt_entry("mcrypt0", "cpu"));
    CryptDev *dev = crypt("mcrypt0");
    ASSERT_NE(dev, nullptr);
    hal_up();
    ASSERT_EQ(dm_->PlatformDeviceCreate(false), sdk::SDK_RET_OK);
    // Creation finishes in the background, so this polls once a millisecond for up to 30000
    // rounds, about 30 seconds, and stops early once the devices are there.
    for (int i = 0; i < 30000 && !dm_->mdevs_present.load(); i++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    mdev_create_req req{};
    ASSERT_TRUE(devspawn::find("mcrypt0", &req));
    EXPECT_EQ(req.kind, uint32_t(MDEV_KIND_MCRYPT));
    EXPECT_EQ(req.regs_pa, dev->Res().regs_mem_addr);
    EXPECT_EQ(req.user_driver, 1u);
    EXPECT_EQ(req.doorbell_pa,
              sdk::asic::pd::asic_hostdb_addr(uint16_t(dev->Res().lif_base), 0, 11));
    EXPECT_EQ(log_.count("mcrypt0: Queueing MCRYPT device creation"), 1u);
}

// With true passed to PlatformDeviceCreate, the device is written to a text file and nothing is
// spawned.
TEST_F(CryptCardSideTest, RestartModesWriteTheDeviceLineInstead)
{
    load(crypt_entry("mcrypt0", "cpu"));
    CryptDev *dev = crypt("mcrypt0");
    ASSERT_NE(dev, nullptr);
    ASSERT_EQ(dm_->PlatformDeviceCreate(true), sdk::SDK_RET_OK);
    std::ifstream in(dir_.path() + "/gen/device_info.txt");
    std::stringstream text;
    text << in.rdbuf();
    char line[96];
    // The line holds the name, the page address in hex and the first LIF id in decimal.
    snprintf(line, sizeof(line), "mcrypt0 0x%lx %u\n", (unsigned long)dev->Res().regs_mem_addr,
             dev->Res().lif_base);
    EXPECT_NE(text.str().find(line), std::string::npos) << text.str();
    EXPECT_TRUE(devspawn::names().empty());
}

}    // namespace
}    // namespace devemu_test
