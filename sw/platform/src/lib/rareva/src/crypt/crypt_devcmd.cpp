// The crypto device's command page: the information block, the two
// watchers that look at the doorbell around every wait of the loop (which
// the loop's waker, rareva/devcmd_waker.hpp, ends at the latest every
// millisecond and at once when the host rings), and one command from
// doorbell to done. Device commands are served here, every other opcode by the crypto
// LIF. Words both sides touch go through devcmd_sync.hpp.
#include <cstring>

#include "crypt_lif.hpp"
#include "common/devcmd_info.hpp"
#include "common/device_fatal.hpp"
#include "irq/intr.hpp"
#include "irq/intr_groups.hpp"
#include "rareva/devcmd_sync.hpp"
#include "rareva/devcmd_waker.hpp"
#include "rareva/logger.hpp"
#include "rareva/pd_client.hpp"
#include "sdk/lib/pal/pal.hpp"

// Serves host commands from the event loop through one mapped register page. Mapping sets `regs`
// and `devcmd`, which the information block, the pollers and the status calls all rely on, so it
// comes first. Both watchers end in DevcmdPoll, which takes the doorbell and has DevcmdHandler run
// one command to completion. CmdHandler then picks the device's own action or passes the command
// to `lifs[0]`.
void
CryptDev::DevcmdRegMemMap (void)
{
    res.devcmd_mem_addr = res.regs_mem_addr + VORTA_DEV_CMD_REGS_OFFSET;
    NIC_LOG_DEBUG("{}: regs_mem_addr {:#x} devcmd_mem_addr {:#x}", Name(), res.regs_mem_addr,
                  res.devcmd_mem_addr);
    vorta_dev_regs *page = devcmd_page_map(Name(), res.regs_mem_addr);
    regs = &page->info;
    devcmd = &page->devcmd;
}

void
CryptDev::DevcmdRegInit (void)
{
    devcmd_info_fill(regs, VOCRY_DEV_INFO_SIGNATURE, pd->platform_);
}

void
CryptDev::DevcmdInit (void)
{
    ev_prepare_init(&devcmd_prepare, DevcmdPreparePoll);
    ev_check_init(&devcmd_check, DevcmdCheckPoll);
    // The static callbacks get back to the device through `data`, so it must be set before the
    // watchers start.
    devcmd_prepare.data = devcmd_check.data = this;
}

void
CryptDev::DevcmdStart (void)
{
    NIC_LOG_INFO("{}: Starting devcmd pollers (fw_status {:#x})", Name(), FwStatus());
    ev_prepare_start(loop, &devcmd_prepare);
    ev_check_start(loop, &devcmd_check);
    // The doorbell's card address, not the mapped pointer; it is kept because DevcmdStop must name
    // the same bell to the waker.
    devcmd_bell = res.devcmd_mem_addr + offsetof(vorta_dev_cmd_regs, doorbell);
    rareva::devcmd_waker_serve(loop, devcmd_bell);
    pollers_started = true;
}

// The flag makes a second stop, or a stop before any start, do nothing, so the destructor can call
// this however far the start came.
void
CryptDev::DevcmdStop (void)
{
    if (!pollers_started) {
        return;
    }
    NIC_LOG_INFO("{}: Stopping devcmd pollers (fw_status {:#x})", Name(), FwStatus());
    ev_prepare_stop(loop, &devcmd_prepare);
    ev_check_stop(loop, &devcmd_check);
    rareva::devcmd_waker_stop(loop, devcmd_bell);
    pollers_started = false;
}

void
CryptDev::DevcmdPreparePoll (struct ev_loop *, ev_prepare *w, int)
{
    static_cast<CryptDev *>(w->data)->DevcmdPoll();
}

void
CryptDev::DevcmdCheckPoll (struct ev_loop *, ev_check *w, int)
{
    static_cast<CryptDev *>(w->data)->DevcmdPoll();
}

// Gives 0 while the page is unmapped; SetFwStatus has no such check and needs the mapping.
uint8_t
CryptDev::FwStatus (void) const
{
    return regs ? devcmd_load(regs->fw_status) : 0;
}

void
CryptDev::SetFwStatus (bool up)
{
    // Read, change, write back: only the running bit changes and the other status bits are kept.
    uint8_t status = devcmd_load(regs->fw_status);
    devcmd_store(regs->fw_status, up ? uint8_t(status | VORTA_FW_STS_RUNNING)
                                     : uint8_t(status & ~VORTA_FW_STS_RUNNING));
}

void
CryptDev::DevcmdPoll (void)
{
    if ((devcmd_load(devcmd->doorbell) & VORTA_DEV_DOORBELL_POSTED) == 0) {
        return;
    }
    // The doorbell is cleared before the command runs. Clearing it afterwards could wipe a ring
    // that arrived meanwhile, and that command would never be seen.
    devcmd_store(devcmd->doorbell, 0);
    DevcmdHandler();
}

void
CryptDev::DevcmdHandler (void)
{
    rareva_api_trace("Devcmd");
    uint8_t status;
    // If `done` is already set the command is not run; it is completed with an error instead.
    if (devcmd_load(devcmd->done) != 0) {
        NIC_LOG_ERR("{}: Devcmd done before processing command, opcode {}", Name(),
                    crypt_dev_opcode_str(devcmd->cmd.opcode));
        status = VORTA_RC_ERROR;
    } else {
        // Request and response share one data area, so an action must have read its request before
        // it writes its answer.
        status = CmdHandler(&devcmd->cmd, devcmd->data, &devcmd->comp, devcmd->data);
    }
    devcmd_complete(*devcmd, status);
    rareva_api_trace("Devcmd End");
}

uint8_t
CryptDev::CmdHandler (void *cmd, void *req_data, void *comp, void *resp_data)
{
    auto *c = static_cast<vorta_dev_cmd *>(cmd);
    const char *name = crypt_dev_opcode_str(c->opcode);
    NIC_LOG_DEBUG("{}: Handling cmd: {}", Name(), name);
    uint8_t status;
    switch (c->opcode) {
    case VOCRY_CMD_IDENTIFY:
        status = DevcmdIdentify(cmd, req_data, comp, resp_data);
        break;
    case VOCRY_CMD_RESET:
        status = DevcmdReset(cmd, req_data, comp, resp_data);
        break;
    case VOCRY_CMD_NOP:
        status = VORTA_RC_SUCCESS;
        break;
    default:
        status = AdminCmdHandler(c->lif_index, cmd, req_data, comp, resp_data);
        break;
    }
    static_cast<vorta_dev_cmd_comp *>(comp)->status = status;
    NIC_LOG_DEBUG("{}: Done cmd: {}, status: {}", Name(), name, status);
    return status;
}

uint8_t
CryptDev::DevcmdIdentify (void *cmd, void *, void *comp, void *resp_data)
{
    NIC_LOG_DEBUG("{}: VOCRY_CMD_IDENTIFY", Name());
    auto *c = static_cast<vorta_dev_cmd *>(cmd);
    if (c->ver != VOCRY_IDENTITY_VERSION) {
        NIC_LOG_ERR("{}: unsupported version {}", Name(), c->ver);
        return VORTA_RC_EVERSION;
    }
    // Built zeroed on the stack and copied out whole, so fields not set here reach the host as 0.
    vocry_dev_identity id{};
    id.version = VOCRY_IDENTITY_VERSION;
    id.nlifs = spec_->lif_count;
    id.nintrs = spec_->intr_count;
    id.ndbpgs_per_lif = 1;
    intr_coal_get_params(&id.intr_coal_mult, &id.intr_coal_div);
    memcpy(resp_data, &id, sizeof(id));
    static_cast<vorta_dev_cmd_comp *>(comp)->ver = VOCRY_IDENTITY_VERSION;
    return VORTA_RC_SUCCESS;
}

uint8_t
CryptDev::DevcmdReset (void *, void *, void *, void *)
{
    NIC_LOG_DEBUG("{}: VOCRY_CMD_RESET", Name());
    intr_reset_dev(res.intr_base, spec_->intr_count, 1);
    for (BaseLif *lif : lifs) {
        // The first LIF that fails ends the loop: the LIFs after it are not reset, and its status
        // becomes the command's.
        sdk::sdk_ret_t status = lif->LifReset(true);
        if (status != 0) {
            return uint8_t(status);
        }
    }
    return VORTA_RC_SUCCESS;
}

uint8_t
CryptDev::AdminCmdHandler (uint32_t lif_index, void *cmd, void *req_data, void *comp,
                           void *resp_data)
{
    // The index is only checked against the count; `lifs[0]` serves each index that passes. The
    // final `true` keeps the LIF from logging a command CmdHandler has already logged.
    if (lif_index >= spec_->lif_count || lifs.empty()) {
        NIC_LOG_ERR("{}: lif {} missing", Name(), lif_index);
        return VORTA_RC_ENOENT;
    }
    return static_cast<CryptLif *>(lifs[0])->CmdHandler(cmd, req_data, comp, resp_data, true);
}
