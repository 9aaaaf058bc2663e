// The firmware commands on the device page, carried out by the device
// manager's firmware-update service ("not supported" without one), and the
// pass-through message, handed to the pass-through VF device it names.
#include <string>

#include "common/cmd_fields.hpp"
#include "rareva/device_host.hpp"
#include "rareva/eth.hpp"
#include "rareva/fw_update_if.hpp"
#include "core/device_ops.hpp"
#include "rareva/logger.hpp"

// Hands three device-page commands on to other objects: firmware download and control go to the
// update service obtained from the host, and the pass-through message goes to another device
// looked up by name. Each handler reads its fields from the raw command at fixed byte offsets and
// returns the callee's status as its own. Firmware calls carry spec->name, the same name
// PcieResetEventHandler uses to clean up a download that a reset cut short.
FwUpdateIf::~FwUpdateIf() = default;

namespace {

constexpr size_t CMD_FW_OFFSET = 4;
constexpr size_t CMD_FW_ADDR = 8;
constexpr size_t CMD_FW_LENGTH = 16;
// Same position as CMD_FW_OFFSET, but in a different command: control reads one byte here,
// download reads four.
constexpr size_t CMD_FW_OPER = 4;
constexpr size_t CMD_KYV_VF_INDEX = 2;

// Null when there is no host or the host has no service. The error is logged here, so callers only
// return their status.
FwUpdateIf *
fw_update (DeviceHost *host, const char *dev)
{
    FwUpdateIf *fw = host ? host->FwUpdate() : nullptr;
    if (fw == nullptr) {
        NIC_LOG_ERR("{}: no firmware update service", dev);
    }
    return fw;
}

}    // namespace

status_code_t
Eth::_CmdFwDownload (void *cmd, void *, void *, void *)
{
    const uint32_t offset = rec_get<uint32_t>(cmd, CMD_FW_OFFSET);
    // An offset into the command block, not a memory address. The check below bounds addr and
    // length separately before adding them, because the 64-bit sum can wrap: 2^64 - 8 plus 16
    // gives 8, which would pass on its own.
    const uint64_t addr = rec_get<uint64_t>(cmd, CMD_FW_ADDR);
    const uint32_t length = rec_get<uint32_t>(cmd, CMD_FW_LENGTH);
    // Only the first chunk is logged, which keeps a long download from filling the log.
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
    FwUpdateIf *fw = fw_update(host, Name());
    if (fw == nullptr) {
        return VORTA_RC_ENOSUPP;
    }
    // The service gets a pointer straight into the page. DevcmdHandler marks the command done only
    // after this call returns.
    return fw->FwDownload(spec->name, reinterpret_cast<const uint8_t *>(devcmd) + addr, offset,
                          length);
}

status_code_t
Eth::_CmdFwControl (void *cmd, void *, void *, void *)
{
    const uint8_t oper = rec_get<uint8_t>(cmd, CMD_FW_OPER);
    NIC_LOG_DEBUG("{}: DEVCMD: {} CTRL CMD: {}", Name(), opcode_to_str(VORTA_CMD_FW_CONTROL), oper);
    FwUpdateIf *fw = fw_update(host, Name());
    return fw ? fw->FwControl(spec->name, oper) : uint8_t(VORTA_RC_ENOSUPP);
}

status_code_t
Eth::_CmdKyvProxy (void *cmd, void *req_data, void *comp, void *)
{
    const uint16_t vf_index = rec_get<uint16_t>(cmd, CMD_KYV_VF_INDEX);
    const DeviceOps *kyv = device_ops(KYV);
    if (kyv != nullptr && kyv->proxy_cmd_logged(cmd)) {
        NIC_LOG_DEBUG("{}: received KYV Command {},  vf_index {}", Name(),
                      opcode_to_str(VORTA_CMD_KYV_MESSAGE), vf_index);
    }
    if (spec->pcie_total_vfs != 0 && spec->kyv_vf) {
        // The target's name is built from this device's name: "eth0" with vf_index 3 looks up
        // "eth0_kyv_3".
        Device *dev =
            host ? host->GetDevice(Name() + std::string("_kyv_") + std::to_string(vf_index))
                 : nullptr;
        // The type is checked as well as the name, since proxy_cmd must only be given a KYV
        // device. Missing operations end here too; the test above merely skipped the log line for
        // them.
        if (dev == nullptr || dev->GetType() != KYV || kyv == nullptr) {
            NIC_LOG_ERR("{}: KYV device with vf_index {} not found", Name(), vf_index);
            return VORTA_RC_ENOENT;
        }
        return kyv->proxy_cmd(*dev, cmd, req_data, comp);
    }
    NIC_LOG_ERR("{}: KYV not supported in this device", Name());
    return VORTA_RC_ENOSUPP;
}
