// The uplink port commands: PORT_IDENTIFY, PORT_INIT, PORT_RESET,
// PORT_GETATTR and PORT_SETATTR. The device's port configuration block
// holds the port's MTU; the driver sees it less the encapsulation header
// and the frame check sequence.
#include <cstring>

#include "common/cmd_fields.hpp"
#include "eth_pstate.hpp"
#include "rareva/device_host.hpp"
#include "common/host_addr.hpp"
#include "rareva/eth.hpp"
#include "rareva/logger.hpp"
#include "rareva/port.hpp"
#include "sdk/platform/devapi/devapi.hpp"

using sdk::platform::port_config_s;

namespace {

// Serves the driver's port commands over two pieces of device state: the port_config block, which
// is read and written as a port_config_s, and the host addresses kept in dev_pstate. Reading
// commands call RefreshPortInfo before they use the block. Changing commands reach the port object
// just when port_controlled_by_driver allows it. Apart from PORT_RESET, the commands answer
// VORTA_RC_EAGAIN while dev_api is not set, so the driver can try again later.
constexpr uint32_t FCS_LEN = 4;
constexpr size_t CMD_PORT_ATTR = 2;
// The same offset serves both directions: PORT_SETATTR reads the value there in the command and
// PORT_GETATTR writes it there in the completion.
constexpr size_t CMD_PORT_VALUE = 4;
constexpr size_t CMD_HOST_PORT_INFO_ADDR = 8;

// The host port information block's parts (vorta_port_info).
constexpr uint64_t HOST_PORT_STATUS = 256;
// Like HOST_PORT_STATUS, these are byte offsets from the address the driver passes in PORT_INIT.
// They are part of the layout shared with the driver and cannot change on one side alone.
constexpr uint64_t HOST_PORT_MAC_STATS = 576;
constexpr uint64_t HOST_PORT_PB_STATS = 2048;

// The port attributes that are one byte of the configuration, by attribute.
struct byte_attr {
    uint8_t attr;
    size_t offset;
};
// PORT_GETATTR and PORT_SETATTR both go through this table, so a one-byte attribute added here
// works in both. Wider fields such as speed and MTU cannot be listed, since a single byte is
// copied.
constexpr byte_attr byte_attrs[] = {
    {rareva::PORT_ATTR_STATE, offsetof(port_config_s, state)},
    {rareva::PORT_ATTR_AN_ENABLE, offsetof(port_config_s, an_enable)},
    {rareva::PORT_ATTR_FEC_TYPE, offsetof(port_config_s, fec_type)},
    {rareva::PORT_ATTR_PAUSE_TYPE, offsetof(port_config_s, pause_type)},
    {rareva::PORT_ATTR_LOOPBACK_MODE, offsetof(port_config_s, loopback_mode)},
};

const byte_attr *
find_byte_attr (uint8_t attr)
{
    for (const auto &row : byte_attrs) {
        if (row.attr == attr) {
            return &row;
        }
    }
    return nullptr;
}

// The driver's MTU and the port's differ by this much.
uint32_t
mtu_overhead (sdk::platform::devapi *api)
{
    // If the largest encapsulation header were 18 bytes, the overhead would be 22, and a port MTU
    // of 9022 would match a driver MTU of 9000. The API pointer must not be null; the commands
    // check dev_api before they get here.
    return api->max_encap_hdr_len() + FCS_LEN;
}

port_config_s *
config_block (uint8_t *block)
{
    // The block is the device's raw byte array, so it must be at least as large as port_config_s
    // and suitably aligned for it.
    return reinterpret_cast<port_config_s *>(block);
}

// The driver configures the uplink of a host-managed card's PF unless the
// profile keeps the port for itself.
bool
port_controlled_by_driver (DeviceHost *host, const eth_devspec *spec)
{
    // All four conditions must hold: an uplink is set, the host manages the card, the device is
    // not a VF, and the profile has not turned port_ctrl off.
    return spec->uplink_port_num != 0 && card_host_managed(host) && !spec->vf && spec->port_ctrl;
}

}    // namespace

status_code_t
Eth::_CmdPortIdentify (void *cmd, void *, void *, void *resp_data)
{
    NIC_LOG_DEBUG("{}: {}", Name(), opcode_to_str(static_cast<vorta_dev_cmd *>(cmd)->opcode));
    if (dev_api == nullptr) {
        return VORTA_RC_EAGAIN;
    }
    // The reply is cleared and given its type before the port is looked for, so an error answer
    // carries zeroes and the type instead of old buffer contents.
    auto *id = static_cast<vorta_port_identity *>(resp_data);
    *id = {};
    id->type = uint8_t(spec->eth_type);
    if (port == nullptr) {
        NIC_LOG_ERR("{}: No port object found", Name());
        return VORTA_RC_ERROR;
    }
    if (RefreshPortInfo() != sdk::SDK_RET_OK) {
        NIC_LOG_ERR("{}: failed to get port config", Name());
        return VORTA_RC_ERROR;
    }
    memcpy(id->config, port_config, sizeof(id->config));
    config_block(port_config)->mtu -= mtu_overhead(dev_api);
    return VORTA_RC_SUCCESS;
}

status_code_t
Eth::_CmdPortInit (void *cmd, void *req_data, void *, void *)
{
    NIC_LOG_DEBUG("{}: {}", Name(), opcode_to_str(static_cast<vorta_dev_cmd *>(cmd)->opcode));
    if (dev_api == nullptr) {
        return VORTA_RC_EAGAIN;
    }
    // Checked before anything is changed, so a bad address is refused with the port, the
    // configuration block and the recorded addresses as they were. Zero has a meaning of its own
    // further down.
    const uint64_t info_addr = rec_get<uint64_t>(cmd, CMD_HOST_PORT_INFO_ADDR);
    if (!host_addr_fits(info_addr)) {
        NIC_LOG_ERR("{}: host_port_info_addr {:#x} is not a host address", Name(), info_addr);
        return VORTA_RC_EINVAL;
    }

    config_block(port_config)->mtu += mtu_overhead(dev_api);
    // A device whose port the driver does not control skips this step and still succeeds,
    // recording its host addresses below.
    if (port_controlled_by_driver(host, spec)) {
        if (port == nullptr) {
            NIC_LOG_ERR("{}: No port object found", Name());
            return VORTA_RC_ERROR;
        }
        // Copied instead of cast, so req_data needs no particular alignment. It must hold at least
        // a full port_config_s.
        port_config_s wanted;
        memcpy(&wanted, req_data, sizeof(wanted));
        // A refusal by the port returns before the host addresses are touched, so those from an
        // earlier PORT_INIT stay in place.
        if (port->SetPortConfig(&wanted) != sdk::SDK_RET_OK) {
            NIC_LOG_ERR("{}: failed to set port config", Name());
            return VORTA_RC_ERROR;
        }
    }

    ethdev_pstate_v1_s *ps = dev_pstate;
    // The configuration lies at the start of the host block, so it shares the block's address. For
    // 0x10000 the status is at 0x10100, the MAC statistics at 0x10240 and the packet buffer
    // statistics at 0x10800.
    if (info_addr != 0) {
        ps->host_port_info_addr = info_addr;
        ps->host_port_config_addr = info_addr;
        ps->host_port_status_addr = info_addr + HOST_PORT_STATUS;
        ps->host_port_mac_stats_addr = info_addr + HOST_PORT_MAC_STATS;
        ps->host_port_pb_stats_addr = info_addr + HOST_PORT_PB_STATS;
        NIC_LOG_INFO("{}: host_port_info_addr {:#x}", Name(), uint64_t(ps->host_port_info_addr));
        NIC_LOG_INFO("{}: host_port_config_addr {:#x}", Name(), uint64_t(ps->host_port_config_addr));
        NIC_LOG_INFO("{}: host_port_status_addr {:#x}", Name(), uint64_t(ps->host_port_status_addr));
        NIC_LOG_INFO("{}: host_port_mac_stats_addr {:#x}", Name(),
                     uint64_t(ps->host_port_mac_stats_addr));
        NIC_LOG_INFO("{}: host_port_pb_stats_addr {:#x}", Name(),
                     uint64_t(ps->host_port_pb_stats_addr));
    } else {
        // An address of 0 means that the driver offers no information block. The addresses of an
        // earlier PORT_INIT are cleared so that they are not used any longer.
        _CmdPortReset(cmd, nullptr, nullptr, nullptr);
    }

    memcpy(port_config, req_data, VORTA_PORT_CONFIG_SIZE);
    PortConfigUpdate(false);
    return VORTA_RC_SUCCESS;
}

// Forgets the host addresses and nothing else: the port and its configuration block keep their
// settings. The arguments are unused, which lets _CmdPortInit call it with null pointers.
// dev_pstate must be set.
status_code_t
Eth::_CmdPortReset (void *, void *, void *, void *)
{
    ethdev_pstate_v1_s *ps = dev_pstate;
    ps->host_port_info_addr = 0;
    ps->host_port_config_addr = 0;
    ps->host_port_status_addr = 0;
    ps->host_port_mac_stats_addr = 0;
    ps->host_port_pb_stats_addr = 0;
    return VORTA_RC_SUCCESS;
}

status_code_t
Eth::_CmdPortGetAttr (void *cmd, void *, void *comp, void *)
{
    const uint8_t attr = rec_get<uint8_t>(cmd, CMD_PORT_ATTR);
    NIC_LOG_DEBUG("{}: {} attr {}", Name(), opcode_to_str(static_cast<vorta_dev_cmd *>(cmd)->opcode),
                  attr);
    if (dev_api == nullptr) {
        return VORTA_RC_EAGAIN;
    }
    if (port == nullptr) {
        NIC_LOG_ERR("{}: No port object found", Name());
        return VORTA_RC_ERROR;
    }
    port_config_s *cfg = config_block(port_config);
    // Refreshed before the attribute is looked up, so the value returned comes from the port and
    // not from an earlier command's block.
    if (RefreshPortInfo() != sdk::SDK_RET_OK) {
        NIC_LOG_ERR("{}: Unable to get port config port_no {}", Name(), port->port_no());
        return VORTA_RC_ERROR;
    }
    // The width of the answer follows the attribute: one byte for those in the table, 32 bits for
    // speed and MTU. The statistics reset can be set but not read, and ends in the error branch.
    if (const byte_attr *row = find_byte_attr(attr)) {
        rec_put<uint8_t>(comp, CMD_PORT_VALUE, port_config[row->offset]);
    } else if (attr == rareva::PORT_ATTR_SPEED) {
        rec_put<uint32_t>(comp, CMD_PORT_VALUE, cfg->speed);
    } else if (attr == rareva::PORT_ATTR_MTU) {
        rec_put<uint32_t>(comp, CMD_PORT_VALUE, cfg->mtu - mtu_overhead(dev_api));
    } else {
        NIC_LOG_ERR("{}: Unknown attr {}", Name(), attr);
        return VORTA_RC_ERROR;
    }
    PortConfigUpdate(false);
    return VORTA_RC_SUCCESS;
}

status_code_t
Eth::_CmdPortSetAttr (void *cmd, void *, void *, void *)
{
    const uint8_t attr = rec_get<uint8_t>(cmd, CMD_PORT_ATTR);
    NIC_LOG_DEBUG("{}: {} attr {}", Name(), opcode_to_str(static_cast<vorta_dev_cmd *>(cmd)->opcode),
                  attr);
    if (dev_api == nullptr) {
        return VORTA_RC_EAGAIN;
    }
    // The driver is told of success although nothing is changed. This comes before the attribute
    // is examined, so on such a device even an unknown attribute succeeds.
    if (!port_controlled_by_driver(host, spec)) {
        return VORTA_RC_SUCCESS;
    }
    if (port == nullptr) {
        NIC_LOG_ERR("{}: No port object found", Name());
        return VORTA_RC_ERROR;
    }

    // Starts out zeroed and receives just the one requested value. The attribute passed to
    // SetPortAttr beside it tells which field is meant.
    port_config_s block{};
    // Both widths are read from the same place in the command, and the attribute decides which one
    // is used.
    const uint8_t byte_value = rec_get<uint8_t>(cmd, CMD_PORT_VALUE);
    const uint32_t word_value = rec_get<uint32_t>(cmd, CMD_PORT_VALUE);
    if (const byte_attr *row = find_byte_attr(attr)) {
        reinterpret_cast<uint8_t *>(&block)[row->offset] = byte_value;
    } else if (attr == rareva::PORT_ATTR_SPEED) {
        block.speed = word_value;
    } else if (attr == rareva::PORT_ATTR_MTU) {
        // The reverse of the subtraction in PORT_GETATTR: the driver's MTU grows by the header and
        // frame check sequence before it goes to the port.
        block.mtu = word_value + mtu_overhead(dev_api);
    } else if (attr == rareva::PORT_ATTR_STATS_RESET) {
        // Zero is the one accepted value and asks for the reset; the block then carries 1 as the
        // flag for the port.
        if (byte_value != 0) {
            NIC_LOG_ERR("{}: UNKNOWN COMMAND {} FOR VORTA_PORT_ATTR_STATS_CTRL", Name(), byte_value);
            return VORTA_RC_ENOSUPP;
        }
        block.stats_reset = 1;
    } else {
        NIC_LOG_ERR("{}: Unknown attr {}", Name(), attr);
        return VORTA_RC_ENOSUPP;
    }

    // The port comes first: if it refuses, the command ends before the QoS classes are touched.
    if (port->SetPortAttr(&block, rareva::port_attr_t(attr)) != sdk::SDK_RET_OK) {
        NIC_LOG_ERR("{}: failed to set port config", Name());
        return VORTA_RC_ERROR;
    }
    // Kept in a variable instead of returned at once, because the port has already changed when
    // the QoS step fails and PortConfigUpdate still has to run.
    status_code_t status = VORTA_RC_SUCCESS;
    // The pause type is also a global setting of the QoS classes, so this attribute needs a second
    // call that the others do not.
    if (attr == rareva::PORT_ATTR_PAUSE_TYPE) {
        NIC_LOG_DEBUG("Invoking dev_api call to set global pause_type {}", byte_value);
        sdk::sdk_ret_t ret = dev_api->qos_class_set_global_pause_type(byte_value);
        if (ret != sdk::SDK_RET_OK) {
            // The port took the new pause type and the QoS classes did not:
            // the driver must hear of it.
            NIC_LOG_ERR("{}: failed to set global_pause_type to {} ret {}", Name(), byte_value,
                        int(ret));
            status = VORTA_RC_ERROR;
        } else {
            NIC_LOG_DEBUG("set global pause_type to {}", byte_value);
        }
    }
    memcpy(port_config, &block, sizeof(block));
    PortConfigUpdate(false);
    return status;
}
