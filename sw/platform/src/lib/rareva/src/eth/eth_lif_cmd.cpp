// LIF-level command dispatch: commands handed on by the device from the
// command page and commands the driver posted on the LIF's admin queue.
#include <cstring>

#include "rareva/device_host.hpp"
#include "rareva/eth_lif.hpp"
#include "rareva/logger.hpp"

namespace {

using lif_cmd_handler_t = status_code_t (EthLif::*)(void *cmd, void *req_data, void *comp,
                                                    void *resp_data);

// Ties one opcode to the member function that serves it; all handlers share one signature so that
// Dispatch can call them alike.
struct lif_cmd_row {
    uint8_t opcode;
    lif_cmd_handler_t handler;    // null: nothing to do, success
};

// Both versions of the firmware commands share their handlers. CmdInit has no row, so Dispatch
// never reaches it; an opcode without a row ends as VORTA_RC_EOPCODE.
constexpr lif_cmd_row lif_cmds[] = {
    {VORTA_CMD_NOP, nullptr},
    {VORTA_CMD_LIF_GETATTR, &EthLif::_CmdGetAttr},
    {VORTA_CMD_LIF_SETATTR, &EthLif::_CmdSetAttr},
    {VORTA_CMD_LIF_SETPHC, &EthLif::_CmdSetPHC},
    {VORTA_CMD_RX_MODE_SET, &EthLif::_CmdRxSetMode},
    {VORTA_CMD_RX_FILTER_ADD, &EthLif::_CmdRxFilterAdd},
    {VORTA_CMD_RX_FILTER_DEL, &EthLif::_CmdRxFilterDel},
    {VORTA_CMD_Q_IDENTIFY, &EthLif::_CmdQIdentify},
    {VORTA_CMD_Q_INIT, &EthLif::_CmdQInit},
    {VORTA_CMD_Q_CONTROL, &EthLif::_CmdQControl},
    {VORTA_CMD_RDMA_RESET_LIF, &EthLif::_CmdRDMAResetLIF},
    {VORTA_CMD_RDMA_CREATE_EQ, &EthLif::_CmdRDMACreateEQ},
    {VORTA_CMD_RDMA_CREATE_CQ, &EthLif::_CmdRDMACreateCQ},
    {VORTA_CMD_RDMA_CREATE_ADMINQ, &EthLif::_CmdRDMACreateAdminQ},
    {VORTA_CMD_FW_DOWNLOAD, &EthLif::_CmdFwDownload},
    {VORTA_CMD_FW_CONTROL, &EthLif::_CmdFwControl},
    {VORTA_CMD_FW_DOWNLOAD_V1, &EthLif::_CmdFwDownload},
    {VORTA_CMD_FW_CONTROL_V1, &EthLif::_CmdFwControl},
};

// The range test relies on the firmware opcodes lying together, with FW_DOWNLOAD lowest and
// FW_CONTROL_V1 highest. An opcode placed between them would fall under the firmware access rules
// too.
bool
is_fw_opcode (uint16_t opcode)
{
    return opcode >= VORTA_CMD_FW_DOWNLOAD && opcode <= VORTA_CMD_FW_CONTROL_V1;
}

// Unlike the device's check, a LIF without a manager counts its card as
// network managed.
bool
manager_says_host_managed (DeviceHost *host)
{
    return host != nullptr && host->HostManaged();
}

void
monotonic_now (struct timespec *now)
{
    clock_gettime(CLOCK_MONOTONIC, now);
}

constexpr long NSEC_PER_SEC = 1000000000L;

}    // namespace

// A replaceable function pointer used for both time readings in AdminCmdHandler. The monotonic
// clock keeps a change of the wall clock out of the measured time.
EthLif::clock_fn_t EthLif::admin_cmd_clock = monotonic_now;

// Yields zero when end is not later than start, so the result is never negative.
struct timespec
admin_cmd_elapsed (const struct timespec &start, const struct timespec &end)
{
    struct timespec d = {0, 0};
    if (end.tv_sec > start.tv_sec) {
        d.tv_sec = end.tv_sec - start.tv_sec;
        d.tv_nsec = end.tv_nsec - start.tv_nsec;
        // Borrows one second when the nanoseconds go negative: from 5.9s to 7.1s first gives 2s
        // and -800000000ns, then 1s and 200000000ns.
        if (d.tv_nsec < 0) {
            d.tv_sec--;
            d.tv_nsec += NSEC_PER_SEC;
        }
    } else if (end.tv_sec == start.tv_sec && end.tv_nsec > start.tv_nsec) {
        d.tv_nsec = end.tv_nsec - start.tv_nsec;
    }
    return d;
}

// Every path, refusals included, reaches the completion at the end, so the driver gets a status
// whether or not a handler ran. The same status is returned to the caller.
status_code_t
EthLif::CmdHandler (void *cmd, void *req_data, void *comp, void *resp_data)
{
    auto *c = static_cast<vorta_dev_cmd *>(cmd);
    auto *cpl = static_cast<vorta_dev_cmd_comp *>(comp);
    const uint8_t opcode = c->opcode;
    status_code_t status;

    // Checked here as well as in AdminCmdHandler, because commands also arrive through the device
    // and CmdProxyHandler.
    if (c->lif_index != res->index) {
        NIC_LOG_ERR("{}: Incorrect LIF with index {} for command with lif_index {}", Name(),
                    res->index, c->lif_index);
        status = VORTA_RC_EINVAL;
    } else if ((status = _CmdAccessCheck(opcode)) == VORTA_RC_EPERM) {
        NIC_LOG_ERR("{}: not permitted to execute {}", Name(), opcode_to_str(opcode));
    } else {
        if (_PrintAdminCmdLog(opcode)) {
            NIC_LOG_DEBUG("{}: Handling cmd: {}", Name(), opcode_to_str(opcode));
        }
        status = Dispatch(opcode, cmd, req_data, comp, resp_data);
    }

    // Written after the handler, which may fill other parts of the completion such as the filter
    // id, so the handler's return value is what counts as the status.
    cpl->status = status;
    cpl->ver = VORTA_COMP_LIF_MARK;
    if (_PrintAdminCmdLog(opcode)) {
        NIC_LOG_DEBUG("{}: Done cmd: {}, status: {}", Name(), opcode_to_str(opcode), status);
    }
    return status;
}

// Scans the table and stops at the first match. A row with a null handler succeeds without
// touching the completion.
status_code_t
EthLif::Dispatch (uint8_t opcode, void *cmd, void *req_data, void *comp, void *resp_data)
{
    for (const auto &row : lif_cmds) {
        if (row.opcode == opcode) {
            return row.handler ? (this->*row.handler)(cmd, req_data, comp, resp_data)
                               : status_code_t(VORTA_RC_SUCCESS);
        }
    }
    NIC_LOG_ERR("{}: Unknown Opcode {}", Name(), opcode);
    return VORTA_RC_EOPCODE;
}

status_code_t
EthLif::CmdProxyHandler (void *cmd, void *req_data, void *comp, void *resp_data)
{
    return CmdHandler(cmd, req_data, comp, resp_data);
}

// Answers only success or VORTA_RC_EPERM, which is why CmdHandler compares with that one code.
// Commands other than firmware ones pass unchecked.
status_code_t
EthLif::_CmdAccessCheck (uint16_t opcode)
{
    if (!is_fw_opcode(opcode)) {
        return VORTA_RC_SUCCESS;
    }
    // The fw_update setting lifts the management mode restriction only; the VF refusal below still
    // applies.
    if (!manager_says_host_managed(Host()) && !spec->fw_update) {
        NIC_LOG_ERR("{}: {} is not allowed in nw managed mode", Name(), opcode_to_str(opcode));
        return VORTA_RC_EPERM;
    }
    if (dev->function_kind == 1) {
        NIC_LOG_ERR("{}: {} not allowed for VF devices", Name(), opcode_to_str(opcode));
        return VORTA_RC_EPERM;
    }
    return VORTA_RC_SUCCESS;
}

// Leaves out NOP, the PHC setting and the download, which is repeated for each chunk of an image.
// _CmdFwDownload logs the first chunk itself.
bool
EthLif::_PrintAdminCmdLog (uint16_t opcode)
{
    switch (opcode) {
    case VORTA_CMD_NOP:
    case VORTA_CMD_LIF_SETPHC:
    case VORTA_CMD_FW_DOWNLOAD:
    case VORTA_CMD_FW_DOWNLOAD_V1:
        return false;
    default:
        return true;
    }
}

// Callback for the admin queue: ctx must be the EthLif pointer that owns the queue. A command
// carrying this LIF's index runs here, any other goes to the device to find its LIF.
void
EthLif::AdminCmdHandler (void *ctx, void *cmd, void *req_data, void *comp, void *resp_data)
{
    EthLif *lif = static_cast<EthLif *>(ctx);
    auto *c = static_cast<vorta_dev_cmd *>(cmd);
    auto *cpl = static_cast<vorta_dev_cmd_comp *>(comp);
    const uint8_t opcode = c->opcode;
    const bool logged = _PrintAdminCmdLog(opcode);

    if (logged) {
        rareva_api_trace("AdminCmd");
    }
    struct timespec start, end;
    admin_cmd_clock(&start);
    if (c->lif_index == lif->res->index) {
        lif->CmdHandler(cmd, req_data, comp, resp_data);
    } else {
        NIC_LOG_DEBUG("{}: Proxying cmd {} with lif_index {}", lif->Name(),
                      opcode_to_str(opcode), c->lif_index);
        // The device finds no LIF for a bad index and runs nothing: its
        // status must still reach the driver.
        status_code_t status = lif->dev->CmdProxyHandler(cmd, req_data, comp, resp_data);
        cpl->status = status;
        cpl->ver = VORTA_COMP_LIF_MARK;
    }
    admin_cmd_clock(&end);

    struct timespec took = admin_cmd_elapsed(start, end);
    // Whole seconds are compared, so the test holds from ETHLIF_ADMIN_CMD_SLOW_SECS + 1 seconds
    // on, the figure the warning prints.
    const bool slow = took.tv_sec > ETHLIF_ADMIN_CMD_SLOW_SECS;
    // A slow command is reported even if its opcode is normally kept out of the log.
    if (logged || slow) {
        NIC_LOG_DEBUG("AdminCmd Time taken: {}s.{}ns", took.tv_sec, took.tv_nsec);
        if (slow) {
            NIC_LOG_WARN("{}: AdminCmd {} took more than {} secs", lif->Name(),
                         opcode_to_str(opcode), ETHLIF_ADMIN_CMD_SLOW_SECS + 1);
        }
        rareva_api_trace("AdminCmd End");
    }
}
