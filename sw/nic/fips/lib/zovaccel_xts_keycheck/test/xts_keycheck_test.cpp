/*
 * Runs the key-slot setup against a simulated card and then reads card memory back to see what
 * reached the slot. The fixture lays out a descriptor region and a key region, points the
 * descriptors at their key areas and only then starts the chip's call log, so the log holds the
 * accesses of the test itself. The tests compare the return code with the type word, the key bytes
 * and the number of writes. Tests that count writes do so before a later setup adds its own.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "cardsim/card.hpp"
#include "chipsim/chipsim.hpp"
#include "sdk/asic/asic.hpp"
#include "sdk/platform/utils/mpartition.hpp"
#include "sdk/platform/vesk/xts_keycheck.hpp"
#include "sdk/test/support.hpp"
#include "sdk/test/trace_capture.hpp"

using namespace sdk::platform::vesk;
using sdk::platform::utils::mpartition;

namespace {

// The 4K descriptor region holds 4096 / 16 = 256 slots, and the 16K key region holds 16384 / 64 =
// 256 key areas, one for each slot.
constexpr uint32_t SLOTS = 256;
constexpr uint64_t KEY_STRIDE = 64;

// A card whose key descriptor region comes after `lead` bytes of another
// region, each slot's descriptor pointing at its own key area.
class XtsKeyTest : public ::testing::Test {
protected:
    void SetUp() override { partition(""); }
    void TearDown() override
    {
        mpartition::destroy(mpartition::get_instance());
        chipsim::reset();
    }

    // Rebuilds the card and its memory layout; SetUp calls it, and the alignment test calls it
    // again. The argument is raw JSON pasted in front of the descriptor region, so a region given
    // there needs its own trailing comma.
    void partition(const std::string &lead)
    {
        mpartition::destroy(mpartition::get_instance());
        std::string err;
        ASSERT_TRUE(cardsim::card::instance()->reset(err)) << err;
        std::string path = dir_.path() + "/hbm_mem.json";
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before the factory reads it.
        std::ofstream(path) << R"({"regions": [)" << lead
                            << R"({"name": "key-desc-array", "size": "4K"},
                                 {"name": "keys", "size": "16K"}]})";
        mpartition *mp = mpartition::factory(path.c_str());
        ASSERT_NE(mp, nullptr);
        desc_ = mp->start_addr("key-desc-array");
        uint64_t keys = mp->start_addr("keys");
        // An unaligned region gets no descriptors, since the setup refuses it before reading one.
        for (uint32_t i = 0; i < SLOTS && desc_ % KEY_DESC_SIZE == 0; i++) {
            uint8_t d[KEY_DESC_SIZE] = {};
            // Slot 5, for example, has its descriptor at desc_ + 80 and its key at keys + 320. The
            // address fills bytes 0 to 7, the type word in bytes 8 to 11 starts as zero, and bytes
            // 12 to 15 hold a pattern that must survive.
            uint64_t addr = keys + i * KEY_STRIDE;
            memcpy(d, &addr, sizeof(addr));
            memset(d + 12, 0xEE, 4);    // bytes the engine keeps for itself
            ASSERT_EQ(sdk::asic::asic_mem_write(desc_ + i * KEY_DESC_SIZE, d, sizeof(d)),
                      sdk::SDK_RET_OK);
        }
        keys_ = keys;
        // Started last, so that the descriptor writes above do not count in writes().
        chipsim::log_start();
    }

    std::vector<uint8_t> read(uint64_t addr, uint32_t len)
    {
        std::vector<uint8_t> out(len);
        // An EXPECT, because a gtest ASSERT can only be used in a function that returns void.
        EXPECT_EQ(sdk::asic::asic_mem_read(addr, out.data(), len), sdk::SDK_RET_OK);
        return out;
    }
    uint32_t type_word(uint32_t slot)
    {
        // The type word follows the 8-byte key address in the descriptor.
        auto d = read(desc_ + slot * KEY_DESC_SIZE + 8, 4);
        uint32_t w;
        memcpy(&w, d.data(), 4);
        return w;
    }
    std::vector<uint8_t> key_bytes(uint32_t slot, uint32_t len)
    {
        return read(keys_ + slot * KEY_STRIDE, len);
    }
    // Counts attempted writes since the log was started; a write that was made to fail counts too,
    // as FailedAccesses relies on.
    size_t writes(void)
    {
        size_t n = 0;
        for (const auto &c : chipsim::calls()) {
            n += c.call == chipsim::call_e::MEM_WRITE;
        }
        return n;
    }

    // 64 bytes: a primary and a secondary half that differ only where told.
    static std::vector<uint8_t> xts_key(uint32_t first_difference)
    {
        std::vector<uint8_t> k(XTS_KEY_SIZE);
        for (uint32_t i = 0; i < 32; i++) {
            k[i] = k[32 + i] = static_cast<uint8_t>(0xA0 + i);
        }
        // The argument is an index within a half, and 32 leaves the halves equal. For 20, byte 52
        // changes from 0xB4 to 0x4B while bytes 0 to 19 of the halves still agree.
        if (first_difference < 32) {
            k[32 + first_difference] ^= 0xFF;
        }
        return k;
    }

    sdk::test::temp_dir dir_{"xts_keycheck"};
    uint64_t desc_ = 0, keys_ = 0;
};

TEST_F(XtsKeyTest, TypeWordsAndTheXtsCheck)
{
    // Each case uses a slot of its own, so no result can be left over from the case before. The
    // AES words are the key lengths in bytes, and the HMAC word takes in the key size: 0x40000000
    // | 0x30 = 0x40000030. DES and the ChaCha20 types accept equal halves because their comparison
    // length is 0.
    const struct {
        sdk::crypto_key_type_e type;
        std::vector<uint8_t> key;
        uint32_t word;
        sdk::sdk_ret_t ret;
    } cases[] = {
        // Only the last byte of the halves differs: a good AES-256 XTS key.
        {sdk::CRYPTO_KEY_TYPE_AES256, xts_key(31), 32, sdk::SDK_RET_OK},
        // AES-128 compares 16 bytes: equal there, whatever follows.
        {sdk::CRYPTO_KEY_TYPE_AES128, xts_key(20), KEY_TYPE_WORD_UNUSABLE, sdk::SDK_RET_ERR},
        {sdk::CRYPTO_KEY_TYPE_AES128, xts_key(15), 16, sdk::SDK_RET_OK},
        {sdk::CRYPTO_KEY_TYPE_AES192, xts_key(32), KEY_TYPE_WORD_UNUSABLE, sdk::SDK_RET_ERR},
        // 48 bytes is no XTS key: nothing to compare.
        {sdk::CRYPTO_KEY_TYPE_AES192, std::vector<uint8_t>(48, 7), 24, sdk::SDK_RET_OK},
        {sdk::CRYPTO_KEY_TYPE_DES, xts_key(32), 0x10000070, sdk::SDK_RET_OK},
        {sdk::CRYPTO_KEY_TYPE_CHACHA20, xts_key(32), 0x20000020, sdk::SDK_RET_OK},
        {sdk::CRYPTO_KEY_TYPE_CHACHA20_POLY1305, xts_key(32), 0x30000020, sdk::SDK_RET_OK},
        {sdk::CRYPTO_KEY_TYPE_HMAC, std::vector<uint8_t>(0x30, 1), 0x40000030, sdk::SDK_RET_OK},
        {sdk::CRYPTO_KEY_TYPE_UNUSABLE, xts_key(32), 0x21, sdk::SDK_RET_OK},
    };
    uint32_t slot = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "key type " << c.type << ", slot " << slot);
        std::vector<uint8_t> key = c.key;
        EXPECT_EQ(vesk_tuvel_setup_key_fips(slot, c.type, key.data(), key.size()), c.ret);
        EXPECT_EQ(type_word(slot), c.word);
        // The engine's own descriptor bytes are kept.
        EXPECT_EQ(read(desc_ + slot * KEY_DESC_SIZE + 12, 4), std::vector<uint8_t>(4, 0xEE));
        // A refusal zeroes the whole key size, not just the compared part: a refused AES-128 key
        // of 64 bytes leaves 64 zeros.
        std::vector<uint8_t> want =
            c.ret == sdk::SDK_RET_OK ? c.key : std::vector<uint8_t>(c.key.size(), 0);
        EXPECT_EQ(key_bytes(slot, key.size()), want);
        slot++;
    }
}

TEST_F(XtsKeyTest, ARefusedKeyLeavesZerosSeenFromAnotherProcess)
{
    // The slot held a key before: the refused one must not replace it with
    // its own bytes, nor leave the old ones.
    std::vector<uint8_t> old = xts_key(0);
    ASSERT_EQ(vesk_tuvel_setup_key_fips(5, sdk::CRYPTO_KEY_TYPE_AES256, old.data(), 64),
              sdk::SDK_RET_OK);
    // The child's return value comes back as its status. The checks below run in the parent, so
    // they also show that the child's writes went to shared card memory and not to a private copy.
    int status = sdk::test::in_child([] {
        std::vector<uint8_t> same = xts_key(32);
        return vesk_tuvel_setup_key_fips(5, sdk::CRYPTO_KEY_TYPE_AES256, same.data(), 64);
    });
    EXPECT_EQ(status, sdk::SDK_RET_ERR);
    EXPECT_EQ(type_word(5), KEY_TYPE_WORD_UNUSABLE);
    EXPECT_EQ(key_bytes(5, 64), std::vector<uint8_t>(64, 0));
}

TEST_F(XtsKeyTest, NoKeyByteIsLogged)
{
    // Has to exist before the setup call in order to catch its messages.
    sdk::test::trace_capture trace;
    std::vector<uint8_t> same = xts_key(32);
    EXPECT_EQ(vesk_tuvel_setup_key_fips(1, sdk::CRYPTO_KEY_TYPE_AES256, same.data(), 64),
              sdk::SDK_RET_ERR);
    EXPECT_TRUE(trace.logged("XTS FIPS: Invalid keys"));
    // The dump of the first 8 key bytes is " 0xa0a1a2a3a4a5a6a7". Dropping the three prefix
    // characters leaves the digits, and the search below looks for the first two bytes, "a0a1".
    std::string dump = tuvel_hex_dump_fips(same.data(), 8).substr(3);
    for (const auto &m : trace.messages()) {
        EXPECT_EQ(m.find(dump.substr(0, 4)), std::string::npos) << m;
    }
}

TEST_F(XtsKeyTest, RefusalsThatWriteNothing)
{
    std::vector<uint8_t> key = xts_key(31);
    // An unknown key type, a slot past the region's 256, and a key that
    // is not there.
    EXPECT_EQ(vesk_tuvel_setup_key_fips(0, static_cast<sdk::crypto_key_type_e>(8), key.data(),
                                        64),
              sdk::SDK_RET_INVALID_ARG);
    EXPECT_EQ(vesk_tuvel_setup_key_fips(SLOTS, sdk::CRYPTO_KEY_TYPE_AES256, key.data(), 64),
              sdk::SDK_RET_INVALID_ARG);
    // The largest index shows that the bound is tested on the index itself, not on a 32-bit byte
    // offset that would wrap.
    EXPECT_EQ(vesk_tuvel_setup_key_fips(0xFFFFFFFF, sdk::CRYPTO_KEY_TYPE_AES256, key.data(), 64),
              sdk::SDK_RET_INVALID_ARG);
    // Refused because the size is not zero; the setup's null check applies only then.
    EXPECT_EQ(vesk_tuvel_setup_key_fips(0, sdk::CRYPTO_KEY_TYPE_AES256, nullptr, 64),
              sdk::SDK_RET_INVALID_ARG);
    // The unknown type is refused after the descriptor has been read, the other cases before, but
    // none gets as far as a write.
    EXPECT_EQ(writes(), 0u);
    EXPECT_EQ(type_word(0), 0u);

    // The last slot is inside.
    EXPECT_EQ(vesk_tuvel_setup_key_fips(SLOTS - 1, sdk::CRYPTO_KEY_TYPE_AES256, key.data(), 64),
              sdk::SDK_RET_OK);
}

TEST_F(XtsKeyTest, FailedAccesses)
{
    std::vector<uint8_t> key = xts_key(31);
    // The descriptor read is the setup's first card access, so failing it must leave the write
    // count at zero.
    chipsim::fail_next(chipsim::call_e::MEM_READ);
    EXPECT_EQ(vesk_tuvel_setup_key_fips(2, sdk::CRYPTO_KEY_TYPE_AES256, key.data(), 64),
              sdk::SDK_RET_INVALID_ARG);
    EXPECT_EQ(writes(), 0u);

    // A failed descriptor write leaves the key alone.
    chipsim::fail_next(chipsim::call_e::MEM_WRITE);
    EXPECT_EQ(vesk_tuvel_setup_key_fips(2, sdk::CRYPTO_KEY_TYPE_AES256, key.data(), 64),
              sdk::SDK_RET_INVALID_ARG);
    // The one write is the failed descriptor attempt. The descriptor goes first, and the setup
    // returns before it tries the key.
    EXPECT_EQ(writes(), 1u);
    EXPECT_EQ(key_bytes(2, 64), std::vector<uint8_t>(64, 0));
}

TEST_F(XtsKeyTest, TheRegionMustBeThereAndAligned)
{
    std::vector<uint8_t> key = xts_key(31);
    // Without a partition the region has no address, which the setup reports as SDK_RET_ERR rather
    // than as a bad argument.
    mpartition::destroy(mpartition::get_instance());
    ASSERT_EQ(mpartition::get_instance(), nullptr);
    EXPECT_EQ(vesk_tuvel_setup_key_fips(0, sdk::CRYPTO_KEY_TYPE_AES256, key.data(), 64),
              sdk::SDK_RET_ERR);

    partition(R"({"name": "lead", "size": "8B"},)");
    // Makes sure that the 8 leading bytes really moved the region off a 16-byte boundary;
    // otherwise the call below would not reach the alignment check.
    ASSERT_NE(desc_ % KEY_DESC_SIZE, 0u) << "the partition aligned the region";
    EXPECT_EQ(vesk_tuvel_setup_key_fips(0, sdk::CRYPTO_KEY_TYPE_AES256, key.data(), 64),
              sdk::SDK_RET_ERR);
    // The refusal rests on the region's address alone, so the log restarted by partition() stays
    // empty.
    EXPECT_TRUE(chipsim::calls().empty());
}

TEST(XtsHexDump, GroupsOfEightBytes)
{
    const uint8_t data[16] = {0x00, 0x01, 0x2a, 0xff, 0x10, 0x20, 0x30, 0x40,
                              0xde, 0xad, 0xbe, 0xef, 0x01, 0x02, 0x03, 0x04};
    EXPECT_EQ(tuvel_hex_dump_fips(data, 16), " 0x00012aff10203040 0xdeadbeef01020304");
    // Ten bytes make one full group and a group of two, which is not padded.
    EXPECT_EQ(tuvel_hex_dump_fips(data, 10), " 0x00012aff10203040 0xdead");
    // The prefix is written only when a byte opens a group, so no bytes give no prefix.
    EXPECT_EQ(tuvel_hex_dump_fips(data, 0), "");
}

}    // namespace
