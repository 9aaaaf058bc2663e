// Where the record's values come from, and in which order they win.
#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include "hostbusd_fixture.hpp"
#include "pcieport/portmap.hpp"
#include "sdk/lib/pal/board_state.hpp"
#include "sdk/test/support.hpp"

namespace {

using namespace hostbusd_test;
using boost::property_tree::ptree;

// The property file gets the four bytes of value as they lie in memory, in the host's byte order,
// and not as text.
void
fw_property (const std::string &name, uint32_t value)
{
    write_file(card("/sys/firmware/devicetree/base/soc/pcie/" + name),
               std::string(reinterpret_cast<const char *>(&value), sizeof(value)));
}

// One entry of the catalog's port list, filled in this order: {0, 1, 4, 8} is host 0 on port 1 at
// gen4x8.
struct portspec_s {
    int host, port, gen, width;
};

// The bundled simulation catalog with a PCIe section, as the starters
// find it through CONFIG_PATH.
class CatalogTest : public HostbusdTest {
protected:
    // Takes the bundled catalog, swaps in a PCIe section built from the arguments, writes the
    // result to the test's own directory and points CONFIG_PATH there. It has to run before
    // hostbusd_catalog_defaults, which reads the catalog.
    void write_catalog(bool long_lived, const std::string &vpd_format,
                       const std::vector<portspec_s> &specs)
    {
        ptree tree;
        boost::property_tree::read_json(CONF_DIR "/halde/catalog.json", tree);
        ptree pcie;
        pcie.put("vendorid", "0x1f9a");
        pcie.put("subvendorid", "0x1f9b");
        pcie.put("subdeviceid", "0x4012");
        pcie.put("long_lived", long_lived ? "1" : "0");
        pcie.put("clock_freq", "833333333");
        pcie.put("override_uboot", "false");
        pcie.put("vpd_format", vpd_format);
        ptree list;
        for (const portspec_s &s : specs) {
            ptree entry;
            entry.put("host", std::to_string(s.host));
            entry.put("port", std::to_string(s.port));
            entry.put("gen", std::to_string(s.gen));
            entry.put("width", std::to_string(s.width));
            // A child with an empty key is how property_tree spells an array element, so
            // write_json puts out portspecs as a JSON array.
            list.push_back({"", entry});
        }
        pcie.add_child("portspecs", list);
        // put_child replaces a section of that name if the bundled catalog has one, where
        // add_child would leave two.
        tree.put_child("pcie", pcie);
        std::filesystem::create_directories(dir_.path() + "/halde");
        boost::property_tree::write_json(dir_.path() + "/halde/catalog.json", tree);
        env_.set("CONFIG_PATH", dir_.path());
    }

    sdk::test::temp_dir dir_{"hostbusd_catalog"};
};

// A refused text must leave both the generation and the width as they were.
struct cap_case_s {
    const char *text;
    bool accepted;
};

TEST_F(HostbusdTest, PcieCapTakesOnlyAValidGenerationAndWidth)
{
    // Each refused text fails in its own way: gen5 and gen0 on the generation, x12 on the width,
    // and x16 for having no generation at all.
    const cap_case_s cases[] = {
        {"gen3x16", true}, {"gen5x8", false}, {"gen3x12", false},
        {"gen0x4", false}, {"x16", false},
    };
    for (const cap_case_s &c : cases) {
        SCOPED_TRACE(c.text);
        g_lines.clear();
        pciemgrenv_t *env = pciemgrenv_get();
        // Set again on each pass, to values that no text here names. For gen3x12 the generation
        // alone would be valid, so a result of 3 would betray a half applied text.
        env->params.cap_gen = 1;
        env->params.cap_width = 1;
        scoped_env cap;
        cap.set("PCIE_CAP", c.text);
        hostbusd_params(env);
        EXPECT_EQ(env->params.cap_gen, c.accepted ? 3 : 1);
        EXPECT_EQ(env->params.cap_width, c.accepted ? 16 : 1);
        EXPECT_EQ(logged("W hostbusd: $PCIE_CAP \"" + std::string(c.text) + "\" parse failed\n"),
                  !c.accepted);
    }
}

TEST_F(HostbusdTest, FirmwareEnvironmentBeatsFirmwareBeatsTheCurrentValue)
{
    pciemgrenv_t *env = pciemgrenv_get();
    env->params.cap_gen = 3;
    env->params.cap_width = 16;
    // Three sources compete for the generation: 3 is current, 4 comes from the firmware and 2 from
    // its environment. The log line says "was 3", so the 4 was never applied on the way to 2.
    fw_property("cap_gen", 4);
    fw_property("fwenv_cap_gen", 2);
    fw_property("cap_width", 16);
    hostbusd_params(env);
    EXPECT_EQ(env->params.cap_gen, 2);
    EXPECT_TRUE(logged("I fw_params: override fwenv_cap_gen 2 (was 3)\n"));
    // A firmware value equal to the current one is no override.
    EXPECT_EQ(env->params.cap_width, 16);
    EXPECT_TRUE(logged("I fw_params: cap_width 16\n"));
    EXPECT_FALSE(logged_part("override cap_width"));
}

TEST_F(HostbusdTest, OverrideUbootLogsTheFirmwareValuesAndAppliesNone)
{
    pciemgrenv_t *env = pciemgrenv_get();
    env->params.cap_gen = 3;
    // With this flag the two properties below are still read and logged, but neither may replace
    // the 3 set above.
    env->params.option_flags = PCIEMGR_OPT_OVERRIDE_UBOOT;
    fw_property("cap_gen", 4);
    fw_property("fwenv_cap_gen", 2);
    hostbusd_params(env);
    EXPECT_EQ(env->params.cap_gen, 3);
    EXPECT_TRUE(logged("I fw_params: cap_gen 4\n"));
    EXPECT_TRUE(logged("I fw_params: fwenv_cap_gen 2\n"));
    EXPECT_TRUE(logged("I override_uboot: 1\n"));
}

TEST_F(HostbusdTest, EnvironmentOverridesTakeTheirFieldsWidth)
{
    pciemgrenv_t *env = pciemgrenv_get();
    // 0x1ff is 511 and needs nine bits, while the field keeps eight: 0xff is stored, and the log
    // line still shows the value before the cut.
    env_.set("PCIE_ENABLED_PORTS", "0x1ff");
    // The leading zero makes the number octal, so 010 is read as 8.
    env_.set("PCIE_POLL_TM", "010");
    env_.set("PCIE_SINGLE_PND", "3");
    hostbusd_params(env);
    EXPECT_EQ(env->enabled_ports, 0xff);
    EXPECT_EQ(env->poll_tm, 8u);
    EXPECT_TRUE(env->params.option_flags & PCIEMGR_OPT_SINGLE_PND);
    EXPECT_TRUE(logged("I hostbusd: $PCIE_ENABLED_PORTS override 511 (0x1ff)\n"));
}

TEST_F(HostbusdTest, FirmwareVersionComesFromTheVersionFileOrStaysEmpty)
{
    pciemgrenv_t *env = pciemgrenv_get();
    write_file(card("/nic/conf/VERSION.json"), "{\"sw\": {\"version\": \"1.2.3-E\"}}");
    hostbusd_params(env);
    EXPECT_STREQ(env->params.fwvers, "1.2.3-E");

    // A missing member, broken JSON and an empty file. The record holds 1.2.3-E when the first of
    // them is read, so that pass also shows that an old version is cleared and not kept.
    for (const char *text : {"{\"sw\": {}}", "{not json", ""}) {
        SCOPED_TRACE(text);
        g_lines.clear();
        write_file(card("/nic/conf/VERSION.json"), text);
        hostbusd_params(env);
        EXPECT_STREQ(env->params.fwvers, "");
        EXPECT_TRUE(logged_part("E vpd_params: " + card("/nic/conf/VERSION.json")));
    }
    std::filesystem::remove(card("/nic/conf/VERSION.json"));
}

TEST_F(CatalogTest, PowerdnZeroOnALongLivedCardClearsBothFlags)
{
    write_catalog(true, "talvenor", {{0, 0, 4, 8}});
    sdk::lib::board_state_s *board = sdk::lib::pal_board_state();
    ASSERT_NE(board, nullptr);
    board->cpld_id = 0x19;
    pciemgrenv_t *env = pciemgrenv_get();
    hostbusd_catalog_defaults(env);
    EXPECT_EQ(env->params.long_lived, 1);
    // Without PCIE_POWERDN in the environment, the long-lived card gets both flags. This is the
    // state that the second half of the test must see change.
    EXPECT_EQ(env->params.option_flags & (PCIEMGR_OPT_POWERDN | PCIEMGR_OPT_POWERDN_WAR),
              PCIEMGR_OPT_POWERDN | PCIEMGR_OPT_POWERDN_WAR);

    *env = {};
    // The record was zeroed just before, so whatever flags are found afterwards come from the
    // second call alone.
    env_.set("PCIE_POWERDN", "0");
    hostbusd_catalog_defaults(env);
    EXPECT_EQ(env->params.option_flags & (PCIEMGR_OPT_POWERDN | PCIEMGR_OPT_POWERDN_WAR), 0);
    // The first entry decides the link when nothing did before.
    EXPECT_EQ(env->params.cap_gen, 4);
    EXPECT_EQ(env->params.cap_width, 8);
    // Bit 0 stands for port 0, the only port in the catalog written above.
    EXPECT_EQ(env->enabled_ports, 0x1);
    EXPECT_EQ(env->params.vendorid, 0x1f9a);
    EXPECT_EQ(env->params.vpd_rsrv, 128);
}

TEST_F(CatalogTest, ARefusedPortEntryStopsTheAdding)
{
    // Host 0 twice: the second entry is refused, the third never added.
    write_catalog(false, "", {{0, 0, 3, 4}, {0, 1, 4, 8}, {2, 2, 4, 8}});
    pciemgrenv_t *env = pciemgrenv_get();
    hostbusd_catalog_defaults(env);
    // The message gives the index in the list, then host and port: entry 1 asks for host 0, which
    // entry 0 has already taken.
    EXPECT_TRUE(logged("E portmap_add i 1 h0 p1 gen4x8 failed\n"));
    EXPECT_EQ(portmap_pcieport(2), -1);
    // The mask stays empty although the first entry was added, so a refusal costs the enabling of
    // the good port as well.
    EXPECT_EQ(env->enabled_ports, 0);
    // The link is still taken from the first entry, which is gen3, and not from the refused gen4
    // one.
    EXPECT_EQ(env->params.cap_gen, 3);
    EXPECT_EQ(env->params.vpd_format, 1u);
}

TEST_F(CatalogTest, AnUnknownVpdFormatStopsTheStart)
{
    write_catalog(false, "nosuch", {{0, 0, 4, 8}});
    // An unknown format ends the process, so the call is made in a child. The zero is returned
    // only if the call comes back, which is the failure this test looks for.
    const int status = sdk::test::in_child([] {
        hostbusd_catalog_defaults(pciemgrenv_get());
        return 0;
    });
    EXPECT_NE(status, 0);
}

}    // namespace
