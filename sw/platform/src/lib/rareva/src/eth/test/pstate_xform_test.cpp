// The persistent records' passage from the last process's store to the one
// this process writes: the device's 6850-byte record and the LIF's
// 1121-byte record, each through its own xform.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "eth/eth_pstate.hpp"
#include "rareva/eth_lif_pstate.hpp"
#include "sdk/lib/shmstore/shmstore.hpp"
#include "sdk/test/support.hpp"
#include "common/test/syslog_capture.hpp"

namespace devemu_test {
namespace {

using sdk::types::module_version_s;

// One kind of record and its conversion.
struct record_kind_s {
    // Serves both as the segment name in the stores and as the prefix of the expected log lines.
    const char *name;
    size_t size;
    // The bytes a conversion between layouts takes from the old record; the rest belongs to the
    // target record.
    size_t carry_begin, carry_end;    // [begin, end)
    sdk::sdk_ret_t (*xform)(const char *, module_version_s, module_version_s,
                            sdk::lib::shmstore *, sdk::lib::shmstore *);
};

// The device record carries 6270 bytes (68 to 6338) and the LIF record 573 (68 to 641). These
// offsets follow the record structures and must move with them.
const record_kind_s KINDS[] = {
    {"eth0", sizeof(ethdev_pstate_v1_s), 68, 6338, ethdev_pstate_v1_s::xform},
    {"eth0_70", sizeof(ethlif_pstate_v1_s), 68, 641, ethlif_pstate_v1_s::xform},
};

// The low half is the first number logged and the high half the second, so 0x00020001 prints as
// 1.2. A difference in the low half alone, 1.1 against 5.1, leaves the layout the same.
constexpr module_version_s V_1_1 = module_version_s::of(0x00010001);
constexpr module_version_s V_1_2 = module_version_s::of(0x00020001);    // another layout
constexpr module_version_s V_5_1 = module_version_s::of(0x00010005);    // the same layout

class PstateXformTest : public ::testing::TestWithParam<record_kind_s> {
protected:
    void SetUp() override
    {
        // Must be set before the stores are created, so that their backing files go to this test's
        // own directory.
        setenv("SHMSTORE_DIR", dir_.path().c_str(), 1);
        for (auto [store, name] : {std::pair{&old_, "xform_old"}, std::pair{&new_, "xform_new"}}) {
            *store = sdk::lib::shmstore::factory();
            ASSERT_EQ((*store)->create(name, 1 << 20), sdk::SDK_RET_OK);
        }
    }
    void TearDown() override
    {
        sdk::lib::shmstore::destroy(old_);
        sdk::lib::shmstore::destroy(new_);
        unsetenv("SHMSTORE_DIR");
    }

    // A record of that size in the store, every byte its offset's pattern
    // plus seed, with version 1.
    uint8_t *fill(sdk::lib::shmstore *store, size_t size, uint8_t seed)
    {
        auto *rec = static_cast<uint8_t *>(store->create_segment(GetParam().name, size, 0));
        for (size_t i = 0; i < size; i++) {
            // The seed shifts each byte, so records filled with 1 and 2 differ at each offset past
            // the version: at offset 68 they hold 221 and 222. With seed 1 the bytes just outside
            // the carried ranges are nonzero, so a zero found there cannot have been copied.
            rec[i] = uint8_t(i * 7 + seed);
        }
        const uint32_t version = 1;
        memcpy(rec, &version, sizeof(version));
        return rec;
    }
    std::vector<uint8_t> bytes(sdk::lib::shmstore *store)
    {
        auto *rec = static_cast<uint8_t *>(store->open_segment(GetParam().name));
        // A copy, so a snapshot taken before a conversion stays unchanged by it; a missing segment
        // gives an empty vector.
        return rec ? std::vector<uint8_t>(rec, rec + store->segment_size(GetParam().name))
                   : std::vector<uint8_t>();
    }
    // The argument order is the current version before the previous one, and the target store
    // before the source.
    sdk::sdk_ret_t xform(module_version_s cur, module_version_s prev, sdk::lib::shmstore *to,
                         sdk::lib::shmstore *from)
    {
        return GetParam().xform(GetParam().name, cur, prev, to, from);
    }

    sdk::test::temp_dir dir_{"pstate_xform"};
    syslog_capture log_;
    sdk::lib::shmstore *old_ = nullptr;
    sdk::lib::shmstore *new_ = nullptr;
};

TEST_P(PstateXformTest, SameLayoutInOneStoreChangesNothing)
{
    const record_kind_s &k = GetParam();
    fill(old_, k.size, 1);
    const std::vector<uint8_t> before = bytes(old_);
    EXPECT_EQ(xform(V_1_1, V_5_1, old_, old_), sdk::SDK_RET_OK);
    EXPECT_EQ(bytes(old_), before);
    // Even with differing layouts, a source that is also the target succeeds without touching a
    // byte.
    EXPECT_EQ(xform(V_1_2, V_1_1, old_, old_), sdk::SDK_RET_OK) << "converted in place, if ever";
    EXPECT_EQ(bytes(old_), before);
}

// The new process reads its records from the store it writes: a record of
// the same layout comes across whole.
TEST_P(PstateXformTest, SameLayoutIntoAnotherStoreIsCopiedWhole)
{
    const record_kind_s &k = GetParam();
    fill(old_, k.size, 1);
    // Unlike a conversion, this copy includes the version word and the bytes outside the carried
    // range.
    EXPECT_EQ(xform(V_1_1, V_5_1, new_, old_), sdk::SDK_RET_OK);
    EXPECT_EQ(bytes(new_), bytes(old_));
}

TEST_P(PstateXformTest, AnotherLayoutGetsTheCarriedBytesInANewRecord)
{
    const record_kind_s &k = GetParam();
    const uint8_t *from = fill(old_, k.size, 1);
    ASSERT_EQ(xform(V_1_2, V_1_1, new_, old_), sdk::SDK_RET_OK);
    const std::vector<uint8_t> to = bytes(new_);
    ASSERT_EQ(to.size(), k.size);
    EXPECT_EQ(memcmp(to.data() + k.carry_begin, from + k.carry_begin, k.carry_end - k.carry_begin),
              0);
    EXPECT_EQ(to[0], 1) << "the new record's own version";
    EXPECT_EQ(to[k.carry_begin - 1], 0) << "creation values before the carried bytes";
    EXPECT_EQ(to[k.carry_end], 0) << "creation values after them";
    // The first pair are the module versions, old to new; the second are the version words of the
    // source record and the target record.
    EXPECT_EQ(log_.count(std::string(k.name) +
                         ": pstate converted, version 1.1 -> 1.2, pstate 1 -> 1"),
              1u);
}

TEST_P(PstateXformTest, AnotherLayoutOverTheTargetsRecordKeepsItsVersionAndTail)
{
    const record_kind_s &k = GetParam();
    const uint8_t *from = fill(old_, k.size, 1);
    uint8_t *target = fill(new_, k.size, 2);
    const uint32_t version = 7;
    // A version of 7, unlike the source's 1, shows whether the target's own header survives the
    // conversion.
    memcpy(target, &version, sizeof(version));
    const std::vector<uint8_t> before = bytes(new_);

    ASSERT_EQ(xform(V_1_2, V_1_1, new_, old_), sdk::SDK_RET_OK);
    const std::vector<uint8_t> to = bytes(new_);
    EXPECT_TRUE(std::equal(to.begin(), to.begin() + k.carry_begin, before.begin()));
    EXPECT_EQ(memcmp(to.data() + k.carry_begin, from + k.carry_begin, k.carry_end - k.carry_begin),
              0);
    // The target was filled with seed 2, so a tail copied from the source would differ here.
    EXPECT_TRUE(std::equal(to.begin() + k.carry_end, to.end(), before.begin() + k.carry_end));
    EXPECT_EQ(log_.count(std::string(k.name) +
                         ": pstate converted, version 1.1 -> 1.2, pstate 1 -> 7"),
              1u);
}

// Nothing short is ever read or written: each of these is a failure with
// an error line, and the target is left as it was.
TEST_P(PstateXformTest, MissingStoresAndRecordsOfTheWrongSizeFail)
{
    const record_kind_s &k = GetParam();
    EXPECT_NE(xform(V_1_2, V_1_1, new_, nullptr), sdk::SDK_RET_OK);
    EXPECT_EQ(log_.count(std::string(k.name) + ": No store to restore the pstate from"), 1u);
    EXPECT_NE(xform(V_1_1, V_1_1, new_, old_), sdk::SDK_RET_OK) << "no record";

    // One byte short is enough to fail, for the same layout and for another, and also when source
    // and target are one store: the size is checked even where nothing would be converted.
    fill(old_, k.size - 1, 1);
    for (module_version_s cur : {V_1_1, V_1_2}) {
        EXPECT_NE(xform(cur, V_1_1, new_, old_), sdk::SDK_RET_OK) << "a short record";
        EXPECT_NE(xform(cur, V_1_1, old_, old_), sdk::SDK_RET_OK) << "a short record";
    }
    // The failures so far must not leave an empty or partial record behind in the target.
    EXPECT_FALSE(new_->segment_exists(k.name));

    fill(old_, k.size, 1);
    // The source is whole again, so the target's extra byte is the only reason left to refuse.
    fill(new_, k.size + 1, 2);
    const std::vector<uint8_t> before = bytes(new_);
    EXPECT_NE(xform(V_1_2, V_1_1, new_, old_), sdk::SDK_RET_OK) << "a target of another size";
    EXPECT_EQ(bytes(new_), before);
    EXPECT_NE(xform(V_1_2, V_1_1, nullptr, old_), sdk::SDK_RET_OK) << "no target store";

    sdk::lib::shmstore *small = sdk::lib::shmstore::factory();
    // 512 bytes cannot hold even the smaller record of 1121, so creating the segment is what
    // fails.
    ASSERT_EQ(small->create("xform_small", 512), sdk::SDK_RET_OK);
    EXPECT_NE(xform(V_1_2, V_1_1, small, old_), sdk::SDK_RET_OK) << "no room for the record";
    EXPECT_EQ(log_.count(std::string(k.name) + ": Failed to create pstate in store xform_small"),
              1u);
    sdk::lib::shmstore::destroy(small);
}

INSTANTIATE_TEST_SUITE_P(Records, PstateXformTest, ::testing::ValuesIn(KINDS),
                         [](const auto &info) {
                             // The size tells the two kinds apart in the test names; if the device
                             // record's size changes, both would be named Lif and clash.
                             return std::string(info.param.size == 6850 ? "Device" : "Lif");
                         });

}    // namespace
}    // namespace devemu_test
