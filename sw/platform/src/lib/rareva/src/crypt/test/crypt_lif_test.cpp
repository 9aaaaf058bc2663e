// The crypto LIF driven through its device's page: the commands each state
// answers, init and re-init, the submission queues' states, Q_CONTROL and
// the attribute commands.
#include <array>

#include "crypt_fixture.hpp"

namespace devemu_test {
namespace {

// Posts commands to the LIF through the device page and checks each one in several places: the
// returned status, the log line, and the bytes of queue state written to card memory. The fixture
// stops before the HAL is up, so a test can see the early states, and running() takes the rest of
// the tests on to RUNNING. Small builders make valid commands, and a test then spoils the one
// field it is about. Injected failures and direct writes to card memory stand in for refusing
// services and for hardware progress.
constexpr uint64_t HOST_RING = 0x8000000012340000ull;

// Setup ends with the device created and no LIF_INIT sent. Tests that need a working LIF call
// running() first; the state test takes those steps itself.
class CryptLifTest : public CryptTest {
protected:
    void SetUp() override
    {
        CryptTest::SetUp();
        load(crypt_entry());
        dev_ = crypt();
        ASSERT_NE(dev_, nullptr);
        lif_id_ = dev_->Res().lif_base;
    }
    uint8_t status (const vorta_dev_cmd &cmd) { return post(dev_, cmd).status; }
    // Lets typed commands be posted directly, with no copy to the raw struct in each test; an
    // argument that is already a vorta_dev_cmd picks the plain overload above.
    template <typename Cmd>
    uint8_t status (const Cmd &cmd)
    {
        return post(dev_, cmd).status;
    }
    void running (void)
    {
        // The order matters: LIF_INIT answers EAGAIN until the HAL is up.
        hal_up();
        ASSERT_EQ(status(command(VOCRY_CMD_LIF_INIT)), VORTA_RC_SUCCESS);
        ASSERT_EQ(lif(dev_)->State(), CRYPT_LIF_ST_RUNNING);
    }
    // Builds a queue command that passes the checks when index and ring_size are in range. The
    // three ring bases lie 0x1000 apart and pid is 7, so a value stored in the wrong field of the
    // state shows up.
    static vocry_q_init_cmd q_init (uint8_t type, uint32_t index, uint8_t ring_size,
                                    uint16_t flags = VOCRY_QINIT_F_ENA, uint16_t intr = 0)
    {
        vocry_q_init_cmd c{};
        c.opcode = VOCRY_CMD_Q_INIT;
        c.type = type;
        c.index = index;
        c.ring_size = ring_size;
        c.flags = flags;
        c.intr_index = intr;
        c.pid = 7;
        c.ring_base = HOST_RING;
        c.cq_ring_base = HOST_RING + 0x1000;
        c.sg_ring_base = HOST_RING + 0x2000;
        return c;
    }
    static vocry_q_init_cmd sq_init (uint32_t index, uint8_t ring_size = 10,
                                     uint16_t flags = VOCRY_QINIT_F_ENA)
    {
        return q_init(VOCRY_QTYPE_CRYPTOQ, index, ring_size, flags);
    }
    static vocry_q_control_cmd q_control (uint8_t type, uint32_t index, uint8_t oper)
    {
        vocry_q_control_cmd c{};
        c.opcode = VOCRY_CMD_Q_CONTROL;
        c.type = type;
        c.index = index;
        c.oper = oper;
        return c;
    }
    static vocry_lif_attr_cmd attr (uint8_t opcode, uint8_t which, const char *name = "")
    {
        vocry_lif_attr_cmd c{};
        c.opcode = opcode;
        c.attr = which;
        // strncpy fills the rest of the field with zeros, but adds no terminator when the name
        // takes up the whole field.
        strncpy(c.name, name, sizeof(c.name));
        return c;
    }
    // Address of a submission queue's state in card memory, which tests read and write directly,
    // past the LIF.
    uint64_t sq_state (uint32_t qid) { return qstate(lif_id_, CRYPT_HW_QTYPE_SQ, qid); }

    CryptDev *dev_ = nullptr;
    uint32_t lif_id_ = 0;
};

TEST_F(CryptLifTest, EachStateAnswersTheCommandsItsTableNames)
{
    vocry_lif_identify_cmd identify{};
    identify.opcode = VOCRY_CMD_LIF_IDENTIFY;
    identify.ver = 1;
    // Before HAL-up.
    EXPECT_EQ(status(identify), VORTA_RC_SUCCESS);
    EXPECT_EQ(status(command(VOCRY_CMD_Q_IDENTIFY)), VORTA_RC_SUCCESS);
    // A reset is accepted even though nothing has been initialised yet.
    EXPECT_EQ(status(command(VOCRY_CMD_LIF_RESET)), VORTA_RC_SUCCESS);
    EXPECT_EQ(status(command(VOCRY_CMD_LIF_INIT)), VORTA_RC_EAGAIN);
    hal_up();
    // The HAL being up is not enough for attributes: the LIF must be initialised first, and the
    // same command succeeds three lines further on.
    EXPECT_EQ(status(attr(VOCRY_CMD_LIF_GETATTR, 1)), VORTA_RC_EPERM);
    EXPECT_EQ(status(command(VOCRY_CMD_LIF_INIT)), VORTA_RC_SUCCESS);
    EXPECT_EQ(status(command(30)), VORTA_RC_EOPCODE);
    EXPECT_EQ(status(attr(VOCRY_CMD_LIF_GETATTR, 1)), VORTA_RC_SUCCESS);
    EXPECT_EQ(status(attr(VOCRY_CMD_LIF_GETATTR, 2)), VORTA_RC_EINVAL);
    // The next three each break one field of Q_CONTROL, and the codes tell them apart: EINVAL for
    // the operation, EQTYPE for the type, EQID for the index.
    EXPECT_EQ(status(q_control(VOCRY_QTYPE_CRYPTOQ, 0, 2)), VORTA_RC_EINVAL);
    EXPECT_EQ(status(q_control(3, 0, 1)), VORTA_RC_EQTYPE);
    EXPECT_EQ(status(q_control(VOCRY_QTYPE_NOTIFYQ, 1, 1)), VORTA_RC_EQID);
    EXPECT_EQ(log_.count("crypto0/lif" + std::to_string(lif_id_) + ": Unknown Opcode 30"), 1u);

    vocry_lif_identity id;
    // The identity is returned in the page's data area and not in the completion, so it has to be
    // copied out before another command reuses the area.
    post(dev_, identify);
    memcpy(&id, page(dev_).devcmd.data, sizeof(id));
    // 9 is binary 1001, so bits 0 and 3 are set.
    EXPECT_EQ(id.capabilities, 9u);
    EXPECT_EQ(id.num_keys, 16u);
    // The field holds 8 bits, so the expected value is the LIF id cut to its low byte.
    EXPECT_EQ(id.hw_lif_id, uint8_t(lif_id_));
    EXPECT_EQ(id.queue_count[VOCRY_QTYPE_CRYPTOQ], 4u);
}

// Each queue command's checks in their order: the first that fails answers,
// with the LIF's name in its line.
TEST_F(CryptLifTest, QueueCommandsAnswerTheirFirstFailedCheckWithItsLine)
{
    running();
    constexpr uint8_t ADMINQ = VOCRY_QTYPE_ADMINQ, NOTIFYQ = VOCRY_QTYPE_NOTIFYQ,
                      SQ = VOCRY_QTYPE_CRYPTOQ;
    constexpr uint16_t IRQ = VOCRY_QINIT_F_IRQ;
    // Rows with two faults prove the order. NOTIFYQ index 1 with ring size 1 answers for the
    // index, and ring size 13 with interrupt 2 answers for the ring. The last row uses 12, the
    // largest size a submission queue accepts, so the interrupt check is reached. The upper limit
    // differs by type: 16 for the admin queue, 12 for submission queues.
    struct {
        const char *what;
        vocry_q_init_cmd cmd;
        uint8_t status;
        const char *line;
    } const inits[] = {
        {"admin qid", q_init(ADMINQ, 1, 8), VORTA_RC_EQID, ": bad qid 1"},
        {"admin intr", q_init(ADMINQ, 0, 8, IRQ, 2), VORTA_RC_ERANGE, ": bad intr 2"},
        {"admin ring", q_init(ADMINQ, 0, 17), VORTA_RC_ERANGE, ": bad ring size 17, range 2..16"},
        {"notify qid before ring", q_init(NOTIFYQ, 1, 1), VORTA_RC_EQID, ": bad qid 1"},
        {"notify ring", q_init(NOTIFYQ, 0, 1), VORTA_RC_ERANGE, ": bad ring size 1"},
        {"sq qid", q_init(SQ, 4, 8), VORTA_RC_EQID, ": index 4 exceeds max 4"},
        {"sq ring before intr", q_init(SQ, 0, 13, IRQ, 2), VORTA_RC_ERANGE,
         ": ring_size 13 outside range 2..12"},
        {"sq intr", q_init(SQ, 0, 12, IRQ, 2), VORTA_RC_ERANGE, ": bad intr 2"},
    };
    const std::string name = "crypto0/lif" + std::to_string(lif_id_);
    for (const auto &c : inits) {
        // Clearing per row ties the count of 1 to this command, since "bad qid 1" is expected from
        // two rows.
        log_.clear();
        EXPECT_EQ(status(c.cmd), c.status) << c.what;
        EXPECT_EQ(log_.count(name + c.line), 1u) << c.what;
    }
    // All three give EQID, but the wording of the line depends on the queue type, so each text is
    // checked in full.
    struct {
        vocry_q_control_cmd cmd;
        const char *line;
    } const controls[] = {
        {q_control(NOTIFYQ, 1, VOCRY_Q_ENABLE), ": type 1 bad index 1"},
        {q_control(SQ, 4, VOCRY_Q_ENABLE), ": type 2 index 4 exceeds count 4"},
        {q_control(ADMINQ, 1, VOCRY_Q_ENABLE), ": type 0 index 1 exceeds count 1"},
    };
    for (const auto &c : controls) {
        log_.clear();
        EXPECT_EQ(status(c.cmd), VORTA_RC_EQID) << c.line;
        EXPECT_EQ(log_.count(name + c.line), 1u) << c.line;
    }
    // A queue the service refuses is named by the LIF's name as well.
    vocry_q_init_cmd admin = q_init(ADMINQ, 0, 8);
    admin.ring_base = 0x200000;    // the driver's bus addresses, untagged
    admin.cq_ring_base = 0x210000;
    // The failure is armed for one call, so the first attempt is refused and the same command then
    // succeeds: a failed init must not leave the queue taken.
    callrecord::fail_next("AdminQ::Init", 0);
    EXPECT_EQ(status(admin), VORTA_RC_ERROR);
    EXPECT_EQ(log_.count(name + ": Failed to initialize ADMIN qid 0"), 1u);
    EXPECT_EQ(status(admin), VORTA_RC_SUCCESS);
}

TEST_F(CryptLifTest, SubmissionQueueStateIsWrittenWithTheLifsTagAndEnabled)
{
    running();
    // 13 is one above the largest ring size and 4 is one above the last queue id; the accepted
    // command below uses 12 and 3, right at both limits.
    EXPECT_EQ(status(sq_init(0, 13)), VORTA_RC_ERANGE);
    EXPECT_EQ(status(sq_init(4)), VORTA_RC_EQID);
    vorta_dev_cmd_comp comp = post(dev_, sq_init(3, 12));
    ASSERT_EQ(comp.status, VORTA_RC_SUCCESS);
    // The page returns a generic completion; copying its bytes gives the Q_INIT view of the same
    // answer.
    vocry_q_init_comp qcomp;
    memcpy(&qcomp, &comp, sizeof(qcomp));
    EXPECT_EQ(qcomp.hw_index, 3u);
    EXPECT_EQ(qcomp.hw_type, CRYPT_HW_QTYPE_SQ);

    const auto qs = card_read<std::array<uint8_t, 128>>(sq_state(3));
    // Copied with memcpy because fields such as the one at offset 12 are not aligned for a 64-bit
    // load.
    auto u64 = [&](size_t off) {
        uint64_t v;
        memcpy(&v, &qs[off], 8);
        return v;
    };
    // Low byte first: bytes a1 cb read as 0xCBA1.
    auto u16 = [&](size_t off) { return uint16_t(qs[off] | qs[off + 1] << 8); };
    // The LIF id goes into the address from bit 52 up. For LIF 5, 0x8000000012340000 becomes
    // 0x8050000012340000; bit 63 was set by the host and stays.
    const uint64_t tag = uint64_t(lif_id_) << 52;
    EXPECT_EQ(qs[0], 10) << "cryptodev_symm_sq_stage0 in txdma_stage0";
    EXPECT_EQ(qs[5], 0x11);
    EXPECT_EQ(u16(6), 7);
    EXPECT_EQ(u64(12), HOST_RING | tag);
    EXPECT_EQ(u64(20), (HOST_RING + 0x2000) | tag);
    EXPECT_EQ(qs[28], 12);
    EXPECT_EQ(qs[31], 1) << "a host device";
    // The same mark is stored at offsets 62 and 126. Enabling writes both, so they have to agree.
    EXPECT_EQ(u16(62), 0xCBA1);
    EXPECT_EQ(u64(64), dev_->GetHwQAvailAddr());
    EXPECT_EQ(u64(72), (HOST_RING + 0x1000) | tag);
    EXPECT_EQ(qs[104], 6);
    EXPECT_EQ(u16(126), 0xCBA1);
}

TEST_F(CryptLifTest, HostRingAddressesNamingALifAlreadyAreRefusedUnwritten)
{
    running();
    vocry_q_init_cmd cmd = sq_init(1);
    // Turns 0x8000000012341000 into 0x8050000012341000. The other two rings stay valid, so one
    // tagged address is enough to refuse the whole command.
    cmd.cq_ring_base |= 0x5ull << 52;    // another LIF's tag
    EXPECT_EQ(status(cmd), VORTA_RC_EINVAL);
    // Queue 1 was never set up, so 128 zero bytes mean that no part of the state was written
    // before the check. The extra parentheses keep the template commas from splitting the macro's
    // arguments.
    EXPECT_EQ((card_read<std::array<uint8_t, 128>>(sq_state(1))), (std::array<uint8_t, 128>{}));
}

TEST_F(CryptLifTest, AQueueStateAtCardAddressZeroIsNoneAndNothingIsWritten)
{
    running();
    // Remembered so the test can tell whether address 0 was written: taking the returned 0 as a
    // real address would put the queue state there.
    const uint64_t zero_before = card_read<uint64_t>(0);
    callrecord::fail_next("lif_mgr::get_lif_qstate_addr", 0);
    EXPECT_EQ(status(sq_init(0)), VORTA_RC_ERROR);
    EXPECT_EQ(card_read<uint64_t>(0), zero_before);
    EXPECT_EQ(log_.count("crypto0/lif" + std::to_string(lif_id_) +
                         ": Failed to get qstate address for SQ qid 0"),
              1u);
    // The shared LIF looks up its state address by a path of its own, so the same zero is injected
    // again, and the caller's qstate_addr must stay 0.
    crypt_shared_lif_queue_init_t rq{0, 5, 64, 0, 0, 0x1000, 0};
    callrecord::fail_next("lif_mgr::get_lif_qstate_addr", 0);
    EXPECT_EQ(shared(dev_)->QueueInit(&rq), VORTA_RC_ERROR);
    EXPECT_EQ(rq.qstate_addr, 0u);
}

TEST_F(CryptLifTest, DisableWaitsForTheQueueToDrainAndReInitResetsTheQueues)
{
    running();
    ASSERT_EQ(status(sq_init(0)), VORTA_RC_SUCCESS);
    const uint64_t qs = sq_state(0);
    const uint16_t pending = 3;
    // Sets the 16-bit value at offset 100 to 3 while the one at offset 38 is still behind, which
    // makes the queue look busy. Writing 3 at offset 38 below makes the two equal, and the disable
    // goes through.
    sdk::lib::pal_mem_wr(qs + 100, reinterpret_cast<const uint8_t *>(&pending), 2, 0);
    EXPECT_EQ(status(q_control(VOCRY_QTYPE_CRYPTOQ, 0, VOCRY_Q_DISABLE)), VORTA_RC_EAGAIN);
    // The refused disable left the enable mark in place, so the queue keeps working and the host
    // can ask again.
    EXPECT_EQ(card_read<uint16_t>(qs + 62), 0xCBA1);
    sdk::lib::pal_mem_wr(qs + 38, reinterpret_cast<const uint8_t *>(&pending), 2, 0);
    EXPECT_EQ(status(q_control(VOCRY_QTYPE_CRYPTOQ, 0, VOCRY_Q_DISABLE)), VORTA_RC_SUCCESS);
    EXPECT_EQ(card_read<uint16_t>(qs + 62), 0);
    EXPECT_EQ(status(q_control(VOCRY_QTYPE_CRYPTOQ, 0, VOCRY_Q_ENABLE)), VORTA_RC_SUCCESS);
    EXPECT_EQ(card_read<uint16_t>(qs + 126), 0xCBA1);

    // LIF_INIT in RUNNING resets and initialises again.
    EXPECT_EQ(status(command(VOCRY_CMD_LIF_INIT)), VORTA_RC_SUCCESS);
    EXPECT_EQ(lif(dev_)->State(), CRYPT_LIF_ST_RUNNING);
    // The queue was enabled just before, so these zeros come from the second init: both marks and
    // the first byte of the state are wiped, and the host has to send Q_INIT again.
    EXPECT_EQ(card_read<uint16_t>(qs + 62), 0);
    EXPECT_EQ(card_read<uint16_t>(qs + 126), 0);
    EXPECT_EQ(card_read<uint8_t>(qs), 0);
    // The persistent flag follows the state: 1 after a re-init, 0 after a plain reset.
    EXPECT_EQ(lif(dev_)->PState()->lif_init, 1);

    EXPECT_EQ(status(command(VOCRY_CMD_LIF_RESET)), VORTA_RC_SUCCESS);
    EXPECT_EQ(lif(dev_)->State(), CRYPT_LIF_ST_PRE_INIT);
    EXPECT_EQ(lif(dev_)->PState()->lif_init, 0);
}

TEST_F(CryptLifTest, AdminQueueControlAndResetWriteTheirBytesOfTheState)
{
    running();
    const uint64_t admin = qstate(lif_id_, CRYPT_HW_QTYPE_ADMIN, 0);
    EXPECT_EQ(status(q_control(VOCRY_QTYPE_ADMINQ, 1, VOCRY_Q_ENABLE)), VORTA_RC_EQID);
    EXPECT_EQ(status(q_control(VOCRY_QTYPE_ADMINQ, 0, VOCRY_Q_ENABLE)), VORTA_RC_SUCCESS);
    EXPECT_EQ(card_read<uint8_t>(admin + 17), 0xC0) << "enabled, a host device";

    // Recording starts before the reset, as the doorbell is looked for among the calls made from
    // here on.
    chipsim::log_start();
    EXPECT_EQ(lif(dev_)->AdminQueueReset(0), VORTA_RC_SUCCESS);
    // Byte 17 loses its enable value while byte 5 reads 0x10, so the reset rewrites chosen bytes
    // and does not zero the whole state.
    EXPECT_EQ(card_read<uint8_t>(admin + 17), 0);
    EXPECT_EQ(card_read<uint8_t>(admin + 5), 0x10);
    bool rung = false;
    // A reset may make other calls too, so the list is searched for one doorbell that matches on
    // LIF, index, mode and address together.
    for (const chipsim::call_s &c : chipsim::calls()) {
        rung |= c.call == chipsim::call_e::DOORBELL && c.table_id == lif_id_ && c.index == 1 &&
                c.mode == 2 && c.addr == 0;
    }
    EXPECT_TRUE(rung);
}

TEST_F(CryptLifTest, SetattrTakesAtMostTheSixtyBytesOfTheCommand)
{
    running();
    // Dropped so that back() below refers to a call made by SETATTR.
    api_.calls.clear();
    // Sixty characters and no terminator: the page's next bytes are the
    // completion, which must not become part of the name.
    vocry_lif_attr_cmd cmd = attr(VOCRY_CMD_LIF_SETATTR, 1);
    memset(cmd.name, 'n', sizeof(cmd.name));
    // This byte directly follows the name, so a copy that ran on to find a terminator would yield
    // sixty n's and then an X.
    page(dev_).devcmd.comp.ver = 'X';
    EXPECT_EQ(status(cmd), VORTA_RC_SUCCESS);
    const std::string sixty(60, 'n');
    EXPECT_EQ(api_.calls.back(), "lif_upd_name(" + std::to_string(lif_id_) + ", " + sixty + ")");
    EXPECT_EQ(std::string(lif(dev_)->HalLifInfo().name), sixty);
    // Just the first 15 characters are compared here, while the pipeline call and the HAL info
    // above carry all sixty.
    EXPECT_EQ(std::string(lif(dev_)->PState()->hal_name, 15), sixty.substr(0, 15));
    EXPECT_EQ(lif(dev_)->PState()->hal_name_set, 1);

    // A reset gives the pipeline LIF the device's name back.
    EXPECT_EQ(status(command(VOCRY_CMD_LIF_RESET)), VORTA_RC_SUCCESS);
    // The name goes back to the one in the device's entry, and the flag is cleared with it, so the
    // saved name no longer counts as set.
    EXPECT_EQ(api_.calls.back(), "lif_upd_name(" + std::to_string(lif_id_) + ", crypto0)");
    EXPECT_EQ(lif(dev_)->PState()->hal_name_set, 0);
}

}    // namespace
}    // namespace devemu_test
