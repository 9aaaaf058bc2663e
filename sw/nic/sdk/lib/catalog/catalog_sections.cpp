// Reading the sections of the catalog file into the record.
#include <sys/stat.h>

#include <exception>
#include <string>

#include "catalog_read.hpp"
#include "sdk/lib/catalog/catalog.hpp"
#include "sdk/trace.hpp"

namespace sdk::lib {

using namespace catalog_read;

namespace {

// Copies the sections of a parsed catalog tree into the record's fixed arrays and fields, one
// populate method per section. Optional values fall back to defaults, while a required child that
// is absent makes the property tree throw. Only the port lists catch that and return an error;
// from the other sections the exception reaches the caller. Array positions taken from the file
// are checked against the capacities before use. The ASIC section must be read before the SerDes
// section, because parse_serdes looks up ASIC ports by MAC id and channel and overwrites their
// SBus address.
constexpr uint32_t PORT_TYPE_MGMT = 2;
constexpr const char DEFAULT_PCIE_VENDOR_ID[] = "0x1f9a";

// Profile key prefixes by mac_mode_e.
constexpr const char *MAC_PROFILE_KEYS[] = {
    "mx.mode_1x100g", "mx.mode_1x40g",      "mx.mode_1x50g",      "mx.mode_2x40g",
    "mx.mode_2x50g",  "mx.mode_1x50g_2x25g", "mx.mode_2x25g_1x50g", "mx.mode_4x25g",
    "mx.mode_4x10g",  "mx.mode_4x1g",
};
constexpr const char MGMT_MAC_PROFILE_KEY[] = "bx.mode_4x1g";

// The record index of a 1-based port number; false, after a log line, for
// a number beyond the capacity.
bool
port_index (uint32_t port_num, uint32_t capacity, const char *what, uint32_t &index)
{
    // Zero has to be refused before the subtraction, which would otherwise wrap to 0xFFFFFFFF.
    if (port_num < 1 || port_num > capacity) {
        SDK_TRACE_ERR("%s port_num %u out of range 1 to %u", what, port_num, capacity);
        return false;
    }
    index = port_num - 1;
    return true;
}

// Runs read over every element of a port list; a failure anywhere ends the
// list with the list's log line.
template <typename Fn>
sdk_ret_t
read_port_list (const char *list_msg, Fn read)
{
    // An exception from a missing list, a missing port_num or a bad number stops here and becomes
    // SDK_RET_ERR. A false from read takes the same way out, its cause already logged by
    // port_index. Elements stored before the failure stay in the record.
    try {
        if (read()) {
            return SDK_RET_OK;
        }
    } catch (const std::exception &e) {
        SDK_TRACE_ERR("%s", e.what());
    }
    SDK_TRACE_ERR("%s", list_msg);
    return SDK_RET_ERR;
}

bool
file_exists (const std::string &path)
{
    struct stat st;
    return !path.empty() && stat(path.c_str(), &st) == 0;
}

}    // namespace

sdk_ret_t
catalog::populate_voltages (ptree &tree)
{
    startup_arm_vdd = number<uint32_t>(tree, "voltages.startup_arm");
    startup_vdd = number<uint32_t>(tree, "voltages.startup_vdd");
    return SDK_RET_OK;
}

// Stops at the first ASIC that fails and hands its status back. A tree without "asics" throws out
// of this method.
sdk_ret_t
catalog::populate_asics (ptree &tree)
{
    for (auto &[key, asic_tree] : tree.get_child("asics")) {
        if (sdk_ret_t ret = populate_asic(asic_tree); ret != SDK_RET_OK) {
            return ret;
        }
    }
    return SDK_RET_OK;
}

sdk_ret_t
catalog::populate_asic (ptree &asic_tree)
{
    uint32_t num = number<uint32_t>(asic_tree, "num");
    // ASIC numbers are 0-based, so with a capacity of one only 0 passes. An absent num reads as 0
    // and selects the first slot.
    if (num >= MAX_ASICS) {
        SDK_TRACE_ERR("ASIC num %u out of range 0 to %u", num, MAX_ASICS - 1);
        return SDK_RET_ERR;
    }
    catalog_asic_s &asic = asics[num];
    std::string name = text(asic_tree, "name");
    // The names must match exactly, case included; another name is stored as no type and is not an
    // error.
    asic.type = name == "halde"  ? CATALOG_ASIC_TYPE_HALDE
                : name == "vesk" ? CATALOG_ASIC_TYPE_VESK
                                 : CATALOG_ASIC_TYPE_NONE;
    asic.max_ports = number<uint32_t>(asic_tree, "max_ports");
    return populate_asic_ports(asic, asic_tree);
}

sdk_ret_t
catalog::populate_asic_ports (catalog_asic_s &asic, ptree &asic_tree)
{
    for (auto &[key, port_tree] : asic_tree.get_child("ports")) {
        uint32_t port_num = number<uint32_t>(port_tree, "port_num");
        // ASIC ports are numbered from 0, unlike the logical and front panel ports, so the number
        // is the array index without a subtraction. A repeated port_num overwrites the earlier
        // entry.
        if (port_num >= MAX_ASIC_PORTS) {
            SDK_TRACE_ERR("ASIC port_num %u out of range 0 to %u", port_num,
                          MAX_ASIC_PORTS - 1);
            return SDK_RET_ERR;
        }
        populate_asic_port(asic.ports[port_num], port_tree);
    }
    return SDK_RET_OK;
}

sdk_ret_t
catalog::populate_asic_port (catalog_asic_port_s &port, ptree &port_tree)
{
    port.mac_id = number<uint32_t>(port_tree, "mac_id");
    port.mac_ch = number<uint32_t>(port_tree, "mac_ch");
    // This address is provisional: parse_serdes replaces it when a SerDes entry names the same MAC
    // id and channel.
    port.sbus_addr = number<uint32_t>(port_tree, "sbus_addr");
    port.tm_port = number<uint32_t>(port_tree, "tm_port");
    return SDK_RET_OK;
}

// The port file replaces both the port counts and the front panel and logical lists; nothing is
// merged with the catalog's own. The out-of-band ports are not part of it and are read separately.
sdk_ret_t
catalog::populate_ports (std::string &port_file, ptree &tree)
{
    // Only a path that does not exist falls back to the catalog. Once the file exists, a failure
    // to load it is returned.
    if (!file_exists(port_file)) {
        return parse_ports(tree);
    }
    ptree port_tree;
    if (sdk_ret_t ret = get_ptree_(port_file, port_tree); ret != SDK_RET_OK) {
        return ret;
    }
    return parse_ports(port_tree);
}

// The two counts are taken as written, not derived from the list lengths or compared with the
// capacities. Logical ports are read only after the front panel list succeeded.
sdk_ret_t
catalog::parse_ports (ptree &tree)
{
    num_fp_ports = number<uint32_t>(tree, "num_fp_ports");
    num_logical_ports = number<uint32_t>(tree, "num_logical_ports");
    sdk_ret_t ret = populate_fp_ports(tree);
    return ret == SDK_RET_OK ? populate_logical_ports(tree) : ret;
}

sdk_ret_t
catalog::populate_fp_ports (ptree &tree)
{
    // Reset first, so that reading a port list again does not add to old counts. Entries of type
    // mgmt go to one counter and all others, unknown types included, to the other.
    num_eth_fp_ports = 0;
    num_mgmt_fp_ports = 0;
    return read_port_list("Error parsing catalog file for front panel ports", [&] {
        for (auto &[key, port_tree] : tree.get_child("fp_ports")) {
            uint32_t index;
            // The get without a default throws when port_num is absent, which ends the list
            // instead of storing the entry in some default slot.
            if (!port_index(port_tree.get<uint32_t>("port_num"), MAX_FP_PORTS, "front panel",
                            index) ||
                populate_fp_port(fp_ports[index], port_tree) != SDK_RET_OK) {
                return false;
            }
            (fp_ports[index].type == PORT_TYPE_MGMT ? num_mgmt_fp_ports : num_eth_fp_ports)++;
        }
        return true;
    });
}

// Runs inside read_port_list, so an exception thrown here, such as for missing breakout_modes or
// an mtu that is not a number, fails the whole front panel list.
sdk_ret_t
catalog::populate_fp_port (catalog_fp_port_s &port, ptree &port_tree)
{
    port.type = catalog_type_to_port_type(text(port_tree, "type"));
    port.parent_port = number<uint32_t>(port_tree, "parent_port");
    port.child_port = number<uint32_t>(port_tree, "child_port");
    port.num_lanes = number<uint32_t>(port_tree, "num_lanes");
    // Only "disable" means down; an absent or misspelled state leaves the port up. The autoneg
    // text below works the same way.
    port.admin_state = catalog_admin_st_to_port_admin_st(text(port_tree, "admin-state"));
    std::string speed = text(port_tree, "speed");
    // An absent speed becomes 100G, stored as 6, whereas a speed text that is not in the table
    // becomes 0. The FEC type follows the same pattern with "rs" as its default.
    port.speed = speed.empty() ? catalog_speed_to_port_speed("100G")
                               : catalog_speed_to_port_speed(speed);
    port.autoneg = catalog_autoneg_st_to_port_autoneg_st(text(port_tree, "autoneg"));
    std::string fec = text(port_tree, "fec");
    port.fec_type = catalog_fec_type_to_port_fec_type(fec.empty() ? "rs" : fec);
    port.breakout_modes = 0;
    for (auto &[key, mode] : port_tree.get_child("breakout_modes")) {
        // The mode's value is a bit position. "4x25G" is 1 and "2x50G" is 3, so a port with both
        // gets 0x2 | 0x8 = 0xA. An unknown mode has value 0 and sets bit 0.
        port.breakout_modes |= 1u << parse_breakout_mode(mode.data());
    }
    port.mtu = static_cast<uint32_t>(std::stoul(text(port_tree, "mtu", "9216"), nullptr, 10));
    return SDK_RET_OK;
}

sdk_ret_t
catalog::populate_logical_ports (ptree &tree)
{
    return read_port_list("Error parsing catalog file for logical ports", [&] {
        for (auto &[key, port_tree] : tree.get_child("logical_ports")) {
            uint32_t index;
            if (!port_index(port_tree.get<uint32_t>("port_num"), MAX_LOGICAL_PORTS, "logical",
                            index)) {
                return false;
            }
            populate_logical_port(logical_ports[index], port_tree);
        }
        return true;
    });
}

// An entry without these keys maps to port 0 of ASIC 0.
sdk_ret_t
catalog::populate_logical_port (catalog_logical_port_s &port, ptree &port_tree)
{
    port.asic = number<uint32_t>(port_tree, "asic");
    port.asic_port = number<uint32_t>(port_tree, "asic_port");
    return SDK_RET_OK;
}

sdk_ret_t
catalog::populate_logical_oob_ports (ptree &tree)
{
    boost::optional<ptree &> list = tree.get_child_optional("logical_oob_ports");
    // This section is optional: a catalog without it succeeds and leaves the out-of-band slots as
    // they were.
    if (!list) {
        return SDK_RET_OK;
    }
    return read_port_list("Error parsing catalog file for logical oob ports", [&] {
        for (auto &[key, port_tree] : *list) {
            uint32_t index;
            if (!port_index(port_tree.get<uint32_t>("port_num"), MAX_LOGICAL_OOB_PORTS,
                            "logical oob", index)) {
                return false;
            }
            populate_logical_oob_port(logical_oob_ports[index], port_tree);
        }
        return true;
    });
}

sdk_ret_t
catalog::populate_logical_oob_port (catalog_logical_oob_port_s &port, ptree &port_tree)
{
    port.connection =
        catalog_oob_connection_type_to_connection_type(text(port_tree, "connection"));
    // Both ids are read in base 16 even without a 0x prefix, so "10" is stored as 16.
    port.phy_id = hex(port_tree, "phy_id", "0");
    port.hw_port = hex(port_tree, "hw_port", "0");
    port.speed = catalog_speed_to_port_speed(text(port_tree, "speed", "1G"));
    port.auto_neg_enable = flag(port_tree, "auto_neg_enable");
    return SDK_RET_OK;
}

// The prefix is a dotted path that the property tree walks level by level. Channel 2 of the first
// profile, for instance, is read from mx.mode_1x100g.2.speed and mx.mode_1x100g.2.ch_mode.
sdk_ret_t
catalog::populate_mac_profile (mac_profile_ &profile, const std::string &prefix, ptree &tree)
{
    profile.glbl_mode = hex(tree, prefix + ".glbl_mode");
    profile.channel = hex(tree, prefix + ".channel");
    profile.tdm_slot = hex(tree, prefix + ".tdm_slot");
    for (uint32_t c = 0; c < MAX_MAC_CHANNELS; c++) {
        populate_mac_ch_profile(profile.ch_profile[c], prefix + "." + std::to_string(c), tree);
    }
    return SDK_RET_OK;
}

sdk_ret_t
catalog::populate_mac_ch_profile (ch_profile_ &ch, const std::string &prefix, ptree &tree)
{
    ch.speed = number<uint32_t>(tree, prefix + ".speed");
    ch.ch_mode = hex(tree, prefix + ".ch_mode");
    return SDK_RET_OK;
}

sdk_ret_t
catalog::populate_mac_profiles (ptree &tree)
{
    // The loop index is both the key's position and the mac_mode_e value, so the key table must
    // keep the order of the enum. Ten of the sixteen profile slots are filled.
    for (uint32_t mode = 0; mode < std::size(MAC_PROFILE_KEYS); mode++) {
        populate_mac_profile(mac_profiles[mode], MAC_PROFILE_KEYS[mode], tree);
    }
    return SDK_RET_OK;
}

// Only the 4x1g slot of the management table is filled here, so glbl_mode_mgmt and ch_mode_mgmt
// have file data for that mode alone.
sdk_ret_t
catalog::populate_mgmt_mac_profiles (ptree &tree)
{
    return populate_mac_profile(mac_profiles_mgmt[MAC_MODE_4x1g], MGMT_MAC_PROFILE_KEY, tree);
}

sdk_ret_t
catalog::populate_pcie (ptree &tree)
{
    // Cleared before the section is looked up, so a catalog without PCIe ends with no port specs.
    num_pcie_portspecs = 0;
    boost::optional<ptree &> pcie = tree.get_child_optional("pcie");
    if (!pcie) {
        return SDK_RET_OK;
    }
    vendorid = static_cast<uint16_t>(hex(*pcie, "vendorid", DEFAULT_PCIE_VENDOR_ID));
    subvendorid = static_cast<uint16_t>(hex(*pcie, "subvendorid", DEFAULT_PCIE_VENDOR_ID));
    subdeviceid = static_cast<uint16_t>(hex(*pcie, "subdeviceid"));
    // c_number takes the base from the text: "0x10" is 16, "010" is 8 and "10" is 10. The cast
    // then keeps the low byte.
    long_lived = static_cast<uint8_t>(c_number(*pcie, "long_lived", "0"));
    override_uboot = flag(*pcie, "override_uboot");
    clock_freq = c_number(*pcie, "clock_freq", "833333333");
    vpd_format = text(*pcie, "vpd_format");
    for (auto &[key, spec] : pcie->get_child("portspecs")) {
        // Specs beyond the capacity are dropped without an error, unlike a port number out of
        // range, which fails its list.
        if (num_pcie_portspecs == MAX_PCIE_PORTSPECS) {
            break;
        }
        catalog_pcie_portspec_s &p = pcie_portspecs[num_pcie_portspecs++];
        // The four values are required; a missing one, or one outside -128 to 127, throws out of
        // this method.
        p.host = required8(spec, "host");
        p.port = required8(spec, "port");
        p.gen = required8(spec, "gen");
        p.width = required8(spec, "width");
    }
    return SDK_RET_OK;
}

sdk_ret_t
catalog::populate_ncsi (ptree &tree)
{
    // An absent section is read as an empty tree, so each field still gets its default: the flags
    // false, two network channels and no local ones. It is static because ncsi only refers to it.
    static const ptree none;
    boost::optional<ptree &> found = tree.get_child_optional("ncsi");
    const ptree &ncsi = found ? *found : none;
    ncsi_over_rbt_supported = flag(ncsi, "ncsi_over_rbt_supported");
    ncsi_over_mctp_supported = flag(ncsi, "ncsi_over_mctp_supported");
    ncsi_hw_arb_cap = flag(ncsi, "hw_arb_cap");
    ncsi_nw_passthru_supported = flag(ncsi, "nw_passthru_supported");
    ncsi_local_passthru_supported = flag(ncsi, "local_passthru_supported");
    ncsi_num_nw_passthru_channel =
        static_cast<uint8_t>(c_number(ncsi, "num_nw_passthru_channel", "2"));
    ncsi_num_local_passthru_channel =
        static_cast<uint8_t>(c_number(ncsi, "num_local_passthru_channel", "0"));
    return SDK_RET_OK;
}

sdk_ret_t
catalog::populate_serdes (const std::string &dir, ptree &tree)
{
    serdes_jtag_id = hex(tree, "serdes.jtag_id");
    serdes_build_id = hex(tree, "serdes.build_id");
    serdes_rev_id = hex(tree, "serdes.rev_id");
    serdes_build_id2 = hex(tree, "serdes.build_id2");
    serdes_rev_id2 = hex(tree, "serdes.rev_id2");
    num_sbus_rings = number8(tree, "serdes.num_sbus_rings");
    aacs_server = number8(tree, "serdes.aacs_server");
    aacs_connect = number8(tree, "serdes.aacs_connect");
    sbm_clk_div = number8(tree, "serdes.sbm_clk_div");
    aacs_server_port = number<uint32_t>(tree, "serdes.port");
    aacs_server_ip = text(tree, "serdes.ip");
    serdes_fw_file = text(tree, "serdes.fw");
    serdes_fw_file2 = text(tree, "serdes.fw2");
    sbm_fw_file = text(tree, "serdes.sbm_fw");
    std::string serdes_file = text(tree, "serdes.serdes_file");
    // A catalog that names no SerDes file has no SerDes tuning.
    return serdes_file.empty() ? SDK_RET_OK : parse_serdes_file(dir + "/" + serdes_file);
}

sdk_ret_t
catalog::parse_serdes_file (const std::string &serdes_file)
{
    ptree tree;
    if (sdk_ret_t ret = get_ptree_(serdes_file, tree); ret != SDK_RET_OK) {
        return ret;
    }
    return parse_serdes(tree);
}

// Stores each entry's tuning by SerDes row, speed and cable type, and copies its address to the
// matching ASIC port. An address beyond the table stops the read, with earlier entries kept.
sdk_ret_t
catalog::parse_serdes (ptree &tree)
{
    for (auto &[key, entry] : tree) {
        uint32_t mac_id = number<uint32_t>(entry, "mac_id");
        uint32_t mac_ch = number<uint32_t>(entry, "mac_ch");
        std::string addr_text = text(entry, "sbus_addr", "0x0");
        // Without an x prefix the address is decimal, so here "010" is 10, not octal 8. std::stoul
        // throws on text that is no number, and nothing here catches it.
        bool is_hex = addr_text.find("0x") != std::string::npos ||
                      addr_text.find("0X") != std::string::npos;
        uint32_t addr = static_cast<uint32_t>(std::stoul(addr_text, nullptr, is_hex ? 16 : 10));
        uint32_t cable = cable_type_get(text(entry, "cable_type", "CU"));
        uint32_t speed = catalog_speed_to_port_speed(text(entry, "speed", "10G"));
        uint32_t index = serdes_index_get(addr);
        if (index >= MAX_SERDES) {
            SDK_TRACE_ERR("SerDes entry %s: sbus_addr %s is beyond the SerDes table",
                          key.c_str(), addr_text.c_str());
            return SDK_RET_ERR;
        }
        // Speed and cable need no check because their conversions return at most 7 and 2, within
        // the capacities 8 and 3. A new speed value of 8 or more would need a larger
        // MAX_PORT_SPEEDS.
        serdes_info_s &info = serdes[index][speed][cable];
        info.sbus_divider = number<uint32_t>(entry, "sbus_divider");
        info.tx_slip_value = hex(entry, "tx_slip_value");
        info.rx_slip_value = hex(entry, "rx_slip_value");
        info.width = number<uint32_t>(entry, "width");
        info.tx_pol = static_cast<uint8_t>(hex(entry, "tx_pol"));
        info.rx_pol = static_cast<uint8_t>(hex(entry, "rx_pol"));
        info.rx_term = number8(entry, "rx_termination");
        info.amp = number<uint32_t>(entry, "main");
        info.pre1 = number<uint32_t>(entry, "pre1");
        info.post = number<uint32_t>(entry, "post");
        // Only the first port of ASIC 0 with this MAC id and channel takes the address. Entries
        // for the same lane at other speeds or cables write it again, so the last one counts.
        for (catalog_asic_port_s &port : asics[0].ports) {
            if (port.mac_id == mac_id && port.mac_ch == mac_ch) {
                port.sbus_addr = addr;
                break;
            }
        }
    }
    return SDK_RET_OK;
}

sdk_ret_t
catalog::populate_clock_info (ptree &tree)
{
    num_clock_info = 0;
    for (auto &[key, entry] : tree.get_child("clock_info")) {
        // Entries past the capacity are ignored. The multiplier queries return the first entry
        // with a given freq, so a repeated frequency has no effect.
        if (num_clock_info == MAX_CLOCK_ENTRIES) {
            break;
        }
        catalog_clock_info_s &clock = clock_info[num_clock_info++];
        clock.freq = number<uint16_t>(entry, "freq");
        clock.multiplier_ns = number<uint64_t>(entry, "multiplier_ns");
        clock.multiplier_ms = number<uint64_t>(entry, "multiplier_ms");
    }
    // These values sit at the top of the tree, beside clock_info. Absent ones become 0, except the
    // Ethernet clock, which becomes 900.
    core_vdd = number<uint32_t>(tree, "core_vdd");
    arm_vdd = number<uint32_t>(tree, "arm_vdd");
    p4_clock_freq = number<uint32_t>(tree, "p4_clock_freq");
    core_clock_freq = number<uint32_t>(tree, "core_clock_freq");
    cpu_clock_freq = number<uint32_t>(tree, "cpu_clock_freq");
    eth_clock_freq = number<uint32_t>(tree, "eth_clock_freq", 900);
    return SDK_RET_OK;
}

}    // namespace sdk::lib
