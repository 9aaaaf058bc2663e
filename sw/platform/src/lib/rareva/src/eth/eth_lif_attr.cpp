// LIF_SETATTR and LIF_GETATTR: the LIF's admin state, name, MTU, MAC,
// offload features, statistics control and transmit time stamps.
#include <algorithm>
#include <cstring>

#include "common/cmd_fields.hpp"
#include "rareva/eth_lif.hpp"
#include "rareva/logger.hpp"
#include "sdk/platform/devapi/devapi.hpp"

namespace {

// The attribute number comes in the command's ver byte, for setting and getting alike.
enum lif_attr : uint8_t {
    LIF_ATTR_STATE = 0,
    LIF_ATTR_NAME = 1,
    LIF_ATTR_MTU = 2,
    LIF_ATTR_MAC = 3,
    LIF_ATTR_FEATURES = 4,
    LIF_ATTR_RSS = 5,
    LIF_ATTR_STATS_CTRL = 6,
    LIF_ATTR_TXSTAMP = 7,
};

constexpr size_t CMD_VALUE = 4;
// The name field of the command in bytes, with no room promised for a NUL.
constexpr size_t CMD_NAME_LEN = 60;
constexpr size_t COMP_VALUE = 4;

// The bounds for LIF_ATTR_MTU. Either maximum applies when the device's spec gives none, and the
// encapsulation header still comes off it.
constexpr uint32_t MIN_MTU = 64;
constexpr uint32_t CPU_MAX_MTU = 9396;
constexpr uint32_t MAX_MTU = 9212;

constexpr uint64_t HW_RX_HASH = 0x8;
constexpr uint64_t HW_RX_CSUM = 0x10;
constexpr uint64_t HW_TX_SG = 0x20;
constexpr uint64_t HW_RX_SG = 0x40;
constexpr uint64_t HW_TX_CSUM = 0x80;
constexpr uint64_t HW_RX_CSUM_GENEVE = 0x20000;
constexpr uint64_t HW_TX_CSUM_GENEVE = 0x40000;
constexpr uint64_t HW_TSO_GENEVE = 0x80000;
// Bit 20, which is outside the fixed mask below. SetFeatures adds it for a LIF that can
// time-stamp.
constexpr uint64_t HW_TIMESTAMP = 0x100000;
// Bits 0 to 9 and 17 to 19.
constexpr uint64_t SUPPORTED_FEATURES = 0xE03FF;

bool
has (uint64_t features, uint64_t bit)
{
    return (features & bit) != 0;
}

// The name cut to what dst holds with its NUL.
void
copy_name (char *dst, size_t size, const char *name)
{
    // The size must be at least 1, since size - 1 would wrap at 0. With a size of 16, a name of 20
    // characters keeps its first 15.
    const size_t n = std::min(strlen(name), size - 1);
    memcpy(dst, name, n);
    dst[n] = 0;
}

}    // namespace

status_code_t
EthLif::_CmdSetAttr (void *cmd, void *req_data, void *comp, void *resp_data)
{
    auto *c = static_cast<vorta_dev_cmd *>(cmd);
    const uint8_t attr = c->ver;
    NIC_LOG_DEBUG("{}: {}: attr {}", Name(), opcode_to_str(c->opcode), attr);
    // The state is checked before the device API, so an uninitialized LIF gets a plain error,
    // while an initialized one without the API gets VORTA_RC_EAGAIN. The cases below can then use
    // dev_api without checking it.
    if (!IsLifInitialized()) {
        NIC_LOG_ERR("{}: Lif is not initialized", Name());
        return VORTA_RC_ERROR;
    }
    if (dev_api == nullptr) {
        NIC_LOG_ERR("{}: Uninitialized devapi", spec->name);
        return VORTA_RC_EAGAIN;
    }

    const uint8_t byte_value = rec_get<uint8_t>(cmd, CMD_VALUE);
    switch (attr) {
    // 1 brings the LIF up, 2 takes it down and 0 quiesces it; other values are not supported.
    case LIF_ATTR_STATE:
        if (byte_value == 1) {
            return SetAdminState(LIF_ADMIN_STATE_UP);
        }
        if (byte_value == 2) {
            return SetAdminState(LIF_ADMIN_STATE_DOWN);
        }
        if (byte_value == 0) {
            return LifQuiesce();
        }
        NIC_LOG_ERR("{}: Unknown state {} for LIF_ATTR_STATE", Name(), byte_value);
        return VORTA_RC_ENOSUPP;
    case LIF_ATTR_NAME: {
        // A CPU LIF keeps its name, and the command still succeeds.
        if (IsLifTypeCpu()) {
            return VORTA_RC_SUCCESS;
        }
        // The buffer is one byte longer than the field and zeroed, so a name that uses all 60
        // bytes still ends with a NUL.
        char name[CMD_NAME_LEN + 1] = {};
        memcpy(name, c->data, CMD_NAME_LEN);
        NIC_LOG_INFO("{}: name changed to {}", Name(), name);
        copy_name(lif_pstate->name, sizeof(lif_pstate->name), name);
        // The copy in hal_lif_info has to follow the record, because Create passes it to
        // lif_create and would bring back the old name.
        copy_name(hal_lif_info.name, sizeof(hal_lif_info.name), name);
        dev_api->lif_upd_name(uint32_t(res->lif_id), lif_pstate->name);
        return VORTA_RC_SUCCESS;
    }
    case LIF_ATTR_MTU: {
        const uint32_t mtu = rec_get<uint32_t>(cmd, CMD_VALUE);
        // An unchanged MTU succeeds before the other checks, so a management interface accepts its
        // present value although it may not change it.
        if (mtu == lif_pstate->mtu) {
            return VORTA_RC_SUCCESS;
        }
        if (spec->eth_type == ETH_HOST_MGMT || spec->eth_type == ETH_MNIC_INTERNAL_MGMT) {
            NIC_LOG_ERR("{}: Change MTU not permitted on host/internal management interfaces",
                        Name());
            return VORTA_RC_EINVAL;
        }
        // The limit is the spec's MTU if it has one, otherwise the one for the device type, less
        // the largest encapsulation header. With a header of 50 bytes, 9212 leaves 9162.
        const uint32_t max = (spec->mtu                      ? spec->mtu
                              : spec->eth_type == ETH_MNIC_CPU ? CPU_MAX_MTU
                                                               : MAX_MTU) -
                             dev_api->max_encap_hdr_len();
        if (mtu > max) {
            NIC_LOG_ERR("{}: Requested MTU {} greater than max {}", Name(), mtu, max);
            return VORTA_RC_EINVAL;
        }
        if (mtu < MIN_MTU) {
            NIC_LOG_ERR("{}: Requested MTU {} less than min {}", Name(), mtu, MIN_MTU);
            return VORTA_RC_EINVAL;
        }
        lif_pstate->mtu = mtu;
        return VORTA_RC_SUCCESS;
    }
    // Accepted without effect: neither the record nor the device API is touched.
    case LIF_ATTR_MAC:
        return VORTA_RC_SUCCESS;
    case LIF_ATTR_FEATURES:
        return SetFeatures(cmd, req_data, comp, resp_data);
    case LIF_ATTR_RSS:
        return RssConfig(cmd, req_data, comp, resp_data);
    case LIF_ATTR_STATS_CTRL:
        // 0 is the one supported action and clears the LIF's statistics.
        if (byte_value != 0) {
            NIC_LOG_ERR("{}: UNKNOWN COMMAND {} FOR VORTA_LIF_ATTR_STATS_CTRL", Name(),
                        byte_value);
            return VORTA_RC_ENOSUPP;
        }
        LifStatsClear();
        return VORTA_RC_SUCCESS;
    // Mode 0 succeeds on any LIF. Mode 1 needs the time-stamp feature among those already
    // accepted, so the driver has to send LIF_ATTR_FEATURES first.
    case LIF_ATTR_TXSTAMP: {
        const uint16_t mode = rec_get<uint16_t>(cmd, CMD_VALUE);
        if (mode == 0) {
            return VORTA_RC_SUCCESS;
        }
        if (!has(lif_pstate->features, HW_TIMESTAMP)) {
            NIC_LOG_ERR("{}: Requested txstamp mode {}, but not lif VORTA_ETH_HW_TIMESTAMP",
                        Name(), mode);
            return VORTA_RC_ENOSUPP;
        }
        if (mode == 1) {
            return VORTA_RC_SUCCESS;
        }
        NIC_LOG_ERR("{}: Requested txstamp mode {}, but not supported", Name(), mode);
        return VORTA_RC_ENOSUPP;
    }
    default:
        NIC_LOG_ERR("{}: UNKNOWN ATTR {}", Name(), attr);
        return VORTA_RC_ENOSUPP;
    }
}

// Keeps the features that are both wanted and supported, sets the VLAN offloads in the device from
// them and then updates the queues.
status_code_t
EthLif::SetFeatures (void *cmd, void *, void *comp, void *)
{
    const uint64_t wanted = rec_get<uint64_t>(cmd, CMD_VALUE);
    NIC_LOG_DEBUG("{}: wanted vlan_strip {} vlan_insert {} rx_csum {} tx_csum {} rx_hash {} "
                  "tx_sg {} rx_sg {}rx_csum_geneve {} tx_csum_geneve {} tso_geneve {} hwstamp {}",
                  Name(), has(wanted, ETHLIF_HW_VLAN_RX_STRIP), has(wanted, ETHLIF_HW_VLAN_TX_TAG),
                  has(wanted, HW_RX_CSUM), has(wanted, HW_TX_CSUM), has(wanted, HW_RX_HASH),
                  has(wanted, HW_TX_SG), has(wanted, HW_RX_SG), has(wanted, HW_RX_CSUM_GENEVE),
                  has(wanted, HW_TX_CSUM_GENEVE), has(wanted, HW_TSO_GENEVE),
                  has(wanted, HW_TIMESTAMP));
    if (!IsLifInitialized()) {
        NIC_LOG_ERR("{}: Lif is not initialized", Name());
        return VORTA_RC_ERROR;
    }
    if (dev_api == nullptr) {
        NIC_LOG_ERR("{}: Uninitialized devapi", spec->name);
        return VORTA_RC_EAGAIN;
    }
    // Time stamping is offered per LIF, on top of the fixed mask.
    const uint64_t supported = SUPPORTED_FEATURES | (IsHwstampCapable() ? HW_TIMESTAMP : 0);
    rec_put<uint8_t>(comp, 0, 0);
    // The driver gets the full supported set, not the accepted one, and has to mask it with its
    // own request to learn what is on.
    rec_put<uint64_t>(comp, COMP_VALUE, supported);
    // If 0x100018 is wanted on a LIF that cannot time-stamp, 0x18 is kept: the receive hash and
    // receive checksum.
    lif_pstate->features = supported & wanted;
    const uint64_t accepted = lif_pstate->features;
    // The accepted set is passed, not the wanted one, so that the hardware matches the record.
    if (dev_api->lif_upd_vlan_offload(uint32_t(res->lif_id), has(accepted, ETHLIF_HW_VLAN_RX_STRIP),
                                      has(accepted, ETHLIF_HW_VLAN_TX_TAG)) != sdk::SDK_RET_OK) {
        NIC_LOG_ERR("{}: Failed to update Vlan offload", Name());
        return VORTA_RC_ERROR;
    }
    NIC_LOG_INFO("{}: vlan_strip {} vlan_insert {}", Name(), has(accepted, ETHLIF_HW_VLAN_RX_STRIP),
                 has(accepted, ETHLIF_HW_VLAN_TX_TAG));
    NIC_LOG_DEBUG("{}: supported features {} cmd {} comp {}", Name(), accepted, wanted, supported);
    return UpdateQFeatures();
}

// Goes through the same two checks as _CmdSetAttr and in the same order, so both commands fail
// alike on a LIF that is not ready.
status_code_t
EthLif::_CmdGetAttr (void *cmd, void *, void *comp, void *)
{
    auto *c = static_cast<vorta_dev_cmd *>(cmd);
    const uint8_t attr = c->ver;
    NIC_LOG_DEBUG("{}: {}: attr {}", Name(), opcode_to_str(c->opcode), attr);
    if (!IsLifInitialized()) {
        NIC_LOG_ERR("{}: Lif is not initialized", Name());
        return VORTA_RC_ERROR;
    }
    if (dev_api == nullptr) {
        NIC_LOG_ERR("{}: Uninitialized devapi", spec->name);
        return VORTA_RC_EAGAIN;
    }
    switch (attr) {
    // These succeed without writing a value, and the completion is left as the caller passed it.
    case LIF_ATTR_STATE:
    case LIF_ATTR_NAME:
    case LIF_ATTR_FEATURES:
        return VORTA_RC_SUCCESS;
    case LIF_ATTR_MTU:
        rec_put<uint32_t>(comp, COMP_VALUE, lif_pstate->mtu);
        return VORTA_RC_SUCCESS;
    case LIF_ATTR_MAC: {
        uint8_t mac[6];
        GetStationMac(mac);
        // Copied byte by byte in address order into completion bytes 4 to 9, so no byte order
        // applies.
        memcpy(static_cast<uint8_t *>(comp) + COMP_VALUE, mac, sizeof(mac));
        NIC_LOG_DEBUG("{}: station mac address {:02x}:{:02x}:{:02x}:{:02x}:{:02x}:{:02x}", Name(),
                      mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
        return VORTA_RC_SUCCESS;
    }
    // RSS, statistics control and time stamps can be set but not read, so they end up here too.
    // The answer is VORTA_RC_ERROR, where _CmdSetAttr gives VORTA_RC_ENOSUPP for an unknown
    // attribute.
    default:
        NIC_LOG_ERR("{}: UNKNOWN ATTR {}", Name(), attr);
        return VORTA_RC_ERROR;
    }
}
