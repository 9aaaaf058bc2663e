/*
 * Exercises the device list through its public calls and reads the outcome back with the devspawn
 * helpers and the callrecord log. The cases cover name uniqueness across kinds, the limits of the
 * name field, and injected failures. Each starts from an empty list, because that state outlives a
 * single test.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "callrecord/callrecord.hpp"
#include "devspawn/mdev.hpp"

namespace {

mdev_create_req
request (const std::string &name, uint32_t kind)
{
    mdev_create_req req{};
    req.regs_pa = 0xc0010000;
    req.drvcfg_pa = 0x20000040;
    req.msixcfg_pa = 0x20100040;
    req.doorbell_pa = 0x8400000 + kind;
    req.user_driver = kind;
    // strncpy adds no terminator when the name fills the field, so names passed here must stay
    // within 35 characters.
    strncpy(req.name, name.c_str(), sizeof(req.name));
    req.kind = kind;
    return req;
}

class MdevTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        devspawn::clear();
        callrecord::reset();
    }
};

TEST_F(MdevTest, OneDevicePerNameCreatedAndRemovedByName)
{
    mdev_create_req mnic = request("oob_mnic0", MDEV_KIND_MNIC);
    mdev_create_req crypto = request("cpu_mcrypt0", MDEV_KIND_MCRYPT);
    mdev_create_req same_name = request("oob_mnic0", MDEV_KIND_MCRYPT);
    // The calls run while this table is initialised, in the order written, so each row depends on
    // those above it; the loop afterwards only compares results.
    const struct {
        const char *what;
        int ret;
        int expected;
    } steps[] = {
        {"a management NIC", create_mnic(&mnic), 0},
        {"a crypto device", create_mcrypt(&crypto), 0},
        {"the NIC again", create_mnic(&mnic), -EEXIST},
        {"another kind under the NIC's name", create_mcrypt(&same_name), -EEXIST},
        {"a name no device has", remove_mdev("inb_mnic0"), -ENOENT},
        {"the crypto device", remove_mdev("cpu_mcrypt0"), 0},
        {"the crypto device again", remove_mdev("cpu_mcrypt0"), -ENOENT},
        {"the crypto device anew", create_mcrypt(&crypto), 0},
    };
    for (const auto &s : steps) {
        EXPECT_EQ(s.ret, s.expected) << s.what;
    }
    // The crypto device was removed and created anew, which appends it after the NIC.
    EXPECT_EQ(devspawn::names(), (std::vector<std::string>{"oob_mnic0", "cpu_mcrypt0"}));
    mdev_create_req kept{};
    ASSERT_TRUE(devspawn::find("oob_mnic0", &kept));
    // A whole-struct comparison works because the fields fill all 80 bytes, leaving no padding.
    EXPECT_EQ(memcmp(&kept, &mnic, sizeof(kept)), 0);
    EXPECT_FALSE(devspawn::find("inb_mnic0", &kept));
}

TEST_F(MdevTest, ARequestWithoutAUsableNameIsRefused)
{
    // 35 characters plus the terminator exactly fill the 36-byte field, the longest name accepted.
    mdev_create_req longest = request(std::string(MDEV_NAME_LEN - 1, 'a'), MDEV_KIND_MNIC);
    mdev_create_req unterminated = request("", MDEV_KIND_MNIC);
    // Overwrites all 36 bytes, so no terminator is left within the field.
    memset(unterminated.name, 'b', sizeof(unterminated.name));
    mdev_create_req empty = request("", MDEV_KIND_MNIC);
    EXPECT_EQ(create_mnic(&longest), 0);
    EXPECT_EQ(create_mnic(&unterminated), -EINVAL);
    EXPECT_EQ(create_mcrypt(&empty), -EINVAL);
    EXPECT_EQ(create_mnic(nullptr), -EINVAL);
    EXPECT_EQ(remove_mdev(nullptr), -EINVAL);
    EXPECT_EQ(devspawn::names().size(), 1u);
}

TEST_F(MdevTest, AnInjectedFailureCreatesNothingAndCallsAreLogged)
{
    callrecord::log_start();
    mdev_create_req mnic = request("inb_mnic0", MDEV_KIND_MNIC);
    // The failure applies to one call: the first create returns it, and the second succeeds with
    // the same request.
    callrecord::fail_next("create_mnic", -ENOMEM);
    EXPECT_EQ(create_mnic(&mnic), -ENOMEM);
    EXPECT_TRUE(devspawn::names().empty());
    EXPECT_EQ(create_mnic(&mnic), 0);
    const auto log = callrecord::calls("create_mnic");
    ASSERT_EQ(log.size(), 2u);
    // The refused call is logged too, so the successful one is at index 1.
    EXPECT_EQ(log[1].args, "name=inb_mnic0 regs_pa=0xc0010000 drvcfg_pa=0x20000040 "
                           "msixcfg_pa=0x20100040 doorbell_pa=0x8400000 user_driver=0 kind=0");
    EXPECT_EQ(log[0].result, -ENOMEM);
    callrecord::reset();
}

}    // namespace
