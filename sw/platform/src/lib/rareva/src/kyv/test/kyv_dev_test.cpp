// The pass-through VF devices: made from a PF's entry, reached through the
// PF's page, reset by PCIe resets.
#include <array>
#include <set>
#include <span>

#include "sdk/lib/indexer/indexer.hpp"

#include "eth/test/eth_fixture.hpp"
#include "hostsim/devcmd_client.hpp"
#include "hostsim/local_page.hpp"
#include "kyv_fixture.hpp"

namespace devemu_test {
namespace {

// The entry asks for three VFs, so the devices are numbered 0 to 2 and named after the PF with
// "_kyv_" and the index. The LIFs are already in the created state because bring_up() sends each
// device the HAL event after loading the profile.
TEST_F(KyvTest, APassThroughPfGetsOneDeviceAndLifPerVfAndNoOrdinaryVfs)
{
    bring_up(kyv_pf("eth1", 3));
    std::set<uint32_t> lifs, intrs;
    for (uint16_t i = 0; i < 3; i++) {
        KyvDev *dev = kyv("eth1_kyv_" + std::to_string(i));
        ASSERT_NE(dev, nullptr) << i;
        EXPECT_EQ(dev->GetType(), KYV);
        EXPECT_EQ(dev->VfIndex(), i);
        EXPECT_STREQ(dev->Lif()->Name(), ("eth1_kyv_" + std::to_string(i)).c_str());
        EXPECT_EQ(dev->Lif()->lif_pstate.state, LIF_STATE_CREATED);
        EXPECT_EQ(dev->Lif()->pf_lif, eth("eth1")->GetLifByIndex(0));
        // Both bases go into sets, where a value shared by two VFs would collapse into one. Three
        // entries at the end therefore prove that no LIF or interrupt base was handed out twice.
        lifs.insert(dev->LifBase());
        intrs.insert(dev->IntrBase());
        EXPECT_TRUE(dev->IsHostLif(dev->LifBase()));
    }
    EXPECT_EQ(lifs.size(), 3u);
    EXPECT_EQ(intrs.size(), 3u);
    // GetDevice() answers null for a name it does not hold. "eth1_vf_0" is the name an ordinary VF
    // would have, and index 3 is one past the last VF asked for.
    EXPECT_EQ(dm_->GetDevice("eth1_vf_0"), nullptr);
    EXPECT_EQ(dm_->GetDevice("eth1_kyv_3"), nullptr);
}

// A VF the pass-through LIF cannot serve gets no device, and nothing is
// taken for it.
TEST_F(KyvTest, AnEntryWhoseVfsDoNotFitGetsNoPassThroughDevices)
{
    // Each case swaps one fragment of the entry that kyv_pf() writes. The from text must match
    // that JSON character for character, spaces included, since the position find() returns goes
    // straight into replace(), which throws if nothing was found.
    const struct {
        const char *what;
        std::string from, to;
        const char *message;
    } cases[] = {
        {"two LIFs", R"("vf_spec": {"lif_count": 1)", R"("vf_spec": {"lif_count": 2)",
         "eth1: pass-through VFs need exactly 1 lif, the entry has 2"},
        {"17 Tx queues", R"("rxq_count": 2, "txq_count": 2)", R"("rxq_count": 2, "txq_count": 17)",
         "eth1: pass-through VFs have at most 16 queues and interrupts each, the entry has "
         "txq 17 rxq 2 intr 4"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Both cases bring up a PF called eth1, so the devices of the previous pass have to go
        // first.
        dm_->DeleteDevices();
        std::string entry = kyv_pf("eth1", 2);
        entry.replace(entry.find(c.from), c.from.size(), c.to);
        uint32_t before = 0;
        ASSERT_EQ(pd_->lm_->alloc_id(&before, 1), sdk::SDK_RET_OK);
        bring_up(entry);
        EXPECT_EQ(dm_->GetDevice("eth1_kyv_0"), nullptr);
        // The entry asks for two VFs but the message is expected once: the refusal is made for the
        // entry, not for each VF. The PF itself must still come up, as the next check shows.
        EXPECT_EQ(log_.count(c.message), 1u);
        ASSERT_NE(eth("eth1"), nullptr);
        uint32_t after = 0;
        ASSERT_EQ(pd_->lm_->alloc_id(&after, 1), sdk::SDK_RET_OK);
        // The next free LIF id must directly follow the PF's own. If the PF got 10, the probe must
        // get 11; LIFs reserved for the refused VFs would have pushed it higher.
        EXPECT_EQ(after, uint32_t(eth("eth1")->GetLifByIndex(0)->hal_lif_info.lif_id) + 1);
    }
}

// EXPECT_DEATH matches its pattern against what the dying process wrote to stderr, so the log text
// has to be sent there. The writer passes on the text alone and drops its other two arguments.
void
log_to_stderr (void)
{
    utils::syslog_sink::set_writer([](const std::string &, int, const std::string &text) {
        fprintf(stderr, "%s\n", text.c_str());
    });
}

// Start-up stops, naming the device, rather than take the allocator's
// error code for an interrupt base.
TEST_F(KyvTest, NoInterruptsLeftStopsStartUp)
{
    // The statement runs in a child process, so neither the drained allocator nor the replaced log
    // writer reaches other tests. A block of 8 is taken first and given back last: the PF's 8
    // interrupts then fit exactly, and the VF's request for 4 finds nothing left.
    EXPECT_DEATH(
        {
            log_to_stderr();
            // Every interrupt taken but the block the PF asks for.
            const int first = pd_->intr_alloc(8);
            while (pd_->intr_alloc(1) >= 0) {
            }
            pd_->intr_allocator->free(uint32_t(first), 8);
            bring_up(kyv_pf("eth1", 1));
        },
        "eth1_kyv_0: Failed to allocate 4 interrupts: -12");
}

TEST_F(KyvTest, PassThroughMessagesReachTheNamedVf)
{
    // The second PF, eth0, is an ordinary one and serves as the counterexample for the unsupported
    // case below.
    bring_up(kyv_pf("eth1", 2) + "," + host_pf("eth0", 1, 0));
    std::vector<uint8_t> data;
    vorta_dev_cmd_comp comp{};
    // The record is just the opcode byte. run() grows data to 4096 bytes and has the handler write
    // its answer there, which keeps the fixed offsets read below within bounds.
    ASSERT_EQ(run("eth1", 1, {KYV_CMD_VF_IDENTIFY}, data, &comp), VORTA_RC_SUCCESS);
    EXPECT_EQ(comp.status, VORTA_RC_SUCCESS);
    EXPECT_EQ(comp.ver, 1);    // completion byte 1
    EXPECT_EQ(data[0], 1);
    uint32_t word = 0;
    // The answer is a plain byte buffer, so the words are copied out rather than read through a
    // cast pointer. The expected 2 and 4 are the txq_count and intr_count that kyv_pf() gives a
    // VF.
    memcpy(&word, data.data() + 28, 4);
    EXPECT_EQ(word, 2u);    // the VF's Tx queues
    memcpy(&word, data.data() + 8, 4);
    EXPECT_EQ(word, 4u);    // its interrupts

    // Two different refusals: a pass-through PF without a VF of that index answers ENOENT, while a
    // PF that has no pass-through VFs at all answers ENOSUPP.
    EXPECT_EQ(run("eth1", 7, {KYV_CMD_VF_IDENTIFY}), VORTA_RC_ENOENT);
    EXPECT_EQ(log_.count("eth1: KYV device with vf_index 7 not found"), 1u);
    EXPECT_EQ(run("eth0", 0, {KYV_CMD_VF_IDENTIFY}), VORTA_RC_ENOSUPP);
    EXPECT_EQ(log_.count("eth0: KYV not supported in this device"), 1u);

    // Until the pipeline can serve them, the VFs answer nothing.
    kyv_clear_supported();
    // VF 0 exists and the same command succeeded on its neighbour above, so the cleared feature
    // flag is what turns the answer into ENOSUPP. SetUp() sets the flag again for the next test.
    EXPECT_EQ(run("eth1", 0, {KYV_CMD_VF_IDENTIFY}), VORTA_RC_ENOSUPP);
}

TEST_F(KyvTest, TheStatisticsPollIsNotLoggedOtherCommandsAre)
{
    bring_up(kyv_pf("eth1", 1));
    // Drops what bring_up() logged, so that the counts below start from zero.
    log_.clear();
    // Answered (not ready: the VF is not initialised), but not logged.
    EXPECT_EQ(run("eth1", 0, {KYV_CMD_VF_GET_Q_STATS_AND_STATUS}), VORTA_RC_EINVAL);
    // A command is logged twice, once under the PF's name and once under the VF's. The poll must
    // leave out both lines.
    EXPECT_EQ(log_.count("eth1: received KYV Command VORTA_CMD_KYV_MESSAGE,  vf_index 0"), 0u);
    EXPECT_EQ(log_.count("eth1_kyv_0: vf(0): opcode: KYV_CMD_VF_GET_Q_STATS_AND_STATUS"), 0u);
    // The identify command shows that the same PF line does appear for another opcode, so the zero
    // counts above are not owed to a misspelt pattern.
    EXPECT_EQ(run("eth1", 0, {KYV_CMD_VF_IDENTIFY}), VORTA_RC_SUCCESS);
    EXPECT_EQ(log_.count("eth1: received KYV Command VORTA_CMD_KYV_MESSAGE,  vf_index 0"), 1u);
    EXPECT_EQ(log_.count("eth1_kyv_0: vf(0): opcode: KYV_CMD_VF_IDENTIFY"), 1u);
}

TEST_F(KyvTest, OpcodesAnswerByTheTable)
{
    bring_up(kyv_pf("eth1", 1));
    // The opcodes go out as bare one-byte records to a VF that has had no VF_INIT. Changing the
    // fixture so that bring_up() also initialises VFs would change what this table tests.
    const struct {
        uint8_t opcode;
        status_code_t status;
    } cases[] = {{7, 0}, {8, 0}, {9, 0}, {10, 0}, {11, 0}, {13, 0}, {14, VORTA_RC_EINVAL},
                 {0, VORTA_RC_EINVAL}, {KYV_CMD_VF_GET_Q_STATE, VORTA_RC_EINVAL}};
    for (const auto &c : cases) {
        // The cast makes a failure print the opcode as a number; a uint8_t would be streamed as a
        // character.
        EXPECT_EQ(run("eth1", 0, {c.opcode}), c.status) << int(c.opcode);
    }
}

TEST_F(KyvTest, PcieResetsOfTypesOneToThreeResetTheVf)
{
    bring_up(kyv_pf("eth1", 1));
    KyvDev *dev = kyv("eth1_kyv_0");
    // A new device already counts as reset before it has ever been initialised.
    EXPECT_TRUE(dev->IsDevReset());
    for (uint32_t type : {1u, 2u, 3u}) {
        // Each pass needs a fresh VF_INIT, because the pass before ended in a reset. Its success
        // on the second and third pass also shows that a reset VF can be initialised again.
        ASSERT_EQ(vf_init(vf_desc{}), VORTA_RC_SUCCESS) << type;
        EXPECT_FALSE(dev->IsDevReset());
        // The unknown type comes first, while the VF is initialised, so that a wrongly accepted
        // reset would show in the state. It is sent once in each of the three passes, hence the
        // log count of 3 at the end.
        dev->PcieResetEventHandler(4);
        EXPECT_FALSE(dev->IsDevReset());
        EXPECT_EQ(lif().lif_pstate.state, LIF_STATE_DOWN);
        dev->PcieResetEventHandler(type);
        EXPECT_TRUE(dev->IsDevReset()) << type;
        EXPECT_EQ(lif().lif_pstate.state, LIF_STATE_RESET);
    }
    EXPECT_EQ(log_.count("eth1_kyv_0: received invalid reset type 4"), 3u);
}

}    // namespace
}    // namespace devemu_test

namespace devemu_test {
namespace {

// A VF's driver through its PF's page, as the host-driver simulator plays
// it: identify, init, start, attributes, rate limit.
TEST_F(KyvTest, AVfDriverBringsItsQueuesUpThroughThePfsPage)
{
    bring_up(kyv_pf("eth1", 2));
    Eth *pf = eth("eth1");
    pf->SetFwStatus(true, false);
    // The client works on the PF's page and is given the fixture's event loop, so these commands
    // take the way through the page instead of the direct CmdHandler() call made by run().
    hostsim::devcmd_client driver(hostsim::page_of(*pf), hostsim::run_loop(loop_));
    // Addresses VF 1 in each call. The done flag is checked because the status means something
    // only once the command has completed; req is the optional command data.
    const auto status = [&](const std::vector<uint8_t> &rec, std::span<const uint8_t> req = {}) {
        hostsim::devcmd_answer a = driver.run(hostsim::kyv_message(1, rec), req);
        EXPECT_TRUE(a.done);
        return a.comp.status;
    };
    EXPECT_EQ(status({KYV_CMD_VF_IDENTIFY}), VORTA_RC_SUCCESS);
    // 36 bytes reach just past the word at offset 32. Only the lowest byte of each count is
    // compared, which is enough for a value of 2.
    std::array<uint8_t, 36> id{};
    driver.read_data(id);
    EXPECT_EQ(id[28], 2);    // Tx queues
    EXPECT_EQ(id[32], 2);    // Rx queues

    hostsim::kyv_vf_init init;
    const std::vector<uint8_t> blob = init.blob();
    // The blob must lie in host memory before VF_INIT is sent. Its address is tagged with the PF's
    // LIF id, as the VF's memory is reached through the PF.
    ASSERT_EQ(hostmem::write(hostmem::tagged_addr(init.blob_addr, pf_hw_lif()), blob.data(),
                             blob.size()),
              sdk::SDK_RET_OK);
    EXPECT_EQ(status(init.record(), init.cfg()), VORTA_RC_SUCCESS);
    EXPECT_EQ(lif(1).lif_pstate.state, LIF_STATE_DOWN);
    // VF 0 must stay untouched by commands addressed to VF 1.
    EXPECT_EQ(lif(0).lif_pstate.state, LIF_STATE_CREATED);
    // The second byte selects the direction: 1 starts the queues and takes the LIF from down to
    // up. The hand-over test below sends 0 to stop them.
    EXPECT_EQ(status({KYV_CMD_VF_Q_CONTROL, 1}), VORTA_RC_SUCCESS);
    EXPECT_EQ(lif(1).lif_pstate.state, LIF_STATE_UP);

    std::vector<uint8_t> mtu(16);
    mtu[0] = KYV_CMD_VF_LIF_SET_ATTR;
    mtu[1] = 2;
    // The new MTU sits at offset 8 of the record, and the attribute is chosen by byte 1. The value
    // must arrive in the LIF's state as 9000.
    hostsim::kyv_vf_init::put<uint32_t>(mtu, 8, 9000);
    EXPECT_EQ(status(mtu), VORTA_RC_SUCCESS);
    EXPECT_EQ(lif(1).lif_pstate.mtu, 9000u);
    std::vector<uint8_t> rate(12);
    rate[0] = KYV_CMD_VF_SET_RATE_LIMIT;
    rate[1] = 1;
    hostsim::kyv_vf_init::put<uint32_t>(rate, 4, 1000);
    EXPECT_EQ(status(rate), VORTA_RC_SUCCESS);

    // After an FLR the VF is reset and takes a new VF_INIT.
    kyv("eth1_kyv_1")->PcieResetEventHandler(2);
    EXPECT_TRUE(kyv("eth1_kyv_1")->IsDevReset());
    // The same record works again because its blob is still in host memory from the first VF_INIT.
    EXPECT_EQ(status(init.record(), init.cfg()), VORTA_RC_SUCCESS);
}

}    // namespace
}    // namespace devemu_test

namespace devemu_test {
namespace {

// A VF's queues handed over to another VF: stopped, saved through the PF's
// page, and restored into the second VF with rings of the driver's choice.
TEST_F(KyvTest, AVfsSavedQueuesContinueOnAnotherVf)
{
    bring_up(kyv_pf("eth1", 2));
    Eth *pf = eth("eth1");
    pf->SetFwStatus(true, false);
    hostsim::devcmd_client driver(hostsim::page_of(*pf), hostsim::run_loop(loop_));
    const auto status = [&](uint16_t vf, const std::vector<uint8_t> &rec,
                            std::span<const uint8_t> req = {}) {
        hostsim::devcmd_answer a = driver.run(hostsim::kyv_message(vf, rec), req);
        EXPECT_TRUE(a.done);
        return a.comp.status;
    };
    hostsim::kyv_vf_init init;
    // Only queue 1 gets indexes of its own, each different from the others, so that a mix-up of
    // queue, direction or producer and consumer would show in the final checks.
    init.txqs[1].pindex = 77;
    init.txqs[1].cindex = 70;
    init.rxqs[1].r1_pindex = 99;
    init.rxqs[1].r1_cindex = 90;
    const std::vector<uint8_t> blob = init.blob();
    ASSERT_EQ(hostmem::write(hostmem::tagged_addr(init.blob_addr, pf_hw_lif()), blob.data(),
                             blob.size()),
              sdk::SDK_RET_OK);
    ASSERT_EQ(status(0, init.record(), init.cfg()), VORTA_RC_SUCCESS);
    ASSERT_EQ(status(0, {KYV_CMD_VF_Q_CONTROL, 1}), VORTA_RC_SUCCESS);
    // The programs report every queue stopped.
    chip_actor(lif(0)).report_stops();
    // The stops are reported before this command because it runs to completion inside status(),
    // which leaves the test no turn to report them afterwards. The actor in turn needs VF_INIT to
    // have set the active queue counts.
    ASSERT_EQ(status(0, {KYV_CMD_VF_Q_CONTROL, 0}), VORTA_RC_SUCCESS);
    std::vector<uint8_t> get(28);
    get[0] = KYV_CMD_VF_GET_Q_STATE;
    hostsim::kyv_vf_init::put<uint32_t>(get, 4, 4096);
    // The saved state goes to host address 0x80000, which is where it is read back from below.
    hostsim::kyv_vf_init::put<uint64_t>(get, 8, 0x80000);
    hostsim::kyv_vf_init::put<uint32_t>(get, 16, 2);
    hostsim::kyv_vf_init::put<uint32_t>(get, 20, 2);
    hostsim::kyv_vf_init::put<uint32_t>(get, 24, 4);
    ASSERT_EQ(status(0, get), VORTA_RC_SUCCESS);
    // A successful save leaves the VF reset, so it has to be the last command of the hand-over on
    // this side.
    EXPECT_TRUE(kyv("eth1_kyv_0")->IsDevReset());

    // The Tx queues come first with 8 bytes each, then the Rx queues with 14 bytes each from
    // offset 16. Queue 1's Rx fields thus start at 16 + 14 = 30, and the last byte used is 30 + 12
    // = 42.
    std::vector<uint8_t> saved(76);
    ASSERT_EQ(hostmem::read(hostmem::tagged_addr(0x80000, pf_hw_lif()), saved.data(),
                            saved.size()),
              sdk::SDK_RET_OK);
    hostsim::kyv_vf_init next;
    next.blob_addr = 0x90000;
    for (size_t q = 0; q < 2; q++) {
        auto &t = next.txqs[q];
        // The rings are not part of what is carried over: the new VF gets its own, for Tx at
        // 0x300000 and 0x310000. Only indexes and generation values come from the saved bytes.
        t.ring = 0x300000 + 0x10000 * q;
        memcpy(&t.pindex, &saved[8 * q], 2);
        memcpy(&t.cindex, &saved[8 * q + 2], 2);
        memcpy(&t.comp_pindex, &saved[8 * q + 4], 2);
        t.gen = saved[8 * q + 6];
        t.comp_gen = saved[8 * q + 7];
        auto &r = next.rxqs[q];
        r.ring1 = 0x400000 + 0x10000 * q;
        memcpy(&r.r1_pindex, &saved[16 + 14 * q], 2);
        memcpy(&r.r1_cindex, &saved[16 + 14 * q + 2], 2);
        memcpy(&r.comp_pindex, &saved[16 + 14 * q + 8], 2);
        r.r1_gen = saved[16 + 14 * q + 10];
        r.comp_gen = saved[16 + 14 * q + 12];
    }
    const std::vector<uint8_t> next_blob = next.blob();
    ASSERT_EQ(hostmem::write(hostmem::tagged_addr(next.blob_addr, pf_hw_lif()), next_blob.data(),
                             next_blob.size()),
              sdk::SDK_RET_OK);
    // Restoring has no command of its own. It is a normal VF_INIT whose queues start at the saved
    // indexes instead of fresh ones.
    ASSERT_EQ(status(1, next.record(), next.cfg()), VORTA_RC_SUCCESS);
    const auto tx_pref = qstate(lif(1), KYV_QTYPE_TX_PREF, 1);
    // 77 and 70 were given to queue 1 of VF 0 and have now travelled through the save area into VF
    // 1. Comparing single bytes suffices because the values are below 256.
    EXPECT_EQ(tx_pref[8], 77);
    EXPECT_EQ(tx_pref[10], 70);
    EXPECT_EQ(tx_pref[25], 0x80);
    const auto rx_pref = qstate(lif(1), KYV_QTYPE_RX_PREF, 1);
    EXPECT_EQ(rx_pref[8], 99);
    EXPECT_EQ(rx_pref[10], 90);
    EXPECT_EQ(rx_pref[24], 0x80);
}

}    // namespace
}    // namespace devemu_test
