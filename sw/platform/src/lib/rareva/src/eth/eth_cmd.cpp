// Device-level dispatch of a command from the page: the access rules, the
// opcodes the device serves itself, and the hand-over of every other one
// to the LIF that lif_index names.
#include <map>

#include "rareva/device_host.hpp"
#include "rareva/eth.hpp"
#include "rareva/eth_lif.hpp"
#include "core/device_ops.hpp"
#include "rareva/logger.hpp"

namespace {

// The middle condition is a range, so every opcode numbered from HII_IDENTIFY to QOS_RESET is
// refused to a VF, including one added between them later.
bool
vf_forbidden (uint16_t opcode)
{
    return opcode == VORTA_CMD_VF_GETATTR || opcode == VORTA_CMD_VF_SETATTR ||
           (opcode >= VORTA_CMD_HII_IDENTIFY && opcode <= VORTA_CMD_QOS_RESET) ||
           opcode == VORTA_CMD_FW_DOWNLOAD || opcode == VORTA_CMD_FW_CONTROL;
}

}    // namespace

// Two separate rules: on a network-managed card the firmware commands need fw_update in the spec,
// and a VF is refused the opcodes of vf_forbidden. A PF on a host-managed card passes both.
status_code_t
Eth::_CmdAccessCheck (uint16_t opcode)
{
    const bool fw_cmd = opcode == VORTA_CMD_FW_DOWNLOAD || opcode == VORTA_CMD_FW_CONTROL;
    if (!card_host_managed(host) && fw_cmd && !spec->fw_update) {
        NIC_LOG_ERR("{}: {} is not allowed in nw managed mode", Name(), opcode_to_str(opcode));
        return VORTA_RC_EPERM;
    }
    if (function_kind == 1 && vf_forbidden(opcode)) {
        NIC_LOG_ERR("{}: {} not allowed for VF devices", Name(), opcode_to_str(opcode));
        return VORTA_RC_EPERM;
    }
    return VORTA_RC_SUCCESS;
}

// Decides only whether CmdHandler logs the command, not whether it runs. For a KYV message the KYV
// module is asked, and without that module the message is logged.
bool
Eth::_PrintDevcmdLog (void *cmd)
{
    const uint8_t opcode = static_cast<vorta_dev_cmd *>(cmd)->opcode;
    if (opcode == VORTA_CMD_KYV_MESSAGE) {
        const DeviceOps *kyv = device_ops(KYV);
        return kyv == nullptr || kyv->proxy_cmd_logged(cmd);
    }
    if (opcode < VORTA_CMD_KYV_MESSAGE) {
        return opcode != VORTA_CMD_NOP;
    }
    return opcode != VORTA_CMD_FW_DOWNLOAD && opcode != VORTA_CMD_FW_DOWNLOAD_V1;
}

// Runs the access check, then picks one of four answers: success for a NOP, ENOSUPP for the V1
// firmware opcodes, the device's own handler for opcodes with the device level, and the LIF's for
// the rest.
status_code_t
Eth::CmdHandler (void *cmd, void *req_data, void *comp, void *resp_data)
{
    const uint8_t opcode = static_cast<vorta_dev_cmd *>(cmd)->opcode;
    const bool logged = _PrintDevcmdLog(cmd);
    status_code_t status = _CmdAccessCheck(opcode);

    // The check is for this one code, so a new rule in _CmdAccessCheck has to answer
    // VORTA_RC_EPERM as well; with another error the command would still be dispatched.
    if (status == VORTA_RC_EPERM) {
        NIC_LOG_ERR("{}: not permitted to execute {}", Name(), opcode_to_str(opcode));
    } else {
        if (logged) {
            NIC_LOG_DEBUG("{}: Handling cmd: {}", Name(), opcode_to_str(opcode));
        }
        if (opcode == VORTA_CMD_NOP) {
            status = VORTA_RC_SUCCESS;
        } else if (opcode == VORTA_CMD_FW_DOWNLOAD_V1 || opcode == VORTA_CMD_FW_CONTROL_V1) {
            status = VORTA_RC_ENOSUPP;    // served on a LIF's admin queue only
        } else if (vorta_opcode_levels(opcode) & VORTA_OP_DEV) {
            status = DeviceCmdHandler(cmd, req_data, comp, resp_data);
        } else {
            status = CmdProxyHandler(cmd, req_data, comp, resp_data);
        }
    }
    // Written on every path, refusals included, so the completion carries the same status that is
    // returned.
    static_cast<vorta_dev_cmd_comp *>(comp)->status = status;
    if (logged) {
        NIC_LOG_DEBUG("{}: Done cmd: {}, status: {}", Name(), opcode_to_str(opcode), status);
    }
    return status;
}

status_code_t
Eth::DeviceCmdHandler (void *cmd, void *req_data, void *comp, void *resp_data)
{
    using handler_t = status_code_t (Eth::*)(void *, void *, void *, void *);
    // Built once, on the first call, and shared by all devices, which works because it holds
    // member function pointers and no device state.
    static const std::map<uint8_t, handler_t> handlers = {
        {VORTA_CMD_IDENTIFY, &Eth::_CmdIdentify},
        {VORTA_CMD_INIT, &Eth::_CmdInit},
        {VORTA_CMD_RESET, &Eth::_CmdReset},
        {VORTA_CMD_GETATTR, &Eth::_CmdGetAttr},
        {VORTA_CMD_SETATTR, &Eth::_CmdSetAttr},
        {VORTA_CMD_PORT_IDENTIFY, &Eth::_CmdPortIdentify},
        {VORTA_CMD_PORT_INIT, &Eth::_CmdPortInit},
        {VORTA_CMD_PORT_RESET, &Eth::_CmdPortReset},
        {VORTA_CMD_PORT_GETATTR, &Eth::_CmdPortGetAttr},
        {VORTA_CMD_PORT_SETATTR, &Eth::_CmdPortSetAttr},
        {VORTA_CMD_LIF_IDENTIFY, &Eth::_CmdLifIdentify},
        {VORTA_CMD_LIF_INIT, &Eth::_CmdLifInit},
        {VORTA_CMD_LIF_RESET, &Eth::_CmdLifReset},
        {VORTA_CMD_VF_GETATTR, &Eth::_CmdVFGetAttr},
        {VORTA_CMD_VF_SETATTR, &Eth::_CmdVFSetAttr},
        {VORTA_CMD_QOS_CLASS_IDENTIFY, &Eth::_CmdQosIdentify},
        {VORTA_CMD_QOS_CLASS_INIT, &Eth::_CmdQosInit},
        {VORTA_CMD_QOS_CLASS_RESET, &Eth::_CmdQosReset},
        {VORTA_CMD_QOS_CLASS_UPDATE, &Eth::_CmdQosUpdate},
        {VORTA_CMD_QOS_CLEAR_STATS, &Eth::_CmdQosClearStats},
        {VORTA_CMD_QOS_RESET, &Eth::_CmdQosDevReset},
        {VORTA_CMD_HII_IDENTIFY, &Eth::_CmdHiiIdentify},
        {VORTA_CMD_HII_GETATTR, &Eth::_CmdHiiGetAttr},
        {VORTA_CMD_HII_SETATTR, &Eth::_CmdHiiSetAttr},
        {VORTA_CMD_HII_INIT, &Eth::_CmdHiiInit},
        {VORTA_CMD_HII_RESET, &Eth::_CmdHiiReset},
        {VORTA_CMD_FW_DOWNLOAD, &Eth::_CmdFwDownload},
        {VORTA_CMD_FW_CONTROL, &Eth::_CmdFwControl},
        {VORTA_CMD_KYV_MESSAGE, &Eth::_CmdKyvProxy},
    };
    const uint8_t opcode = static_cast<vorta_dev_cmd *>(cmd)->opcode;
    auto it = handlers.find(opcode);
    // An opcode can have the device level and still lack an entry here; it is answered with
    // ENOSUPP and not passed on to a LIF.
    if (it == handlers.end()) {
        NIC_LOG_ERR("{}: {} is not supported", Name(), opcode_to_str(opcode));
        return VORTA_RC_ENOSUPP;
    }
    return (this->*it->second)(cmd, req_data, comp, resp_data);
}

status_code_t
Eth::CmdProxyHandler (void *cmd, void *req_data, void *comp, void *resp_data)
{
    const uint16_t lif_index = static_cast<vorta_dev_cmd *>(cmd)->lif_index;
    NIC_LOG_DEBUG("{}: PROXY_CMD: lif_index {}", Name(), lif_index);
    // The index counts from 0 within this device and is not a LIF id: with lif_count 2, indexes 0
    // and 1 pass and 2 is refused. The log line further down adds lif_base to give the id.
    if (lif_index >= spec->lif_count) {
        NIC_LOG_ERR("{}: bad lif index {}", Name(), lif_index);
        return VORTA_RC_ERROR;
    }
    // An index in range may still find no LIF, so the result is checked before use.
    EthLif *lif = GetLifByIndex(lif_index);
    if (lif == nullptr) {
        NIC_LOG_ERR("[{}:{}] {}: Unable to find lif {}", __func__, __LINE__, Name(),
                    dev_resources.lif_base + lif_index);
        return VORTA_RC_ERROR;
    }
    // Only the low byte of the LIF's answer is handed back, so 0x105 would become 0x05.
    return lif->CmdProxyHandler(cmd, req_data, comp, resp_data) & 0xFF;
}
