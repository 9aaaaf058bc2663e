// The board catalog: what the card model is made of (ASICs, ports and how
// they map onto MAC channels and SerDes, MAC and SerDes tuning, clocks,
// voltages, PCIe identity, NC-SI capabilities). Every card model has one
// JSON catalog file in the configuration directory, chosen by platform and
// by the FRU part number. Each user makes its own catalog with factory and
// frees it with destroy.
#pragma once

#include <boost/property_tree/ptree.hpp>
#include <cstdint>
#include <string>

#include "sdk/sdk_ret.hpp"

namespace sdk::lib {

// Capacities of the record.
constexpr uint32_t MAX_ASICS = 1;
constexpr uint32_t MAX_ASIC_PORTS = 9;
constexpr uint32_t MAX_LOGICAL_PORTS = 9;
constexpr uint32_t MAX_LOGICAL_OOB_PORTS = 9;
constexpr uint32_t MAX_FP_PORTS = 5;
constexpr uint32_t MAX_MAC_PROFILES = 16;
constexpr uint32_t MAX_MAC_CHANNELS = 4;
constexpr uint32_t MAX_PCIE_PORTSPECS = 8;
constexpr uint32_t MAX_SERDES = 9;
constexpr uint32_t MAX_PORT_SPEEDS = 8;
constexpr uint32_t MAX_CABLE_TYPES = 3;
constexpr uint32_t MAX_CLOCK_ENTRIES = 6;

enum mac_mode_e : uint32_t {
    MAC_MODE_1x100g = 0,
    MAC_MODE_1x40g = 1,
    MAC_MODE_1x50g = 2,
    MAC_MODE_2x40g = 3,
    MAC_MODE_2x50g = 4,
    MAC_MODE_1x50g_2x25g = 5,
    MAC_MODE_2x25g_1x50g = 6,
    MAC_MODE_4x25g = 7,
    MAC_MODE_4x10g = 8,
    MAC_MODE_4x1g = 9,
};

enum catalog_asic_type_e : uint32_t {
    CATALOG_ASIC_TYPE_NONE = 0,
    CATALOG_ASIC_TYPE_HALDE = 1,
    CATALOG_ASIC_TYPE_VESK = 2,
};

struct catalog_asic_port_s {
    uint32_t mac_id;
    uint32_t mac_ch;
    uint32_t sbus_addr;
    uint32_t tm_port;
};

struct catalog_asic_s {
    uint32_t type;
    uint32_t max_ports;
    catalog_asic_port_s ports[MAX_ASIC_PORTS];
};

struct catalog_logical_port_s {
    uint32_t asic;
    uint32_t asic_port;
};

struct catalog_logical_oob_port_s {
    uint32_t phy_id;
    uint32_t hw_port;
    uint32_t speed;
    bool auto_neg_enable;
    uint32_t connection;
};

struct catalog_fp_port_s {
    uint32_t breakout_modes;    // bit m set for each supported breakout mode m
    uint32_t type;
    uint32_t num_lanes;
    uint32_t admin_state;
    uint32_t speed;
    uint32_t fec_type;
    bool autoneg;
    uint32_t parent_port;
    uint32_t child_port;
    uint32_t mtu;
};

struct ch_profile_ {
    uint32_t ch_mode;
    uint32_t speed;
};

struct mac_profile_ {
    uint32_t glbl_mode;
    uint32_t channel;
    uint32_t tdm_slot;
    ch_profile_ ch_profile[MAX_MAC_CHANNELS];
};

struct catalog_pcie_portspec_s {
    uint8_t host;
    uint8_t port;
    uint8_t gen;
    uint8_t width;
};

struct serdes_info_s {
    uint32_t sbus_divider;
    uint32_t tx_slip_value;
    uint32_t rx_slip_value;
    uint32_t width;
    uint8_t tx_pol;
    uint8_t rx_pol;
    uint8_t rx_term;
    uint32_t amp;     // main tap
    uint32_t pre1;    // pre-cursor tap 1
    uint32_t post;    // post-cursor tap
};

struct catalog_clock_info_s {
    uint16_t freq;
    uint64_t multiplier_ns;
    uint64_t multiplier_ms;
};

class catalog {
public:
    using ptree = boost::property_tree::ptree;

    // A non-empty catalog_file names the file in the configuration
    // directory; an empty one lets the platform and the FRU part number
    // choose it. A readable port_file replaces the catalog's port section.
    // Null, after a log line, when no catalog could be loaded; a section
    // that fails (a SerDes file named but missing, a bad port list) is
    // logged and left out, and the others load.
    static catalog *factory(std::string catalog_file, std::string port_file);
    static void destroy(catalog *c);

    // The card part number that named the last catalog chosen by the FRU.
    static std::string part_id;

    // The sub-tree at path of the catalog file as indented JSON; empty
    // output when there is none.
    sdk_ret_t get_child_str(std::string path, std::string &out);

    static sdk_ret_t get_ptree_(const std::string &path, ptree &tree);

    // Queries. Ports are 1-based; ASICs, ASIC ports, lanes, modes and
    // channels 0-based; an argument outside the record gives 0.
    static uint32_t ifindex_to_phy_port(uint32_t ifindex);
    static uint32_t ifindex_to_logical_port(uint32_t ifindex);
    uint32_t ifindex_to_tm_port(uint32_t ifindex) const;
    uint32_t ifindex_to_fp_port(uint32_t ifindex) const;
    const catalog_logical_port_s *logical_port_internal(uint32_t port) const;
    const catalog_logical_oob_port_s *logical_oob_port_internal(uint32_t port) const;
    sdk_ret_t logical_port_to_asic_port(uint32_t port, uint32_t *asic, uint32_t *asic_port) const;
    uint32_t logical_port_to_tm_port(uint32_t port) const;
    uint32_t mac_id(uint32_t port, uint32_t lane) const;
    uint32_t mac_ch(uint32_t port, uint32_t lane) const;
    uint32_t sbus_addr(uint32_t port, uint32_t lane) const;
    uint32_t sbus_addr(uint32_t asic, uint32_t asic_port, uint32_t lane) const;
    uint32_t asic_port_to_mac_id(uint32_t asic, uint32_t asic_port) const;
    uint32_t asic_port_to_mac_ch(uint32_t asic, uint32_t asic_port) const;
    uint32_t port_type_fp(uint32_t port) const;
    uint32_t admin_state_fp(uint32_t port) const;
    uint32_t port_speed_fp(uint32_t port) const;
    uint32_t port_fec_type_fp(uint32_t port) const;
    uint32_t num_lanes_fp(uint32_t port) const;
    uint32_t breakout_modes(uint32_t port) const;
    uint32_t parent_port_fp(uint32_t port) const;
    uint32_t child_port_fp(uint32_t port) const;
    uint32_t mtu_fp(uint32_t port) const;
    bool port_autoneg_cfg_fp(uint32_t port) const;
    uint32_t oob_phy_id(uint32_t port) const;
    uint32_t oob_hw_port(uint32_t port) const;
    uint32_t oob_speed(uint32_t port) const;
    bool oob_auto_neg_enable(uint32_t port) const;
    bool oob_mgmt_port(uint32_t port) const;
    bool oob_diag_port(uint32_t port) const;
    uint32_t glbl_mode(mac_mode_e mode) const;
    uint32_t glbl_mode_mgmt(mac_mode_e mode) const;
    uint32_t ch_mode(mac_mode_e mode, uint32_t ch) const;
    uint32_t ch_mode_mgmt(mac_mode_e mode, uint32_t ch) const;
    static uint32_t serdes_index_get(uint32_t id);
    const serdes_info_s *serdes_info_get(uint32_t sbus_addr, uint32_t speed,
                                         uint32_t cable_type) const;
    uint64_t clock_get_multiplier_ns(uint16_t freq) const;
    uint64_t clock_get_multiplier_ms(uint16_t freq) const;
    bool is_card_ferrow25(void) const { return card_id == 1; }
    bool is_card_ferrow25_swm(void) const { return card_id == 2 || card_id == 3; }
    bool is_card_any_ferrow25(void) const { return card_id >= 1 && card_id <= 4; }
    // eMMC size in GiB: the board's own on hardware, else the catalog's.
    uint32_t emmc_size(void) const;

    // The record, in the order of the catalog file's sections.
    std::string catalog_file;
    std::string board_type;
    uint32_t card_id;
    uint32_t max_mpu_per_stage;
    uint32_t mpu_trace_size;
    uint64_t cores_mask;
    std::string form_factor;
    uint32_t emmc_size_gb;    // "emmc_size"
    uint32_t memory_size;
    uint32_t num_asics;
    uint32_t num_logical_ports;
    uint32_t num_logical_oob_ports;
    uint32_t num_fp_ports;
    uint32_t num_eth_fp_ports;
    uint32_t num_mgmt_fp_ports;
    bool perf_mode_allowed;
    catalog_asic_s asics[MAX_ASICS];
    catalog_logical_port_s logical_ports[MAX_LOGICAL_PORTS];
    catalog_logical_oob_port_s logical_oob_ports[MAX_LOGICAL_OOB_PORTS];
    catalog_fp_port_s fp_ports[MAX_FP_PORTS];
    mac_profile_ mac_profiles[MAX_MAC_PROFILES];
    mac_profile_ mac_profiles_mgmt[MAX_MAC_PROFILES];
    uint32_t startup_arm_vdd;
    uint32_t startup_vdd;
    bool adjust_vrm;
    uint16_t vendorid;
    uint16_t subvendorid;
    uint16_t subdeviceid;
    uint8_t long_lived;
    uint32_t clock_freq;    // PCIe, Hz
    bool override_uboot;
    std::string vpd_format;
    uint32_t num_pcie_portspecs;
    catalog_pcie_portspec_s pcie_portspecs[MAX_PCIE_PORTSPECS];
    uint8_t aacs_server;
    uint8_t aacs_connect;
    std::string aacs_server_ip;
    uint32_t aacs_server_port;
    uint32_t serdes_jtag_id;
    uint8_t num_sbus_rings;
    uint8_t sbm_clk_div;
    uint32_t serdes_build_id;
    uint32_t serdes_rev_id;
    std::string serdes_fw_file;
    uint32_t serdes_build_id2;
    uint32_t serdes_rev_id2;
    std::string serdes_fw_file2;
    std::string sbm_fw_file;
    serdes_info_s serdes[MAX_SERDES][MAX_PORT_SPEEDS][MAX_CABLE_TYPES];
    uint8_t num_clock_info;
    catalog_clock_info_s clock_info[MAX_CLOCK_ENTRIES];
    uint32_t p4_clock_freq;
    uint32_t eth_clock_freq;
    uint32_t core_clock_freq;
    uint32_t cpu_clock_freq;
    uint32_t core_vdd;
    uint32_t arm_vdd;
    uint32_t tx_lane_map;
    uint32_t rx_lane_map;
    uint32_t exported_fatal_temperature_threshold;
    bool ncsi_over_rbt_supported;
    bool ncsi_over_mctp_supported;
    bool ncsi_hw_arb_cap;
    bool ncsi_nw_passthru_supported;
    bool ncsi_local_passthru_supported;
    uint8_t ncsi_num_nw_passthru_channel;
    uint8_t ncsi_num_local_passthru_channel;

private:
    sdk_ret_t init(std::string &catalog_path, std::string &port_file);
    sdk_ret_t populate_catalog(std::string &catalog_path, std::string &port_file, ptree &tree);
    sdk_ret_t populate_voltages(ptree &tree);
    sdk_ret_t populate_asics(ptree &tree);
    sdk_ret_t populate_asic(ptree &asic_tree);
    sdk_ret_t populate_asic_ports(catalog_asic_s &asic, ptree &asic_tree);
    sdk_ret_t populate_asic_port(catalog_asic_port_s &port, ptree &port_tree);
    sdk_ret_t populate_ports(std::string &port_file, ptree &tree);
    sdk_ret_t parse_ports(ptree &tree);
    sdk_ret_t populate_fp_ports(ptree &tree);
    sdk_ret_t populate_fp_port(catalog_fp_port_s &port, ptree &port_tree);
    sdk_ret_t populate_logical_ports(ptree &tree);
    sdk_ret_t populate_logical_port(catalog_logical_port_s &port, ptree &port_tree);
    sdk_ret_t populate_logical_oob_ports(ptree &tree);
    sdk_ret_t populate_logical_oob_port(catalog_logical_oob_port_s &port, ptree &port_tree);
    sdk_ret_t populate_mgmt_mac_profiles(ptree &tree);
    sdk_ret_t populate_mac_profiles(ptree &tree);
    sdk_ret_t populate_mac_profile(mac_profile_ &profile, const std::string &prefix, ptree &tree);
    sdk_ret_t populate_mac_ch_profile(ch_profile_ &ch, const std::string &prefix, ptree &tree);
    sdk_ret_t populate_pcie(ptree &tree);
    sdk_ret_t populate_ncsi(ptree &tree);
    sdk_ret_t populate_serdes(const std::string &dir, ptree &tree);
    sdk_ret_t parse_serdes_file(const std::string &serdes_file);
    sdk_ret_t parse_serdes(ptree &tree);
    sdk_ret_t populate_clock_info(ptree &tree);

    const catalog_asic_port_s *asic_port(uint32_t asic, uint32_t asic_port) const;
    const catalog_asic_port_s *logical_asic_port(uint32_t port, uint32_t lane) const;
    const catalog_fp_port_s *fp_port(uint32_t port) const;
};

// Conversions of the catalog's texts; a text not listed gives the last
// value named.
uint32_t catalog_speed_to_port_speed(const std::string &speed);             // 0
uint32_t catalog_type_to_port_type(const std::string &type);                // 0
uint32_t catalog_admin_st_to_port_admin_st(const std::string &state);       // 2 (up)
bool catalog_autoneg_st_to_port_autoneg_st(const std::string &state);       // true
uint32_t catalog_fec_type_to_port_fec_type(const std::string &fec);         // 0 (none)
uint32_t parse_breakout_mode(const std::string &mode);                      // 0
uint32_t catalog_oob_connection_type_to_connection_type(const std::string &type);    // 0
uint32_t catalog_platform_type_to_platform_type(const std::string &platform);        // 0
uint32_t cable_type_get(const std::string &cable);                          // 2
bool catalog_str_to_bool(const std::string &text);                          // false
uint32_t catalog_board_type_to_sdk_card_id(const std::string &board_type);  // 0

}    // namespace sdk::lib
