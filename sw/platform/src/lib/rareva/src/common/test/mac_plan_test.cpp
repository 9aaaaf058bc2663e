// The MAC address plan: the choice of source, the checks of a block and the
// draws of both ends.
#include <gtest/gtest.h>

#include <boost/property_tree/json_parser.hpp>
#include <map>
#include <sstream>

#include "odds/odds.hpp"
#include "rareva/mac_plan.hpp"
#include "syslog_capture.hpp"

using rareva::MacPlan;

namespace {

// Drives MacPlan from made-up sources: profile() parses a JSON text, fru_of() answers FRU keys
// from a map, and SYSUUID is set in the environment. A block refused in the profile gives way to
// the FRU or to SYSUUID, and a default block serves when no source does. Host addresses are drawn
// upward from the base and card-side ones downward from the end, so the first of each reveals the
// base and the count.
constexpr uint64_t DEADBEEF = 0x00DEADBEEF00ull;

boost::property_tree::ptree
profile (const std::string &json)
{
    boost::property_tree::ptree tree;
    std::istringstream in(json);
    boost::property_tree::read_json(in, tree);
    return tree;
}

MacPlan::fru_reader_t
fru_of (std::map<std::string, std::string> keys)
{
    // The map is captured by value because the reader is used after this function has returned. A
    // missing key answers -1 and leaves value alone, which is how a case makes a FRU field
    // unreadable.
    return [keys](const std::string &key, std::string &value) {
        auto it = keys.find(key);
        if (it == keys.end()) {
            return -1;
        }
        value = it->second;
        return 0;
    };
}

uint64_t
mac (const char *text)
{
    uint64_t m = 0;
    mac_from_str(text, &m);
    return m;
}

TEST(DevemuMacPlan, SourcesAndBlockChecks)
{
    // The clamped rows count what is left of the low 24 bits: 0x1000000 - 0xfffff0 = 16 addresses,
    // which is enough, but only 4 from ff:ff:fc, below the minimum of 8.
    const struct {
        const char *name;
        const char *profile;
        std::map<std::string, std::string> fru;
        const char *sysuuid;
        uint64_t base;
        uint64_t count;
    } cases[] = {
        {"profile without count", R"({"network": {"mac_addr": {"base": "00:aa:00:00:01:00"}}})",
         {}, nullptr, mac("00:aa:00:00:01:00"), 24},
        {"profile with count", R"({"network": {"mac_addr": {"base": "00:aa:00:00:01:00",
                                                              "count": 10}}})",
         {}, nullptr, mac("00:aa:00:00:01:00"), 10},
        {"group bit refused, FRU next", R"({"network": {"mac_addr": {"base": "01:aa:00:00:01:00"}}})",
         {{"mac-address", "00:bb:00:00:00:00"}, {"num-mac-address", "32"}}, nullptr,
         mac("00:bb:00:00:00:00"), 32},
        {"clamped to 16 and accepted", R"({"network": {"mac_addr": {"base": "00:00:00:ff:ff:f0"}}})",
         {}, nullptr, mac("00:00:00:ff:ff:f0"), 16},
        {"clamped to 4 and refused", R"({"network": {"mac_addr": {"base": "00:00:00:ff:ff:fc"}}})",
         {}, "00:cc:00:00:00:00", mac("00:cc:00:00:00:00"), 24},
        {"FRU count unreadable", "{}", {{"mac-address", "00:bb:00:00:00:00"}}, nullptr,
         mac("00:bb:00:00:00:00"), 24},
        {"FRU count not a number", "{}",
         {{"mac-address", "00:bb:00:00:00:00"}, {"num-mac-address", "many"}}, nullptr,
         mac("00:bb:00:00:00:00"), 24},
        {"nothing: the default", "{}", {}, nullptr, DEADBEEF, 24},
        {"bad SYSUUID: the default", "{}", {}, "not a mac", DEADBEEF, 24},
    };
    devemu_test::syslog_capture capture;
    for (const auto &c : cases) {
        // The environment outlasts a row, so SYSUUID is set or removed for each one; a leftover
        // value could replace the default expected later.
        if (c.sysuuid) {
            setenv("SYSUUID", c.sysuuid, 1);
        } else {
            unsetenv("SYSUUID");
        }
        MacPlan plan;
        plan.Generate(profile(c.profile), fru_of(c.fru));
        EXPECT_EQ(plan.host_mac_next(), c.base) << c.name;
        EXPECT_EQ(plan.mnic_mac_next(), c.base + c.count - 1) << c.name;
    }
    unsetenv("SYSUUID");
}

TEST(DevemuMacPlan, RefusalsAreLogged)
{
    devemu_test::syslog_capture capture;
    MacPlan plan;
    plan.Generate(profile(R"({"network": {"mac_addr": {"base": "00:00:00:ff:ff:fc"}}})"),
                  fru_of({{"mac-address", "00:bb:00:00:00:00"}}));
    // The default count of 24 does not fit, the clamped 4 is too few, and the FRU then supplies a
    // base without a count, so 24 is used again and fits.
    EXPECT_EQ(capture.count("Invalid DEVSPEC mac count 24"), 1u);
    EXPECT_EQ(capture.count("Clamped DEVSPEC mac count 4"), 1u);
    EXPECT_EQ(capture.count("Invalid DEVSPEC mac count 4 fewer than min 8"), 1u);
    EXPECT_EQ(capture.count("Failed to read MAC address count from FRU"), 1u);
    EXPECT_EQ(capture.count("Valid FRU mac count 24"), 1u);
}

// 5 card-side and 20 host functions on 24 addresses: the host's 19th draw
// meets the card-side end and takes its last free address; the 20th would
// be one the card side has, and is refused.
TEST(DevemuMacPlan, HostAndMnicDrawsNeverShareAnAddress)
{
    devemu_test::syslog_capture capture;
    MacPlan plan;
    // The expected addresses rest on SYSUUID being unset as well, since no other source is given.
    plan.Generate(profile("{}"), nullptr);
    // These draws take offsets 23 down to 19 and leave 0 to 18 for the host.
    for (uint64_t i = 0; i < 5; i++) {
        EXPECT_EQ(plan.NextMnicMac(), DEADBEEF + 23 - i);
    }
    for (uint64_t i = 0; i < 18; i++) {
        EXPECT_EQ(plan.NextHostMac(), DEADBEEF + i);
    }
    EXPECT_EQ(capture.count("Number of macs not enough for Host ifs and Mnic ifs."), 0u);
    EXPECT_EQ(plan.NextHostMac(), DEADBEEF + 18);
    EXPECT_EQ(capture.count("Number of macs not enough for Host ifs and Mnic ifs."), 1u);
    // Offset 19 is 0x13, the last byte in the message below; zero stands for no address.
    EXPECT_EQ(plan.NextHostMac(), 0u);
    EXPECT_EQ(capture.count("Host mac 00:de:ad:be:ef:13 is taken by an Mnic if; no mac given"),
              1u);
    // The card side is stopped too, since its next offset, 18, went to the host.
    EXPECT_EQ(plan.NextMnicMac(), 0u);
}

}    // namespace
