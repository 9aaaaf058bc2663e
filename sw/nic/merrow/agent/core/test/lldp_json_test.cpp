// The json0 readers over canned answers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "agent/core/lldp_json.hpp"
#include "lldp_fixture.hpp"

namespace {

using LldpJsonTest = LldpTest;

// Holds the elements of the capability array without its brackets, since neighbor_answer()
// supplies them. One capability is enabled and one is not, so a reader that ignored the flag would
// fail the first test.
constexpr char TWO_CAPS[] = R"({"type": "Bridge", "enabled": true},
                               {"type": "Router", "enabled": false})";

// A neighbour answer as lldpcli gives it, with the capabilities and ids
// replaceable.
std::string
neighbor_answer (const std::string &caps = TWO_CAPS, const std::string &port_id = "swp7",
                 const std::string &chassis_id = "00:11:22:33:44:55")
{
    // The arguments are pasted in as raw JSON, without escaping, so caps must be a comma-separated
    // run of complete objects and the ids must hold no quotes. Other tests edit this text by
    // searching for exact substrings and replacing a fixed number of characters, so spacing and
    // wording here matter. The unknown TLVs have to stay last: one test replaces everything from
    // that list to the end.
    return R"({"lldp": [{"interface": [{
        "name": "zhc0", "via": "LLDP", "rid": "7", "age": "0 day, 00:01:02",
        "chassis": [{
            "id": [{"type": "mac", "value": ")" + chassis_id + R"("}],
            "name": [{"value": "leaf-3"}],
            "descr": [{"value": "Leaf switch"}],
            "mgmt-ip": [{"value": "10.1.2.3"}],
            "capability": [)" + caps + R"(]
        }],
        "port": [{
            "id": [{"type": "ifname", "value": ")" + port_id + R"("}],
            "descr": [{"value": "Port 7"}],
            "ttl": [{"value": "120"}]
        }],
        "unknown-tlvs": [{"unknown-tlv": [
            {"oui": "00,12,0f", "subtype": "1", "len": "2", "value": "00,ff"}]}]
    }]}]})";
}

TEST_F(LldpJsonTest, NeighbourAnswerFillsEveryItem)
{
    qdx_if_lldp_side_s side = {};
    ASSERT_EQ(core::interface_lldp_parse_json(true, &side, neighbor_answer()), sdk::SDK_RET_OK);
    EXPECT_STREQ(side.if_name, "zhc0");
    EXPECT_EQ(side.proto_mode, QDX_LLDP_MODE_LLDP);
    EXPECT_EQ(side.router_id, 7u);
    EXPECT_EQ(side.age, "0 day, 00:01:02");
    EXPECT_EQ(side.chassis_id_type, QDX_LLDP_ID_TYPE_MAC);
    EXPECT_STREQ(side.chassis_id, "00:11:22:33:44:55");
    EXPECT_STREQ(side.sys_name, "leaf-3");
    EXPECT_STREQ(side.sys_descr, "Leaf switch");
    EXPECT_EQ(side.mgmt_ip, 0x0a010203u);
    ASSERT_EQ(side.num_caps, 2u);
    EXPECT_EQ(side.caps[0].cap_type, QDX_LLDP_CAP_BRIDGE);
    EXPECT_EQ(side.caps[0].cap_enabled, 1);
    EXPECT_EQ(side.caps[1].cap_type, QDX_LLDP_CAP_ROUTER);
    EXPECT_EQ(side.caps[1].cap_enabled, 0);
    EXPECT_EQ(side.port_id_type, QDX_LLDP_ID_TYPE_IFNAME);
    EXPECT_STREQ(side.port_id, "swp7");
    EXPECT_STREQ(side.port_descr, "Port 7");
    EXPECT_EQ(side.ttl, 120u);
    ASSERT_EQ(side.num_unknown_tlvs, 1u);
    EXPECT_STREQ(side.unknown_tlvs[0].oui, "00,12,0f");
    EXPECT_EQ(side.unknown_tlvs[0].subtype, 1u);
    EXPECT_EQ(side.unknown_tlvs[0].len, 2u);
    EXPECT_STREQ(side.unknown_tlvs[0].value, "00,ff");
}

TEST_F(LldpJsonTest, ValueMapsStoreZeroForUnknownTextAndNothingForEmpty)
{
    // 99 is a marker that tells "stored zero" from "not written". The empty "via" leaves
    // proto_mode at 99, while "ifindex", a text the reader has no value for, overwrites
    // port_id_type with 0. The search for "LLDP" is case-sensitive and includes the quotes, so it
    // finds the value of "via" and not the outer "lldp" key.
    qdx_if_lldp_side_s side = {};
    side.proto_mode = 99;
    side.port_id_type = 99;
    std::string text = neighbor_answer();
    text.replace(text.find("\"LLDP\""), 6, "\"\"");
    text.replace(text.find("\"ifname\""), 8, "\"ifindex\"");
    ASSERT_EQ(core::interface_lldp_parse_json(true, &side, text), sdk::SDK_RET_OK);
    EXPECT_EQ(side.proto_mode, 99u);
    EXPECT_EQ(side.port_id_type, 0u);
}

TEST_F(LldpJsonTest, ListsKeepTheirFirstEight)
{
    // Ten entries go into each list, two more than are kept. Every capability is given a leading
    // comma, and substr(1) later drops the first one; the TLVs instead skip the comma at i == 0.
    // The TLVs are numbered 0 to 9, so subtype 7 in the last slot proves that the first eight were
    // kept; keeping the last eight would put 9 there.
    std::string caps, tlvs;
    for (int i = 0; i < 10; i++) {
        caps += R"(,{"type": "Station", "enabled": true})";
        tlvs += std::string(i ? "," : "") + R"({"oui": "00,00,0)" + std::to_string(i) +
                R"(", "subtype": ")" + std::to_string(i) + R"(", "len": "1", "value": "aa"})";
    }
    std::string text = neighbor_answer(caps.substr(1));
    // Cuts the answer off at the TLV list and closes it again by hand. The four "]}" pairs end,
    // from the inside out, unknown-tlv, unknown-tlvs, interface and lldp, so a change in the
    // nesting of neighbor_answer() has to be followed here.
    text.replace(text.find("\"unknown-tlv\": ["), std::string::npos,
                 "\"unknown-tlv\": [" + tlvs + "]}]}]}]}");
    qdx_if_lldp_side_s side = {};
    ASSERT_EQ(core::interface_lldp_parse_json(true, &side, text), sdk::SDK_RET_OK);
    EXPECT_EQ(side.num_caps, 8u);
    EXPECT_EQ(side.caps[7].cap_type, QDX_LLDP_CAP_STATION);
    EXPECT_EQ(side.num_unknown_tlvs, 8u);
    EXPECT_EQ(side.unknown_tlvs[7].subtype, 7u);
    EXPECT_STREQ(side.unknown_tlvs[7].oui, "00,00,07");
}

TEST_F(LldpJsonTest, TextsArePaddedAndAFullOneIsNotTerminated)
{
    qdx_if_lldp_side_s side = {};
    // The field starts full of 'x' so that the NUL padding after "zhc0" must come from the reader
    // and not from the zeroed struct.
    memset(side.if_name, 'x', sizeof(side.if_name));
    std::string text = neighbor_answer(TWO_CAPS, "swp7", std::string(70, 'c'));
    ASSERT_EQ(core::interface_lldp_parse_json(true, &side, text), sdk::SDK_RET_OK);
    // 70 characters are cut to the field's 64, which leaves no room for a terminator. The
    // comparison therefore passes the width explicitly; EXPECT_STREQ would read on past the field.
    // Code that uses these fields as C strings has to allow for the same case.
    EXPECT_EQ(std::string(side.chassis_id, sizeof(side.chassis_id)), std::string(64, 'c'));
    // The rest of a shorter text is NULs up to the width.
    EXPECT_EQ(std::string(side.if_name, sizeof(side.if_name)),
              std::string("zhc0") + std::string(60, '\0'));
}

TEST_F(LldpJsonTest, EmptyChassisIdClearsItWhileAnEmptyPortIdKeepsIt)
{
    // Both ids start with old text and both arrive empty, yet they end differently: the chassis id
    // is overwritten with 64 NULs, the port id is left alone. Comparing the full width shows that
    // no tail of "old-chassis" survives behind the first NUL.
    qdx_if_lldp_side_s side = {};
    strcpy(side.chassis_id, "old-chassis");
    strcpy(side.port_id, "old-port");
    ASSERT_EQ(core::interface_lldp_parse_json(true, &side, neighbor_answer(TWO_CAPS, "", "")),
              sdk::SDK_RET_OK);
    EXPECT_EQ(std::string(side.chassis_id, sizeof(side.chassis_id)), std::string(64, '\0'));
    EXPECT_STREQ(side.port_id, "old-port");
}

TEST_F(LldpJsonTest, AnIpv6ManagementAddressLeavesTheAddress)
{
    // An address that is not IPv4 is no error: the read succeeds and mgmt_ip keeps what the caller
    // had there. A caller that reuses a struct would thus still see the earlier address.
    std::string text = neighbor_answer();
    text.replace(text.find("10.1.2.3"), 8, "fe80::1");
    qdx_if_lldp_side_s side = {};
    side.mgmt_ip = 0x01020304;
    ASSERT_EQ(core::interface_lldp_parse_json(true, &side, text), sdk::SDK_RET_OK);
    EXPECT_EQ(side.mgmt_ip, 0x01020304u);
}

TEST_F(LldpJsonTest, OnlyTheNeighbourSideWritesTheRouterId)
{
    // The answer does carry a "rid" of "7", so 42 survives only because the first argument is
    // false.
    qdx_if_lldp_side_s side = {};
    side.router_id = 42;
    ASSERT_EQ(core::interface_lldp_parse_json(false, &side, neighbor_answer()), sdk::SDK_RET_OK);
    EXPECT_EQ(side.router_id, 42u);
}

// Answers the reader refuses: the port, read after the chassis, is never
// reached.
TEST_F(LldpJsonTest, FaultsEndTheWalkWithAnError)
{
    // Each case pairs an answer with the log line it must cause: text that does not parse gives
    // "Error parsing", while JSON with an item missing or unusable gives "Error reading".
    const struct {
        const char *name;
        std::string text;
        const char *line;
    } cases[] = {
        {"no chassis", R"({"lldp": [{"interface": [{"name": "zhc1", "via": "CDPv2",
                          "age": "1 day"}]}]})",
         "Error reading lldp status json"},
        {"router id not a number", [] {
             // The quotes in the pattern make it match the "rid" value and not the 7 in "Port 7".
             // The lambda returns a std::string by value, so the edited text is copied out before
             // t goes away.
             std::string t = neighbor_answer();
             return t.replace(t.find("\"7\""), 3, "\"-1\"");
         }(),
         "Error reading lldp status json"},
        {"capability without its flag", neighbor_answer(R"({"type": "Bridge"})"),
         "Error reading lldp status json"},
        {"not JSON", "lldpcli: unable to connect", "Error parsing lldp status json"},
        {"no lldp", R"({"lldpd": []})", "Error reading lldp status json"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        qdx_if_lldp_side_s side = {};
        // The router id and capability cases still contain a port description, "Port 7", so
        // finding "kept" afterwards shows that the walk stopped before the port.
        strcpy(side.port_descr, "kept");
        EXPECT_EQ(core::interface_lldp_parse_json(true, &side, c.text), sdk::SDK_RET_ERR);
        EXPECT_NE(logged().find(std::string("[interface_lldp_parse_json:")), std::string::npos);
        EXPECT_NE(logged().find(c.line), std::string::npos);
        EXPECT_STREQ(side.port_descr, "kept");
    }
}

TEST_F(LldpJsonTest, MissingChassisKeepsNameModeAndAge)
{
    // An error does not roll anything back: what precedes the chassis is already stored when its
    // absence is found, and what follows keeps the caller's values. A caller that gets SDK_RET_ERR
    // may therefore hold a mix of new and old items.
    qdx_if_lldp_side_s side = {};
    strcpy(side.port_id, "old-port");
    side.ttl = 9;
    EXPECT_EQ(core::interface_lldp_parse_json(true, &side, R"({"lldp": [{"interface": [
                  {"name": "zhc1", "via": "CDPv2", "age": "1 day"}]}]})"),
              sdk::SDK_RET_ERR);
    EXPECT_STREQ(side.if_name, "zhc1");
    EXPECT_EQ(side.proto_mode, QDX_LLDP_MODE_CDPV2);
    EXPECT_EQ(side.age, "1 day");
    EXPECT_STREQ(side.port_id, "old-port");
    EXPECT_EQ(side.ttl, 9u);
}

TEST_F(LldpJsonTest, InterfaceWithoutNameIsLoggedAndStillRead)
{
    std::string text = neighbor_answer();
    // Removes 16 characters, the whole name member with its comma and the blank after it, so the
    // rest is still valid JSON. Unlike a missing chassis, a missing name is only logged: the old
    // if_name stays, the walk goes on to the chassis and the result is SDK_RET_OK.
    text.replace(text.find("\"name\": \"zhc0\", "), 16, "");
    qdx_if_lldp_side_s side = {};
    strcpy(side.if_name, "before");
    ASSERT_EQ(core::interface_lldp_parse_json(true, &side, text), sdk::SDK_RET_OK);
    EXPECT_STREQ(side.if_name, "before");
    EXPECT_STREQ(side.sys_name, "leaf-3");
    EXPECT_NE(logged().find("[interface_lldp_parse_json:"), std::string::npos);
    EXPECT_NE(logged().find("]   No interface entry"), std::string::npos);
}

// Each counter sits in a one-element array whose object repeats the counter's name, so a reader
// has to look the name up twice. The values run from 11 to 17 without a repeat, which exposes any
// two counters being swapped.
constexpr char STATS_ANSWER[] = R"({"lldp": [{"interface": [{"name": "zhc0",
    "tx": [{"tx": "11"}], "rx": [{"rx": "12"}],
    "rx_discarded_cnt": [{"rx_discarded_cnt": "13"}],
    "rx_unrecognized_cnt": [{"rx_unrecognized_cnt": "14"}],
    "ageout_cnt": [{"ageout_cnt": "15"}], "insert_cnt": [{"insert_cnt": "16"}],
    "delete_cnt": [{"delete_cnt": "17"}]}]}]})";

TEST_F(LldpJsonTest, StatisticsAnswerFillsTheSevenCounters)
{
    qdx_if_lldp_stats_s stats = {};
    ASSERT_EQ(core::lldp_stats_parse_json(&stats, STATS_ANSWER), sdk::SDK_RET_OK);
    EXPECT_EQ(stats.tx_count, 11u);
    EXPECT_EQ(stats.rx_count, 12u);
    EXPECT_EQ(stats.rx_discarded_count, 13u);
    EXPECT_EQ(stats.rx_unrecognized_count, 14u);
    EXPECT_EQ(stats.ageout_count, 15u);
    EXPECT_EQ(stats.insert_count, 16u);
    EXPECT_EQ(stats.delete_count, 17u);
}

TEST_F(LldpJsonTest, StatisticsFaultsKeepTheCountersReadBefore)
{
    std::string text = STATS_ANSWER;
    // Drops the 37 characters of the ageout member, trailing comma included. The counters before
    // it are stored, 14 being the last of them; ageout_count keeps 5, and insert_count keeps 6
    // although the answer still offers 16, because the first missing counter ends the read.
    text.replace(text.find("\"ageout_cnt\": [{\"ageout_cnt\": \"15\"}],"), 37, "");
    qdx_if_lldp_stats_s stats = {};
    stats.ageout_count = 5;
    stats.insert_count = 6;
    EXPECT_EQ(core::lldp_stats_parse_json(&stats, text), sdk::SDK_RET_ERR);
    EXPECT_EQ(stats.rx_unrecognized_count, 14u);
    EXPECT_EQ(stats.ageout_count, 5u);
    EXPECT_EQ(stats.insert_count, 6u);
    EXPECT_NE(logged().find("[lldp_stats_parse_json:"), std::string::npos);
    EXPECT_NE(logged().find("Error reading lldp stats json"), std::string::npos);

    // An unfinished object fails in the parser, before any counter is looked up, and so gives the
    // other message.
    EXPECT_EQ(core::lldp_stats_parse_json(&stats, "{"), sdk::SDK_RET_ERR);
    EXPECT_NE(logged().find("Error parsing lldp stats json"), std::string::npos);
}

}    // namespace
