// SESS_CONTROL over the crypto LIF's admin-queue entry: the refusals, keys
// assembled and loaded into the engine's slots, and a log that never holds
// a key byte. OpenSSL, given what each slot holds, must reproduce the
// published AES-GCM test vectors.
#include <fcntl.h>
#include <openssl/evp.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <csignal>
#include <utility>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <vector>

#include "crypt_fixture.hpp"
#include "hostsim/admin_queue.hpp"
#include "hostsim/devcmd_client.hpp"
#include "hostsim/local_page.hpp"
#include "sdk/test/eventually.hpp"
#include "sdk/test/support.hpp"

namespace devemu_test {
namespace {

using sdk::asic::pd::tuvel_test::key_slot;

// Sends session commands to the crypto LIF and reads back what reached the engine's slots. The
// fixture raises the HAL, posts LIF_INIT and notes the device's first slot, so a key sent for
// index i is read from that base plus i. Its tests call the admin handler directly; the two tests
// after them go through the device page, once with a simulated host in this process and once with
// a spawned program. In both, queues come up before keys, and a LIF reset ends the run. Slot
// contents are mostly checked by feeding them to gcm_tag, so a wrong or misplaced byte changes the
// tag.
std::vector<uint8_t>
unhex (const char *text)
{
    std::vector<uint8_t> bytes;
    // Testing both characters stops the loop at the terminator for even and odd lengths; the last
    // digit of an odd-length text is dropped, never read past.
    for (const char *p = text; p[0] && p[1]; p += 2) {
        unsigned b;
        sscanf(p, "%2x", &b);
        bytes.push_back(uint8_t(b));
    }
    return bytes;
}

// Test cases 3 and 15 of the GCM specification: the same IV and plain
// text under a 128-bit and a 256-bit key.
constexpr const char *GCM_IV = "cafebabefacedbaddecaf888";
// The two literals join into 128 digits, 64 bytes, which is four whole AES blocks. No additional
// data goes with them, so the tags below cover this text alone.
constexpr const char *GCM_PLAIN =
    "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a721c3c0c95956809532fcf0e2449a6"
    "b525b16aedf5aa0de657ba637b391aafd255";
// Both members are hex text and go through unhex before use; key is 32 digits for AES-128 and 64
// for AES-256, and tag is 32 digits, the full 16 bytes.
struct gcm_vector_s {
    const char *key;
    const char *tag;
};
constexpr gcm_vector_s GCM_128 = {"feffe9928665731c6d6a8f9467308308",
                                  "4d5c2af327cd64a62cf35abd2ba6fab4"};
// This key is the 128-bit key written twice, so its first 16 bytes equal GCM_128.key and the key
// length is what separates the two vectors.
constexpr gcm_vector_s GCM_256 = {
    "feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308",
    "b094dac5d93471bdec1a502270e3cc6c"};

// The tag OpenSSL computes over the vector's plain text with key.
std::vector<uint8_t>
gcm_tag (const std::vector<uint8_t> &key)
{
    const std::vector<uint8_t> iv = unhex(GCM_IV), plain = unhex(GCM_PLAIN);
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    // A size other than 16 picks AES-256, which reads 32 bytes from key.data(), so a key passed in
    // must hold exactly 16 or 32 bytes.
    const EVP_CIPHER *cipher = key.size() == 16 ? EVP_aes_128_gcm() : EVP_aes_256_gcm();
    std::vector<uint8_t> out(plain.size() + 16), tag(16);
    int len = 0;
    // The cipher is set first without key or IV, because the IV length can be changed only once
    // the context knows it runs GCM; the second init then takes key and IV at that length.
    EVP_EncryptInit_ex(ctx, cipher, nullptr, nullptr, nullptr);
    EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_IVLEN, int(iv.size()), nullptr);
    EVP_EncryptInit_ex(ctx, nullptr, nullptr, key.data(), iv.data());
    EVP_EncryptUpdate(ctx, out.data(), &len, plain.data(), int(plain.size()));
    // Final has to run before the tag is asked for, since OpenSSL completes the tag there. GCM
    // adds no padding, so it writes no further cipher text.
    EVP_EncryptFinal_ex(ctx, out.data() + len, &len);
    EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, 16, tag.data());
    EVP_CIPHER_CTX_free(ctx);
    return tag;
}

// Leaves each test with a LIF already initialised and slots counted from key_base_. Commands go to
// the handler without a queue, so these tests check what SESS_CONTROL does and not how it is
// delivered.
class CryptKeysTest : public CryptTest {
protected:
    void SetUp() override
    {
        CryptTest::SetUp();
        load(crypt_entry());
        dev_ = crypt();
        ASSERT_NE(dev_, nullptr);
        // The HAL must be up before LIF_INIT is posted; sent earlier, the command answers EAGAIN
        // and the assertion below would end the setup.
        hal_up();
        vorta_dev_cmd init{};
        init.opcode = VOCRY_CMD_LIF_INIT;
        ASSERT_EQ(post(dev_, init).status, VORTA_RC_SUCCESS);
        // Slots belong to the engine as a whole, so a session index means something only relative
        // to this base: index 3 is read from slot key_base_ + 3.
        key_base_ = dev_->Res().key_index_base;
    }

    // Builds a session command whose defaults describe a whole key sent in one segment. key_len is
    // the length of the full key while key_seg_len follows the bytes passed in, so a 16-byte key
    // vector with key_len 32 describes half a key. With no key, as for a clear, the segment length
    // is 0.
    static vocry_sess_control_cmd sess (uint32_t index, uint8_t oper, uint16_t key_len,
                                        const std::vector<uint8_t> &key = {},
                                        uint8_t flags = VOCRY_SESS_F_KEY_COMPLETE)
    {
        vocry_sess_control_cmd c{};
        c.opcode = VOCRY_CMD_SESS_CONTROL;
        c.type = VOCRY_SESS_TYPE_AEAD_AES_GCM;
        c.oper = oper;
        c.flags = flags;
        c.key_len = key_len;
        c.index = index;
        c.key_seg_len = uint8_t(key.size());
        std::copy(key.begin(), key.end(), c.key);
        return c;
    }
    // Through the admin queue's entry, as the driver's queue delivers it.
    vocry_sess_control_comp admin (vocry_sess_control_cmd cmd)
    {
        // The command is taken by value because the handler gets a writable pointer to it; callers
        // can compare the answer with their own unchanged copy.
        vocry_sess_control_comp comp{};
        std::array<uint8_t, 4096> req{}, resp{};
        CryptLif::AdminCmdHandler(lif(dev_), &cmd, req.data(), &comp, resp.data());
        return comp;
    }

    CryptDev *dev_ = nullptr;
    uint32_t key_base_ = 0;
};

TEST_F(CryptKeysTest, RefusedCommandsLoadNothing)
{
    const std::vector<uint8_t> key = unhex(GCM_128.key);
    vocry_sess_control_cmd bad_type = sess(0, VOCRY_SESS_OPER_WRITE, 16, key);
    bad_type.type = 2;
    // The 16-byte key fits whole in segment 0, so a segment index of 1 points past its end.
    vocry_sess_control_cmd bad_seg = sess(0, VOCRY_SESS_OPER_WRITE, 16, key);
    bad_seg.key_seg_idx = 1;
    // Two rows separate the length errors: 24 is below the 32-byte limit but is no accepted key
    // size and gives EINVAL, while 33 is over the limit and gives ERANGE. The 33 is sent with a
    // clear, which shows that the limit holds for commands without key bytes too.
    struct {
        const char *what;
        vocry_sess_control_cmd cmd;
        uint8_t status;
    } const cases[] = {
        {"index = num_keys", sess(16, VOCRY_SESS_OPER_WRITE, 16, key), VORTA_RC_ERANGE},
        {"key_len 24", sess(0, VOCRY_SESS_OPER_WRITE, 24, unhex(GCM_256.key)), VORTA_RC_EINVAL},
        {"key_len 33", sess(0, VOCRY_SESS_OPER_CLEAR, 33), VORTA_RC_ERANGE},
        {"oper 1", sess(0, 1, 16, key), VORTA_RC_ENOSUPP},
        {"key_seg_idx 1", bad_seg, VORTA_RC_ERANGE},
        {"type 2", bad_type, VORTA_RC_EINVAL},
    };
    for (const auto &c : cases) {
        vocry_sess_control_comp comp = admin(c.cmd);
        EXPECT_EQ(comp.status, c.status) << c.what;
        // A refusal still echoes index and type, so a host can match the answer to the command it
        // sent.
        EXPECT_EQ(comp.index, c.cmd.index) << c.what;
        EXPECT_EQ(comp.type, c.cmd.type) << c.what;
    }
    // All 16 indexes are looked at, not just index 0, because a refused command could have loaded
    // a neighbour.
    for (uint32_t i = 0; i < 16; i++) {
        EXPECT_FALSE(key_slot(key_base_ + i).loaded) << i;
    }
    // Valid indexes run from 0 to 15, so 16 is the first one refused, and the message names the
    // highest allowed index rather than the count.
    std::string lif_name = "crypto0/lif" + std::to_string(dev_->Res().lif_base);
    EXPECT_EQ(log_.count(lif_name + ": index 16 exceeds max 15"), 1u);
}

TEST_F(CryptKeysTest, KeysLoadWhenCompleteAndOpenSslReproducesTheVectorsWithThem)
{
    const std::vector<uint8_t> k128 = unhex(GCM_128.key), k256 = unhex(GCM_256.key);
    // The first half alone waits for the rest.
    EXPECT_EQ(admin(sess(3, VOCRY_SESS_OPER_WRITE, 32, {k256.begin(), k256.begin() + 16}, 0))
                  .status,
              VORTA_RC_SUCCESS);
    // Flags were 0, so the segment was accepted and kept back: success here means received, not
    // loaded.
    EXPECT_FALSE(key_slot(key_base_ + 3).loaded);
    // This command carries all 32 bytes from segment 0 again together with the complete flag, so
    // it replaces the half sent before instead of adding to it.
    EXPECT_EQ(admin(sess(3, VOCRY_SESS_OPER_WRITE, 32, k256)).status, VORTA_RC_SUCCESS);
    // Slot 5 has held nothing so far in this test, so an update must load a fresh index just as a
    // write does.
    EXPECT_EQ(admin(sess(5, VOCRY_SESS_OPER_UPDATE, 16, k128)).status, VORTA_RC_SUCCESS);

    // The type follows the key length: 16 bytes give 0 and 32 bytes give 2.
    EXPECT_EQ(key_slot(key_base_ + 5).key_type, 0u);
    EXPECT_EQ(key_slot(key_base_ + 3).key_type, 2u);
    EXPECT_EQ(gcm_tag(key_slot(key_base_ + 5).key), unhex(GCM_128.tag));
    EXPECT_EQ(gcm_tag(key_slot(key_base_ + 3).key), unhex(GCM_256.tag));

    // A clear loads zeros, whatever key_seg_idx says.
    vocry_sess_control_cmd clear = sess(3, VOCRY_SESS_OPER_CLEAR, 32);
    // A write with a segment index beyond its key is refused, so the odd index here proves that a
    // clear skips that check.
    clear.key_seg_idx = 4;
    EXPECT_EQ(admin(clear).status, VORTA_RC_SUCCESS);
    // The slot keeps its 32-byte length, taken from key_len, and the old key is overwritten rather
    // than merely marked unused.
    EXPECT_EQ(key_slot(key_base_ + 3).key, std::vector<uint8_t>(32, 0));

    // A failed load answers 29 and leaves the slot as it was.
    callrecord::fail_next("asicpd_tuvel_setup_key", sdk::SDK_RET_ERR);
    EXPECT_EQ(admin(sess(7, VOCRY_SESS_OPER_WRITE, 16, k128)).status, VORTA_RC_ERROR);
    EXPECT_FALSE(key_slot(key_base_ + 7).loaded);
}

TEST_F(CryptKeysTest, NoLogLineHoldsAKeyByte)
{
    const std::vector<uint8_t> k256 = unhex(GCM_256.key);
    // Drops the lines written during setup, so the ones searched below come from the key commands.
    log_.clear();
    admin(sess(1, VOCRY_SESS_OPER_WRITE, 32, {k256.begin(), k256.begin() + 16}, 0));
    admin(sess(1, VOCRY_SESS_OPER_WRITE, 32, k256));
    admin(sess(2, VOCRY_SESS_OPER_WRITE, 24, k256));
    // The page path too, with its debug lines.
    post(dev_, sess(4, VOCRY_SESS_OPER_WRITE, 32, k256));
    // These two assertions keep the search meaningful: without a loaded key or with an empty log,
    // the loop would pass while checking nothing.
    ASSERT_TRUE(key_slot(key_base_ + 1).loaded);
    ASSERT_FALSE(log_.lines().empty());
    char hex[8], spaced[12];
    // The key starts fe ff e9, so the texts searched for are "feffe9" and "fe ff e9"; with their
    // terminators they need 7 and 9 bytes, within the two buffers.
    snprintf(hex, sizeof(hex), "%02x%02x%02x", k256[0], k256[1], k256[2]);
    snprintf(spaced, sizeof(spaced), "%02x %02x %02x", k256[0], k256[1], k256[2]);
    const std::string raw(k256.begin(), k256.begin() + 4);
    for (const auto &line : log_.lines()) {
        EXPECT_EQ(line.text.find(hex), std::string::npos) << line.text;
        EXPECT_EQ(line.text.find(spaced), std::string::npos) << line.text;
        EXPECT_EQ(line.text.find(raw), std::string::npos) << line.text;
        // The same three bytes in decimal, as a dump of numbers would print them: 0xfe is 254,
        // 0xff is 255 and 0xe9 is 233.
        EXPECT_EQ(line.text.find("254, 255, 233"), std::string::npos) << line.text;
    }
}

// A host driver's bring-up through the page, then its keys through the
// admin queue it set up, both played by the host-driver simulator.
TEST_F(CryptTest, ADriverBringsTheLifUpAndLoadsKeysThroughItsAdminQueue)
{
    constexpr uint64_t HOST_RING = 0x100000, HOST_CQ = 0x110000;
    constexpr uint8_t RING_SIZE = 4;
    load(crypt_entry());
    CryptDev *dev = crypt();
    ASSERT_NE(dev, nullptr);
    hal_up();
    const uint32_t lif_id = dev->Res().lif_base;
    // Host and device live in one process here, so the client is handed the loop that serves the
    // page; blocking without turning it would leave the command unanswered.
    hostsim::devcmd_client host(hostsim::page_of(*dev), hostsim::run_loop(loop_));
    ASSERT_EQ(host.signature(), VOCRY_DEV_INFO_SIGNATURE);
    // Each typed command is copied into the start of a zeroed raw one, so bytes beyond the smaller
    // struct are 0. The type must not be larger than vorta_dev_cmd.
    auto run = [&](auto cmd) {
        vorta_dev_cmd raw{};
        memcpy(&raw, &cmd, sizeof(cmd));
        hostsim::devcmd_answer answer = host.run(raw);
        EXPECT_TRUE(answer.done);
        return answer.comp.status;
    };
    EXPECT_EQ(run(command(VOCRY_CMD_IDENTIFY, 1)), VORTA_RC_SUCCESS);
    vocry_lif_identify_cmd identify{};
    identify.opcode = VOCRY_CMD_LIF_IDENTIFY;
    identify.ver = 1;
    EXPECT_EQ(run(identify), VORTA_RC_SUCCESS);
    EXPECT_EQ(run(command(VOCRY_CMD_LIF_INIT)), VORTA_RC_SUCCESS);

    vocry_q_init_cmd q{};
    q.opcode = VOCRY_CMD_Q_INIT;
    q.ring_size = RING_SIZE;
    q.ring_base = HOST_RING;
    q.cq_ring_base = HOST_CQ;
    q.flags = VOCRY_QINIT_F_ENA;
    // The simulator must use the same ring addresses and size as the Q_INIT below, or it would
    // place commands where the device does not look.
    const hostsim::adminq_rings rings = {HOST_RING, HOST_CQ, RING_SIZE,
                                         qstate(lif_id, CRYPT_HW_QTYPE_ADMIN, 0)};
    hostsim::admin_queue adminq(hostsim::host_function(uint16_t(lif_id), true), rings,
                                hostsim::run_loop(loop_, std::chrono::milliseconds(500)));
    q.type = VOCRY_QTYPE_ADMINQ;
    EXPECT_EQ(run(q), VORTA_RC_SUCCESS);
    // The one struct is reused: type and ring_base change from queue to queue, while size, flags
    // and completion ring stay as set for the admin queue.
    q.type = VOCRY_QTYPE_NOTIFYQ;
    q.ring_base = 0x120000;
    EXPECT_EQ(run(q), VORTA_RC_SUCCESS);
    q.type = VOCRY_QTYPE_CRYPTOQ;
    q.ring_base = 0x130000;
    EXPECT_EQ(run(q), VORTA_RC_SUCCESS);
    vocry_q_control_cmd enable{};
    enable.opcode = VOCRY_CMD_Q_CONTROL;
    enable.type = VOCRY_QTYPE_CRYPTOQ;
    enable.oper = VOCRY_Q_ENABLE;
    EXPECT_EQ(run(enable), VORTA_RC_SUCCESS);

    const std::vector<uint8_t> k128 = unhex(GCM_128.key), k256 = unhex(GCM_256.key);
    const uint32_t key_base = dev->Res().key_index_base;
    // The commands are filled in by hand since sess() belongs to the other fixture. Index 0 gets
    // the 16-byte key and index 1 the 32-byte key, so both lengths pass through the queue.
    for (const auto &[index, key] : {std::pair{0u, k128}, std::pair{1u, k256}}) {
        vorta_dev_cmd raw{};
        vocry_sess_control_cmd sess{};
        sess.opcode = VOCRY_CMD_SESS_CONTROL;
        sess.type = VOCRY_SESS_TYPE_AEAD_AES_GCM;
        sess.flags = VOCRY_SESS_F_KEY_COMPLETE;
        sess.key_len = uint16_t(key.size());
        sess.key_seg_len = uint8_t(key.size());
        sess.index = index;
        std::copy(key.begin(), key.end(), sess.key);
        memcpy(&raw, &sess, sizeof(sess));
        auto comp = adminq.run(raw);
        // The answer is empty when no completion arrives, so this must stop the test before comp
        // is dereferenced.
        ASSERT_TRUE(comp.has_value()) << index;
        EXPECT_EQ(comp->status, VORTA_RC_SUCCESS) << index;
    }
    EXPECT_EQ(gcm_tag(key_slot(key_base).key), unhex(GCM_128.tag));
    EXPECT_EQ(gcm_tag(key_slot(key_base + 1).key), unhex(GCM_256.tag));

    EXPECT_EQ(run(command(VOCRY_CMD_LIF_RESET)), VORTA_RC_SUCCESS);
    EXPECT_EQ(lif(dev)->State(), CRYPT_LIF_ST_PRE_INIT);
}

// The simulator as a command, in a process of its own: it finds the crypto
// page in the card image and brings the LIF up, with its queues and two
// keys, while this process serves the page on the device manager's loop.
TEST_F(CryptTest, TheSimulatorCommandDrivesTheLifFromAnotherProcess)
{
    load(crypt_entry());
    CryptDev *dev = crypt();
    ASSERT_NE(dev, nullptr);
    hal_up();
    const std::string partition = dir_.path() + "/vamir/vesk/8g/hbm_mem.json";
    const std::string out = dir_.path() + "/hostsim.out";
    // The arguments are steps run in order. "q_init 0 0 4 0x100000 0x110000" repeats the admin
    // queue of the test above: type, index, ring size, ring and completion ring. The admin queue
    // has to precede sess_key, and lif_reset comes last.
    std::vector<std::string> args = {
        HOSTSIM_PROGRAM, "-c", "-p", partition, "identify", "lif_identify", "lif_init",
        "q_init", "0", "0", "4", "0x100000", "0x110000",
        "q_init", "1", "0", "4", "0x120000", "0",
        "q_init", "2", "0", "8", "0x130000", "0x140000",
        "q_control", "2", "0", "1",
        "sess_key", "0", GCM_128.key, "sess_key", "1", GCM_256.key, "lif_reset"};
    // The pointers refer into the strings of args, which must therefore stay alive and unchanged
    // until the spawn; the null entry ends the list, as posix_spawn requires.
    std::vector<char *> argv;
    for (std::string &a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    // Descriptor 1 of the child goes to a file, so its output can be added to the failure messages
    // below.
    posix_spawn_file_actions_addopen(&files, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid;
    ASSERT_EQ(posix_spawn(&pid, HOSTSIM_PROGRAM, &files, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&files);
    int status = 0;
    const bool ended = sdk::test::eventually(
        [&] {
            // One non-blocking pass of the loop per try answers what the child has posted. Waiting
            // in waitpid instead would hang both sides, as the child needs this process to reply.
            // WNOHANG returns 0 while the child still runs.
            ev_run(loop_, EVRUN_NOWAIT);
            return waitpid(pid, &status, WNOHANG) != 0;
        },
        std::chrono::seconds(60));
    if (!ended) {
        // The child is killed and then reaped, so no process outlives the test; FAIL then returns
        // from it.
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        FAIL() << "the simulator never ended:\n" << sdk::test::file_contents(out);
    }
    std::ifstream in(out);
    std::stringstream text;
    text << in.rdbuf();
    // The exit code is defined only after a normal exit, so a child ended by a signal has to fail
    // here first.
    ASSERT_TRUE(WIFEXITED(status)) << text.str();
    EXPECT_EQ(WEXITSTATUS(status), 0) << text.str();
    const uint32_t key_base = dev->Res().key_index_base;
    // The child has already reset the LIF by now, so this also shows that a reset leaves loaded
    // keys in their slots.
    EXPECT_EQ(gcm_tag(key_slot(key_base).key), unhex(GCM_128.tag));
    EXPECT_EQ(gcm_tag(key_slot(key_base + 1).key), unhex(GCM_256.tag));
    EXPECT_EQ(lif(dev)->State(), CRYPT_LIF_ST_PRE_INIT);
}

}    // namespace
}    // namespace devemu_test
