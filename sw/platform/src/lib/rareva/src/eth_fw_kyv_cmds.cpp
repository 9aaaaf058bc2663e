// The firmware commands on the device page and the pass-through message.
// The card has no firmware-update service and no pass-through VF devices
// yet: a download within the command block and every control answer "not
// supported", a pass-through message finds no device.
#include "cmd_fields.hpp"
#include "rareva/eth.hpp"
#include "rareva/logger.hpp"

namespace {

constexpr size_t CMD_FW_OFFSET = 4;
constexpr size_t CMD_FW_ADDR = 8;
constexpr size_t CMD_FW_LENGTH = 16;
constexpr size_t CMD_FW_OPER = 4;
constexpr size_t CMD_KYV_VF_INDEX = 2;

}    // namespace

status_code_t
Eth::_CmdFwDownload (void *cmd, void *, void *, void *)
{
    const uint32_t offset = rec_get<uint32_t>(cmd, CMD_FW_OFFSET);
    const uint64_t addr = rec_get<uint64_t>(cmd, CMD_FW_ADDR);
    const uint32_t length = rec_get<uint32_t>(cmd, CMD_FW_LENGTH);
    if (offset == 0) {
        NIC_LOG_INFO("DEVCMD {}: {} addr {:#x} offset {:#x} length {}", Name(),
                     opcode_to_str(VORTA_CMD_FW_DOWNLOAD), addr, offset, length);
    }
    // The chunk lies in the page's command block, where the data area
    // starts at 136.
    if (addr >= VORTA_DEV_CMD_REGS_SIZE || length > VORTA_DEV_CMD_REGS_SIZE ||
        addr + length > VORTA_DEV_CMD_REGS_SIZE) {
        NIC_LOG_ERR("{}: data offset: {} + length: {} should not exceed {}", Name(), addr, length,
                    VORTA_DEV_CMD_REGS_SIZE);
        return VORTA_RC_EINVAL;
    }
    return VORTA_RC_ENOSUPP;
}

status_code_t
Eth::_CmdFwControl (void *cmd, void *, void *, void *)
{
    NIC_LOG_DEBUG("{}: DEVCMD: {} CTRL CMD: {}", Name(), opcode_to_str(VORTA_CMD_FW_CONTROL),
                  rec_get<uint8_t>(cmd, CMD_FW_OPER));
    return VORTA_RC_ENOSUPP;
}

status_code_t
Eth::_CmdKyvProxy (void *cmd, void *, void *, void *)
{
    const uint16_t vf_index = rec_get<uint16_t>(cmd, CMD_KYV_VF_INDEX);
    if (spec->pcie_total_vfs != 0 && spec->kyv_vf) {
        NIC_LOG_ERR("{}: KYV device with vf_index {} not found", Name(), vf_index);
        return VORTA_RC_ENOENT;
    }
    NIC_LOG_ERR("{}: KYV not supported in this device", Name());
    return VORTA_RC_ENOSUPP;
}
