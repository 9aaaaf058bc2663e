// Profile entries read into eth_devspec records: the keys by bus type,
// the defaults, the values out of range and the entries refused.
#include <gtest/gtest.h>

#include <boost/property_tree/json_parser.hpp>
#include <memory>
#include <sstream>

#include "rareva/eth.hpp"
#include "common/test/syslog_capture.hpp"

namespace {

using boost::property_tree::ptree;

// Feeds JSON profile entries to Eth::ParseConfig and checks the eth_devspec that comes back. Host
// entries are built from a template whose placeholders each test fills in, while card-side and
// refused entries are written out in full. parse() turns the text into a property tree, hands it
// over with an optional name-to-MAC map, and owns the returned record. Exceptions from the parser
// pass through it to the test.
std::unique_ptr<eth_devspec>
parse (const std::string &json, std::map<std::string, std::string> *macs = nullptr)
{
    ptree tree;
    std::istringstream in(json);
    boost::property_tree::read_json(in, tree);
    // The empty key imitates an element of a JSON array, which a property tree stores without a
    // name. The unique_ptr deletes the record, so each call's result is independent of the others.
    return std::unique_ptr<eth_devspec>(Eth::ParseConfig({"", tree}, macs));
}

// The port, VF count and buffer size stand unquoted, so their replacements must be JSON numbers;
// the VF type sits inside quotes and may be empty.
constexpr const char *HOST_ENTRY = R"({"name": "eth0", "dev_uuid": 7, "type": "host",
    "pcie": {"port": %PORT%, "total_vfs": %VFS%, "oprom": "uefi", "vf_type": "%VFTYPE%",
             "pf_spec": {"lif_count": 1, "lif_spec": {"rxq_count": 12, "txq_count": 8,
                         "adminq_count": 1}, "intr_count": 16, "cmb_size": %CMB%},
             "vf_spec": {"lif_count": 1, "lif_spec": {"rxq_count": 2, "txq_count": 2},
                         "intr_count": 4}}})";

std::string
host_entry (const std::string &port, const std::string &vfs, const std::string &cmb,
            const std::string &vf_type = "")
{
    std::string text = HOST_ENTRY;
    for (auto [key, value] : {std::pair<std::string, std::string>{"%PORT%", port},
                              {"%VFS%", vfs}, {"%CMB%", cmb}, {"%VFTYPE%", vf_type}}) {
        // Replaces the first occurrence only, which is enough because each placeholder appears
        // once in the template. A key missing from the template would make replace() throw
        // std::out_of_range, as find() then returns npos.
        text.replace(text.find(key), key.size(), value);
    }
    return text;
}

TEST(EthParseConfig, HostEntryReadsBelowThePfAndVfSpecs)
{
    devemu_test::syslog_capture log;
    auto spec = parse(host_entry("2", "4", "0", "kyv"));
    EXPECT_EQ(spec->name, "eth0");
    EXPECT_EQ(spec->dev_uuid, 7u);
    EXPECT_EQ(spec->eth_type, ETH_HOST);
    EXPECT_EQ(spec->oprom, OPROM_UEFI);
    EXPECT_EQ(spec->pcie_port, 2);
    EXPECT_EQ(spec->pcie_total_vfs, 4u);
    EXPECT_EQ(spec->lif_count, 1u);
    EXPECT_EQ(spec->rxq_count, 12u);
    EXPECT_EQ(spec->txq_count, 8u);
    EXPECT_EQ(spec->intr_count, 16u);
    // The entry has no eq_count, so this is the default and not a value read.
    EXPECT_EQ(spec->eq_count, 0u);
    // Set by the vf_type "kyv"; the log line checked at the end reports the VF count, 4, with it.
    EXPECT_EQ(spec->kyv_vf, 1);
    EXPECT_EQ(spec->vf_rxq_count, 2u);
    EXPECT_EQ(spec->vf_adminq_count, 0u);    // optional for VFs
    EXPECT_EQ(spec->vf_intr_count, 4u);
    // From here to the RDMA flag the entry gives no value, so these are the defaults of a host
    // device.
    EXPECT_EQ(spec->qos_group, "DEFAULT");
    EXPECT_EQ(spec->peer_name, "NONE");
    EXPECT_TRUE(spec->port_ctrl);
    EXPECT_FALSE(spec->fw_update);
    EXPECT_EQ(spec->enable_rdma, 0);
    EXPECT_EQ(log.count("KYV VF configured: 4"), 1u);
}

TEST(EthParseConfig, OutOfRangeCountsReadAsZeroAndTheBufferStaysBelowFourGiB)
{
    // Two outcomes are told apart: a number out of range for its field reads as 0 and the entry is
    // still accepted, while a buffer that is readable but too large refuses the entry. The port is
    // an 8-bit value, so 255 is kept and 300 becomes 0.
    struct {
        const char *port, *vfs, *cmb;
        uint8_t want_port;
        uint32_t want_vfs, want_cmb;
        bool refused;
    } const cases[] = {
        {"300", "4", "0", 0, 4, 0, false},
        {"255", "256", "0", 255, 0, 0, false},
        {"1", "1", "511", 1, 1, 511, false},
        {"1", "1", "512", 0, 0, 0, true},
        {"1", "1", "520", 0, 0, 0, true},      // would wrap to 64 MiB
        {"1", "1", "65536", 1, 1, 0, false},   // not a valid size: none
    };
    // The buffer size counts units of 8 MiB: 511 gives 4088 MiB and passes, 512 gives exactly 4
    // GiB and is refused, and 520 gives 4160 MiB, which is 64 MiB once cut to 32 bits.
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string("port ") + c.port + " vfs " + c.vfs + " cmb " + c.cmb);
        if (c.refused) {
            EXPECT_THROW(parse(host_entry(c.port, c.vfs, c.cmb)), std::runtime_error);
            continue;
        }
        auto spec = parse(host_entry(c.port, c.vfs, c.cmb));
        EXPECT_EQ(spec->pcie_port, c.want_port);
        EXPECT_EQ(spec->pcie_total_vfs, c.want_vfs);
        EXPECT_EQ(spec->cmb_size, c.want_cmb);
    }
}

TEST(EthParseConfig, CardSideEntriesReadBelowPlatform)
{
    // With a "platform" section in place of "pcie", the LIF and interrupt counts come from there
    // directly, with no PF or VF level between. The RDMA counts all differ, so a value read from
    // the wrong key would show.
    auto spec = parse(R"({"name": "cpu_mnic0", "dev_uuid": 1, "type": "inband_mgmt",
        "mac_addr": "00:ae:cd:00:00:09",
        "network": {"uplink": 5, "mtu": 9000, "port_ctrl": false, "peer_name": "mnic1"},
        "extensions": {"fw_update": true},
        "platform": {"lif_count": 2, "lif_spec": {"rxq_count": 1, "txq_count": 1,
                     "adminq_count": 1}, "intr_count": 4, "eq_count": 2, "domain": "dom_a"},
        "rdma": {"pte_count": 1, "prefetch_count": 2, "key_count": 3, "ah_count": 4,
                 "sq_count": 5, "rq_count": 6, "cq_count": 7, "eq_count": 8,
                 "adminq_count": 9, "num_dcqcn_profiles": 10, "pid_count": 11}})");
    EXPECT_EQ(spec->eth_type, ETH_MNIC_INBAND_MGMT);
    EXPECT_EQ(spec->mac_addr, 0x00AECD000009ull);
    EXPECT_EQ(spec->uplink_port_num, 5u);
    EXPECT_EQ(spec->mtu, 9000u);
    EXPECT_FALSE(spec->port_ctrl);
    EXPECT_EQ(spec->peer_name, "mnic1");
    EXPECT_TRUE(spec->fw_update);
    EXPECT_EQ(spec->lif_count, 2u);
    EXPECT_EQ(spec->eq_count, 2u);
    EXPECT_EQ(spec->domain, "dom_a");
    // The entry names no QoS group, yet gets CONTROL where the host entry got DEFAULT.
    EXPECT_EQ(spec->qos_group, "CONTROL");
    // No key asks for RDMA by name; the "rdma" section being present turns it on.
    EXPECT_EQ(spec->enable_rdma, 1);
    EXPECT_EQ(spec->rdma_pte_count, 1u);
    EXPECT_EQ(spec->rdma_pid_count, 11u);
}

TEST(EthParseConfig, MacComesFromTheMapWhenOneIsGiven)
{
    devemu_test::syslog_capture log;
    std::map<std::string, std::string> macs = {{"eth0", "00:11:22:33:44:55"}};
    // The map is looked up by the entry's name, and the six octets are packed with the first one
    // highest.
    EXPECT_EQ(parse(host_entry("0", "0", "0"), &macs)->mac_addr, 0x001122334455ull);
    EXPECT_EQ(log.count("Updating mac for eth0 to 00:11:22:33:44:55"), 1u);
    std::map<std::string, std::string> others = {{"eth1", "00:11:22:33:44:55"}};
    // A map without this name leaves the address at 0, since the host template has no mac_addr
    // either.
    EXPECT_EQ(parse(host_entry("0", "0", "0"), &others)->mac_addr, 0u);
}

TEST(EthParseConfig, EntriesRefused)
{
    // In order: no bus section; platform counts but no network section for an oob_mgmt device; no
    // name and an empty platform; no lif_spec; an rdma section with only one of its counts. Keep
    // new entries well-formed JSON, because read_json throws too and the loop accepts any
    // exception.
    const char *const refused[] = {
        R"({"name": "x", "dev_uuid": 1})",
        R"({"name": "x", "dev_uuid": 1, "type": "oob_mgmt", "platform": {"lif_count": 1,
            "lif_spec": {"rxq_count": 1, "txq_count": 1, "adminq_count": 1}, "intr_count": 1}})",
        R"({"dev_uuid": 1, "platform": {}})",
        R"({"name": "x", "dev_uuid": 1, "platform": {"lif_count": 1}})",
        R"({"name": "x", "dev_uuid": 1, "pcie": {"pf_spec": {"lif_count": 1, "lif_spec":
            {"rxq_count": 1, "txq_count": 1, "adminq_count": 1}, "intr_count": 1}},
            "rdma": {"pte_count": 1}})",
    };
    for (const char *entry : refused) {
        EXPECT_ANY_THROW(parse(entry)) << entry;
    }
    // The loop has already failed if this entry was accepted, so only the message is at stake
    // here.
    try {
        parse(refused[0]);
    } catch (const std::runtime_error &e) {
        EXPECT_STREQ(e.what(), "No valid bus type found");
    }
}

}    // namespace
