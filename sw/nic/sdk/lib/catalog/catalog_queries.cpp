// Queries of a loaded catalog.
#include "sdk/lib/catalog/catalog.hpp"
#include "sdk/lib/pal/pal.hpp"

namespace sdk::lib {

namespace {

using oob_port_s = catalog_logical_oob_port_s;

// Answers queries on a filled catalog record by turning a port, lane, mode or SerDes address into
// an array slot and reading a field from it. Interface indexes are first split into parent and
// child, then mapped to logical or front panel port numbers. Logical port queries go through
// logical_port_internal to an ASIC port entry, which holds the MAC, SerDes and TM fields. The
// pointer lookups check array capacities, not the port counts read from the file, and field_of or
// an all-zero record turns a failed lookup into 0.
constexpr uint32_t OOB_CONNECTION_DIAG = 2, OOB_CONNECTION_MGMT = 3;
constexpr uint32_t MAX_PHY_PORT = 2;
constexpr uint32_t LOGICAL_PORTS_PER_PARENT = 4;

// The field of a record that may be missing, 0 (false) when it is.
template <typename R, typename T>
T
field_of (const R *record, T R::*field)
{
    return record ? record->*field : T{};
}

// Bits 16 to 23 are the parent and bits 0 to 15 the child; higher bits are ignored. 0x11020003
// gives parent 2 and child 3.
uint32_t
ifindex_parent (uint32_t ifindex)
{
    return (ifindex >> 16) & 0xFF;
}

uint32_t
ifindex_child (uint32_t ifindex)
{
    return ifindex & 0xFFFF;
}

}    // namespace

// Parent 0 passes the check and is returned as 0. A parent above MAX_PHY_PORT gives 0xFFFFFFFF, so
// callers must not test for 0 here.
uint32_t
catalog::ifindex_to_phy_port (uint32_t ifindex)
{
    uint32_t parent = ifindex_parent(ifindex);
    return parent <= MAX_PHY_PORT ? parent : 0xFFFFFFFF;
}

// Each parent owns four consecutive logical ports, and child 0 counts as the first of them. Parent
// 2 with child 3 gives (2 - 1) * 4 + 3 = 7; with child 0 it gives 5.
uint32_t
catalog::ifindex_to_logical_port (uint32_t ifindex)
{
    uint32_t child = ifindex_child(ifindex);
    return (ifindex_parent(ifindex) - 1) * LOGICAL_PORTS_PER_PARENT + (child ? child : 1);
}

uint32_t
catalog::ifindex_to_tm_port (uint32_t ifindex) const
{
    return logical_port_to_tm_port(ifindex_to_logical_port(ifindex));
}

uint32_t
catalog::ifindex_to_fp_port (uint32_t ifindex) const
{
    if (num_fp_ports == 0) {
        return 1;
    }
    uint32_t parent = ifindex_parent(ifindex), child = ifindex_child(ifindex);
    // The count is stored as the file states it, so the loop is also held to the array's capacity.
    for (uint32_t i = 1; i <= num_fp_ports && i <= MAX_FP_PORTS; i++) {
        const catalog_fp_port_s &p = fp_ports[i - 1];
        // An entry without a parent port ends the search, and the interface's parent number is
        // then itself the front panel port.
        if (p.parent_port == 0) {
            return parent;
        }
        if (p.parent_port == parent && p.child_port == child) {
            return i;
        }
    }
    // No match gives one more than the port count, not 0.
    return num_fp_ports + 1;
}

const catalog_logical_port_s *
catalog::logical_port_internal (uint32_t port) const
{
    return port >= 1 && port <= MAX_LOGICAL_PORTS ? &logical_ports[port - 1] : nullptr;
}

const catalog_logical_oob_port_s *
catalog::logical_oob_port_internal (uint32_t port) const
{
    return port >= 1 && port <= MAX_LOGICAL_OOB_PORTS ? &logical_oob_ports[port - 1] : nullptr;
}

sdk_ret_t
catalog::logical_port_to_asic_port (uint32_t port, uint32_t *asic, uint32_t *asic_port) const
{
    const catalog_logical_port_s *p = logical_port_internal(port);
    // Both outputs stay untouched when any argument is rejected.
    if (p == nullptr || asic == nullptr || asic_port == nullptr) {
        return SDK_RET_INVALID_ARG;
    }
    *asic = p->asic;
    *asic_port = p->asic_port;
    return SDK_RET_OK;
}

const catalog_asic_port_s *
catalog::asic_port (uint32_t asic, uint32_t port) const
{
    return asic < MAX_ASICS && port < MAX_ASIC_PORTS ? &asics[asic].ports[port] : nullptr;
}

// Lanes of a logical port are consecutive ASIC ports. With asic_port 4, lane 3 reads ports[7];
// with asic_port 6 the sum is 9, which asic_port rejects.
const catalog_asic_port_s *
catalog::logical_asic_port (uint32_t port, uint32_t lane) const
{
    const catalog_logical_port_s *p = logical_port_internal(port);
    return p ? asic_port(p->asic, p->asic_port + lane) : nullptr;
}

uint32_t
catalog::logical_port_to_tm_port (uint32_t port) const
{
    return field_of(logical_asic_port(port, 0), &catalog_asic_port_s::tm_port);
}

uint32_t
catalog::mac_id (uint32_t port, uint32_t lane) const
{
    return field_of(logical_asic_port(port, lane), &catalog_asic_port_s::mac_id);
}

uint32_t
catalog::mac_ch (uint32_t port, uint32_t lane) const
{
    return field_of(logical_asic_port(port, lane), &catalog_asic_port_s::mac_ch);
}

uint32_t
catalog::sbus_addr (uint32_t port, uint32_t lane) const
{
    return field_of(logical_asic_port(port, lane), &catalog_asic_port_s::sbus_addr);
}

uint32_t
catalog::sbus_addr (uint32_t asic, uint32_t port, uint32_t lane) const
{
    return field_of(asic_port(asic, port + lane), &catalog_asic_port_s::sbus_addr);
}

uint32_t
catalog::asic_port_to_mac_id (uint32_t asic, uint32_t port) const
{
    return field_of(asic_port(asic, port), &catalog_asic_port_s::mac_id);
}

uint32_t
catalog::asic_port_to_mac_ch (uint32_t asic, uint32_t port) const
{
    return field_of(asic_port(asic, port), &catalog_asic_port_s::mac_ch);
}

const catalog_fp_port_s *
catalog::fp_port (uint32_t port) const
{
    // One shared zero record stands in for a port out of range, so the accessors below can
    // dereference the result without a null check.
    static const catalog_fp_port_s none = {};
    return port >= 1 && port <= MAX_FP_PORTS ? &fp_ports[port - 1] : &none;
}

uint32_t catalog::port_type_fp (uint32_t port) const { return fp_port(port)->type; }
uint32_t catalog::admin_state_fp (uint32_t port) const { return fp_port(port)->admin_state; }
uint32_t catalog::port_speed_fp (uint32_t port) const { return fp_port(port)->speed; }
uint32_t catalog::port_fec_type_fp (uint32_t port) const { return fp_port(port)->fec_type; }
uint32_t catalog::num_lanes_fp (uint32_t port) const { return fp_port(port)->num_lanes; }
uint32_t catalog::breakout_modes (uint32_t port) const { return fp_port(port)->breakout_modes; }
uint32_t catalog::parent_port_fp (uint32_t port) const { return fp_port(port)->parent_port; }
uint32_t catalog::child_port_fp (uint32_t port) const { return fp_port(port)->child_port; }
uint32_t catalog::mtu_fp (uint32_t port) const { return fp_port(port)->mtu; }
bool catalog::port_autoneg_cfg_fp (uint32_t port) const { return fp_port(port)->autoneg; }

uint32_t
catalog::oob_phy_id (uint32_t port) const
{
    return field_of(logical_oob_port_internal(port), &oob_port_s::phy_id);
}

uint32_t
catalog::oob_hw_port (uint32_t port) const
{
    return field_of(logical_oob_port_internal(port), &oob_port_s::hw_port);
}

uint32_t
catalog::oob_speed (uint32_t port) const
{
    return field_of(logical_oob_port_internal(port), &oob_port_s::speed);
}

bool
catalog::oob_auto_neg_enable (uint32_t port) const
{
    return field_of(logical_oob_port_internal(port), &oob_port_s::auto_neg_enable);
}

// A missing port yields connection 0, which equals neither connection constant, so both this and
// oob_diag_port answer false.
bool
catalog::oob_mgmt_port (uint32_t port) const
{
    return field_of(logical_oob_port_internal(port), &oob_port_s::connection) ==
           OOB_CONNECTION_MGMT;
}

bool
catalog::oob_diag_port (uint32_t port) const
{
    return field_of(logical_oob_port_internal(port), &oob_port_s::connection) ==
           OOB_CONNECTION_DIAG;
}

uint32_t
catalog::glbl_mode (mac_mode_e mode) const
{
    return mode < MAX_MAC_PROFILES ? mac_profiles[mode].glbl_mode : 0;
}

uint32_t
catalog::glbl_mode_mgmt (mac_mode_e mode) const
{
    return mode < MAX_MAC_PROFILES ? mac_profiles_mgmt[mode].glbl_mode : 0;
}

uint32_t
catalog::ch_mode (mac_mode_e mode, uint32_t ch) const
{
    return mode < MAX_MAC_PROFILES && ch < MAX_MAC_CHANNELS
               ? mac_profiles[mode].ch_profile[ch].ch_mode
               : 0;
}

uint32_t
catalog::ch_mode_mgmt (mac_mode_e mode, uint32_t ch) const
{
    return mode < MAX_MAC_PROFILES && ch < MAX_MAC_CHANNELS
               ? mac_profiles_mgmt[mode].ch_profile[ch].ch_mode
               : 0;
}

// Maps an SBus address to a row of the SerDes table. A ring in bits 16 to 19 decides first: ring 9
// gives row 1. Without a ring, 0x100 and above give row 8, 34 and above count from 34 (35 gives
// 1), and smaller ids are used as they are. Results can exceed the table, and a ring below 8 wraps
// to a huge number, so callers must check against MAX_SERDES.
uint32_t
catalog::serdes_index_get (uint32_t id)
{
    uint32_t ring = (id >> 16) & 0xF;
    if (ring) {
        return ring - 8;
    }
    if (id > 0xFF) {
        return 8;
    }
    return id > 33 ? id - 34 : id;
}

const serdes_info_s *
catalog::serdes_info_get (uint32_t addr, uint32_t speed, uint32_t cable_type) const
{
    uint32_t index = serdes_index_get(addr);
    if (index >= MAX_SERDES || speed >= MAX_PORT_SPEEDS || cable_type >= MAX_CABLE_TYPES) {
        return nullptr;
    }
    // This points into the catalog itself and is valid only as long as the catalog is.
    // parse_serdes fills the table through the same index function, so both sides agree on the
    // row.
    return &serdes[index][speed][cable_type];
}

uint64_t
catalog::clock_get_multiplier_ns (uint16_t freq) const
{
    for (uint32_t i = 0; i < num_clock_info; i++) {
        if (clock_info[i].freq == freq) {
            return clock_info[i].multiplier_ns;
        }
    }
    return 0;
}

uint64_t
catalog::clock_get_multiplier_ms (uint16_t freq) const
{
    for (uint32_t i = 0; i < num_clock_info; i++) {
        if (clock_info[i].freq == freq) {
            return clock_info[i].multiplier_ms;
        }
    }
    return 0;
}

uint32_t
catalog::emmc_size (void) const
{
    if (pal_get_env() != 0) {
        return emmc_size_gb;
    }
    // The board's size rounded up to a power of two, in GiB.
    uint64_t bytes = pal_emmc0_size();
    // The test is zero for a power of two and for 0, which keeps 0 away from __builtin_clzll,
    // where it is undefined. For 7800000000 bytes there are 31 leading zeros, so the size becomes
    // 1 << 33 and the result is 8.
    if (bytes & (bytes - 1)) {
        bytes = 1ull << (64 - __builtin_clzll(bytes));
    }
    return static_cast<uint32_t>(bytes >> 30);
}

}    // namespace sdk::lib
