/*
 * Checks what the catalog factory makes of whole, incomplete and damaged JSON, and how the loaded
 * object answers queries. Most tests take the bundled tree, change it in memory and pass it
 * through the fixture's load(), then compare fields or accessor results. Damage falls into two
 * classes here: some of it makes the factory return null, while other damage costs one section,
 * which is logged, and leaves the rest usable. The tests run in simulation, apart from the eMMC
 * one, which switches the board to hardware after loading.
 */
#include <fstream>
#include <functional>
#include <memory>

#include "catalog_fixture.hpp"
#include "sdk/test/trace_capture.hpp"

using sdk::lib::catalog;

namespace {

// Lets unique_ptr release through catalog::destroy, also when an ASSERT leaves the test early. A
// null result is not passed on, as unique_ptr skips its deleter then.
struct catalog_deleter {
    void operator()(catalog *c) const { catalog::destroy(c); }
};
using catalog_ptr = std::unique_ptr<catalog, catalog_deleter>;

TEST_F(CatalogTest, BundledHardwareCatalogFillsEverySection)
{
    catalog_ptr c(load(hw_catalog()));
    ASSERT_TRUE(c);
    EXPECT_EQ(c->board_type, "Ferrow25 OCP");
    EXPECT_EQ(c->card_id, 3u);
    EXPECT_TRUE(c->is_card_ferrow25_swm());
    EXPECT_EQ(c->cores_mask, 1u);
    EXPECT_TRUE(c->perf_mode_allowed);
    EXPECT_TRUE(c->adjust_vrm);
    EXPECT_EQ(c->startup_arm_vdd, 850u);
    EXPECT_EQ(c->asics[0].type, sdk::lib::CATALOG_ASIC_TYPE_HALDE);

    // Ports: two Ethernet, one management.
    EXPECT_EQ(c->num_eth_fp_ports, 2u);
    EXPECT_EQ(c->num_mgmt_fp_ports, 1u);
    // 0x6 has bits 1 and 2 set, one for each of the two modes.
    EXPECT_EQ(c->breakout_modes(1), 0x6u);    // 4x25G and 4x10G
    EXPECT_EQ(c->port_speed_fp(1), 3u);
    EXPECT_EQ(c->port_fec_type_fp(1), 1u);
    EXPECT_EQ(c->mtu_fp(3), 1500u);
    EXPECT_FALSE(c->port_autoneg_cfg_fp(3));
    EXPECT_EQ(c->logical_port_to_tm_port(2), 4u);
    EXPECT_EQ(c->mac_ch(1, 1), 1u);
    EXPECT_TRUE(c->oob_mgmt_port(1));
    EXPECT_EQ(c->oob_phy_id(1), 3u);
    EXPECT_TRUE(c->oob_auto_neg_enable(1));

    EXPECT_EQ(c->glbl_mode(sdk::lib::MAC_MODE_4x25g), 3u);
    EXPECT_EQ(c->ch_mode(sdk::lib::MAC_MODE_1x100g, 0), 4u);
    EXPECT_EQ(c->glbl_mode_mgmt(sdk::lib::MAC_MODE_4x1g), 2u);
    EXPECT_EQ(c->glbl_mode_mgmt(sdk::lib::MAC_MODE_4x25g), 0u);

    EXPECT_EQ(c->vendorid, 0x1f9a);
    EXPECT_EQ(c->subdeviceid, 0x4012);
    EXPECT_EQ(c->long_lived, 1);
    EXPECT_EQ(c->num_pcie_portspecs, 1u);
    EXPECT_EQ(c->pcie_portspecs[0].width, 16);
    EXPECT_TRUE(c->ncsi_over_mctp_supported);
    EXPECT_EQ(c->rx_lane_map, 0x01234567u);

    // SerDes: "0x22" and 35 both land in the table and on their ports.
    const sdk::lib::serdes_info_s *cu = c->serdes_info_get(34, 3, 1);
    // Must be fatal: the next lines dereference cu.
    ASSERT_NE(cu, nullptr);
    EXPECT_EQ(cu->amp, 60u);
    EXPECT_EQ(cu->rx_pol, 1);
    EXPECT_EQ(c->serdes_info_get(35, 3, 2)->amp, 55u);
    // 34 is 0x22 in decimal, the same address that the lookup above used.
    EXPECT_EQ(c->sbus_addr(0, 0, 0), 34u);
    EXPECT_EQ(c->serdes_jtag_id, 0x1a1ed57fu);

    EXPECT_EQ(c->clock_get_multiplier_ns(900), 1111u);
    EXPECT_EQ(c->clock_get_multiplier_ms(1), 0u);
    EXPECT_EQ(c->eth_clock_freq, 900u);
}

TEST_F(CatalogTest, MissingKeysGiveTheirDefaults)
{
    ptree t = hw_catalog();
    // These are direct children of the root: ptree's erase takes a plain key, not a dotted path.
    for (const char *section : {"pcie", "ncsi", "logical_oob_ports", "serdes", "eth_clock_freq",
                                "tx_lane_map"}) {
        t.erase(section);
    }
    ptree port;
    port.put("port_num", "1");
    // Kept, though empty: a port without this key fails its whole section, as a later test shows,
    // while an empty list reads as mask 0.
    port.put_child("breakout_modes", ptree());
    ptree ports;
    // Property trees hold a JSON array as children with empty names.
    ports.push_back({"", port});
    t.put_child("fp_ports", ports);
    ptree clocks;
    // Seven clocks go in and six are expected to be counted. The first, 156.25, is not a whole
    // number, and entry 0 is expected to show frequency 0.
    for (const char *freq : {"156.25", "1", "2", "3", "4", "5", "6"}) {
        ptree clock;
        clock.put("freq", freq);
        clocks.push_back({"", clock});
    }
    t.put_child("clock_info", clocks);

    catalog_ptr c(load(t));
    ASSERT_TRUE(c);
    EXPECT_EQ(c->port_type_fp(1), 0u);
    EXPECT_EQ(c->admin_state_fp(1), 2u);
    EXPECT_EQ(c->port_speed_fp(1), 6u);
    EXPECT_TRUE(c->port_autoneg_cfg_fp(1));
    EXPECT_EQ(c->port_fec_type_fp(1), 2u);
    EXPECT_EQ(c->breakout_modes(1), 0u);
    EXPECT_EQ(c->mtu_fp(1), 9216u);
    EXPECT_EQ(c->num_pcie_portspecs, 0u);
    EXPECT_EQ(c->vendorid, 0u);
    EXPECT_EQ(c->ncsi_num_nw_passthru_channel, 2);
    EXPECT_FALSE(c->ncsi_over_rbt_supported);
    EXPECT_EQ(c->eth_clock_freq, 900u);
    EXPECT_EQ(c->tx_lane_map, 0x76543210u);
    EXPECT_EQ(c->num_clock_info, 6u);
    EXPECT_EQ(c->clock_info[0].freq, 0u);
}

// Here the load gives no object at all, unlike the section failures of the next test, which leave
// a usable catalog.
TEST_F(CatalogTest, BadCatalogsFailTheLoad)
{
    const struct {
        const char *what;
        std::function<void(ptree &)> spoil;
    } cases[] = {
        {"cores mask 0", [](ptree &t) { t.put("cores_mask", "0x0"); }},
        {"core beyond the processors", [](ptree &t) { t.put("cores_mask", "0x8000000000000000"); }},
        {"no cores mask", [](ptree &t) { t.erase("cores_mask"); }},
        {"no asics", [](ptree &t) { t.erase("asics"); }},
        {"no clock_info", [](ptree &t) { t.erase("clock_info"); }},
        {"port spec without width", [](ptree &t) {
             // begin() is the first array element and its second the subtree, so this removes the
             // width of the first port spec.
             t.get_child("pcie.portspecs").begin()->second.erase("width");
         }},
    };
    for (const auto &c : cases) {
        // A new copy for each case, so that one case's damage does not carry over into the next.
        ptree t = hw_catalog();
        c.spoil(t);
        EXPECT_EQ(load(t), nullptr) << c.what;
    }
    // The temporary stream is closed at the end of this statement, so the text is on file before
    // the factory opens it.
    std::ofstream(conf() + "/broken.json") << "{ not json";
    EXPECT_EQ(catalog::factory("broken.json", ""), nullptr);
}

TEST_F(CatalogTest, FailedSectionsAreLoggedAndTheOthersLoad)
{
    // Sets a key of the first front-panel port; the other ports stay as bundled. The cases that
    // use it capture it by reference, which holds because it outlives the table.
    auto fp_port = [](ptree &t, const char *key, const char *value) {
        t.get_child("fp_ports").begin()->second.put(key, value);
    };
    const struct {
        const char *what;
        std::function<void(ptree &)> spoil;
        const char *section;
    } cases[] = {
        {"missing SerDes file", [](ptree &t) { t.put("serdes.serdes_file", "absent.json"); },
         "serdes"},
        {"port_num not a number", [&](ptree &t) { fp_port(t, "port_num", "x"); }, "ports"},
        {"mtu not a number", [&](ptree &t) { fp_port(t, "mtu", "big"); }, "ports"},
        {"front panel port beyond the record", [&](ptree &t) { fp_port(t, "port_num", "6"); },
         "ports"},
        {"no breakout_modes", [](ptree &t) {
             t.get_child("fp_ports").begin()->second.erase("breakout_modes");
         }, "ports"},
        {"ASIC port beyond the record", [](ptree &t) {
             t.get_child("asics").begin()->second.get_child("ports").begin()->second.put(
                 "port_num", "9");
         }, "asics"},
        {"OOB port beyond the record", [](ptree &t) {
             t.get_child("logical_oob_ports").begin()->second.put("port_num", "10");
         }, "logical_oob_ports"},
    };
    for (const auto &c : cases) {
        ptree t = hw_catalog();
        c.spoil(t);
        // Has to exist before load(), since the messages looked for are logged during the load.
        // Being local to the loop, it is renewed for each case.
        sdk::test::trace_capture trace;
        catalog_ptr cat(load(t));
        // A failed section still gives a catalog, so a null here is a different fault and ends the
        // test.
        ASSERT_TRUE(cat) << c.what;
        EXPECT_TRUE(trace.logged(std::string("section ") + c.section + " failed")) << c.what;
        // The sections on either side of it are there.
        EXPECT_EQ(cat->startup_arm_vdd, 850u) << c.what;
        // Looks up the bundled 900 entry, which shows that clock_info was still read.
        EXPECT_EQ(cat->clock_get_multiplier_ns(900), 1111u) << c.what;
    }
}

// The bundled catalog has three front-panel ports and the port file one, so a count of 1 shows
// replacement and not a merge.
TEST_F(CatalogTest, PortFileReplacesThePortSection)
{
    ptree ports;
    ports.put("num_fp_ports", "1");
    ptree port;
    port.put("port_num", "1");
    port.put("type", "mgmt");
    port.put_child("breakout_modes", ptree());
    ptree list;
    list.push_back({"", port});
    ports.put_child("fp_ports", list);
    ports.put_child("logical_ports", ptree());
    write("ports.json", ports);

    // The port file is given by its full path, whereas the catalog name is taken relative to the
    // configuration directory.
    catalog_ptr c(load(hw_catalog(), conf() + "/ports.json"));
    ASSERT_TRUE(c);
    EXPECT_EQ(c->num_fp_ports, 1u);
    EXPECT_EQ(c->num_mgmt_fp_ports, 1u);
    EXPECT_EQ(c->num_eth_fp_ports, 0u);

    // A port file that does not exist is ignored.
    catalog_ptr d(load(hw_catalog(), conf() + "/absent.json"));
    ASSERT_TRUE(d);
    EXPECT_EQ(d->num_fp_ports, 3u);
}

TEST_F(CatalogTest, InterfaceIndexQueries)
{
    // The shift binds tighter than the bitwise or, so the second index is 0x20003. Both results
    // fit 4 * (2 - 1) + low part, with a low part of 0 counted as 1: 5 and 7.
    EXPECT_EQ(catalog::ifindex_to_logical_port(2 << 16), 5u);
    EXPECT_EQ(catalog::ifindex_to_logical_port(2 << 16 | 3), 7u);
    EXPECT_EQ(catalog::ifindex_to_phy_port(2 << 16), 2u);
    // An index without a physical port is expected to give all ones, which cannot be mistaken for
    // port 0.
    EXPECT_EQ(catalog::ifindex_to_phy_port(3 << 16), 0xFFFFFFFFu);

    ptree t = hw_catalog();
    catalog_ptr c(load(t));
    ASSERT_TRUE(c);
    // Front-panel ports 1 to 3 have parent 0: the parent decides.
    EXPECT_EQ(c->ifindex_to_fp_port(2 << 16), 2u);
    // Array entries count from 0 and ports from 1, so fp_ports[1] is port 2. The fields are
    // changed in the loaded object, after the check that needs parent 0.
    c->fp_ports[0].parent_port = 1;
    c->fp_ports[1].parent_port = 2;
    c->fp_ports[2].parent_port = 3;
    EXPECT_EQ(c->ifindex_to_fp_port(2 << 16), 2u);
    // No port matches this index, and the result is one more than the number of ports: 3 + 1. With
    // the count set to 0 below, it is 0 + 1.
    EXPECT_EQ(c->ifindex_to_fp_port(2 << 16 | 1), 4u);
    c->num_fp_ports = 0;
    EXPECT_EQ(c->ifindex_to_fp_port(2 << 16), 1u);

    EXPECT_EQ(catalog::serdes_index_get(0x22), 0u);
    EXPECT_EQ(catalog::serdes_index_get(0x90000), 1u);
    EXPECT_EQ(catalog::serdes_index_get(0x100), 8u);
    // Lookups outside the tables are expected to give null or 0 and not to read past them.
    EXPECT_EQ(c->serdes_info_get(0x100, 8, 0), nullptr);
    EXPECT_EQ(c->mac_id(9, 0), 0u);
    EXPECT_EQ(c->mac_id(1, 100), 0u);
}

TEST_F(CatalogTest, EmmcSizeIsTheBoardsOnHardware)
{
    catalog_ptr c(load(hw_catalog()));
    ASSERT_TRUE(c);
    EXPECT_EQ(c->emmc_size(), 16u);    // simulation: the catalog's
    // Changed after the load: emmc_size() looks at the board when called, so the one catalog can
    // serve all the cases.
    board_->env = sdk::lib::PAL_ENV_HW;
    // 7000000000 bytes are about 6.5 GiB yet count as 8, so this is more than rounding up to a
    // whole GiB, which would give 7. Exactly 8 GiB stays 8, and 0 stays 0.
    for (auto [bytes, gib] : {std::pair<uint64_t, uint32_t>{7000000000ull, 8},
                              {8589934592ull, 8}, {0, 0}}) {
        board_->emmc_size = bytes;
        EXPECT_EQ(c->emmc_size(), gib) << bytes;
    }
}

TEST_F(CatalogTest, ChildAsJsonText)
{
    catalog_ptr c(load(hw_catalog()));
    ASSERT_TRUE(c);
    // Not empty beforehand, to show that an absent path clears the output while still returning
    // OK.
    std::string out = "stale";
    EXPECT_EQ(c->get_child_str("absent.path", out), sdk::SDK_RET_OK);
    EXPECT_EQ(out, "");
    EXPECT_EQ(c->get_child_str("voltages", out), sdk::SDK_RET_OK);
    // The number is in quotes because a property tree keeps values as text and its writer puts
    // them out as strings.
    EXPECT_NE(out.find("\"startup_arm\": \"850\""), std::string::npos) << out;
}

}    // namespace
