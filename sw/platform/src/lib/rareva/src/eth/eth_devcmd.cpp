// Serving the device-command page: the information block, the two
// watchers that look at the doorbell around every wait of the loop (which
// the loop's waker, rareva/devcmd_waker.hpp, ends at the latest every
// millisecond and at once when the host rings), and one command from
// doorbell to done. The host is the only other party on the page; every word both
// sides touch goes through devcmd_sync.hpp.
#include <time.h>

#include <cstring>

#include "common/devcmd_info.hpp"
#include "rareva/devcmd_sync.hpp"
#include "rareva/devcmd_waker.hpp"
#include "rareva/eth.hpp"
#include "rareva/logger.hpp"
#include "rareva/pd_client.hpp"
#include "sdk/lib/pal/pal.hpp"

namespace {

constexpr time_t DEVCMD_SLOW_S = 30;

struct timespec
monotonic_now (void)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now;
}

// end - start, 0 when end is not later.
struct timespec
elapsed (const struct timespec &start, const struct timespec &end)
{
    struct timespec d = {0, 0};
    if (end.tv_sec < start.tv_sec || (end.tv_sec == start.tv_sec && end.tv_nsec <= start.tv_nsec)) {
        return d;
    }
    d.tv_sec = end.tv_sec - start.tv_sec;
    d.tv_nsec = end.tv_nsec - start.tv_nsec;
    if (d.tv_nsec < 0) {
        d.tv_sec--;
        d.tv_nsec += 1000000000L;
    }
    return d;
}

}    // namespace

// The page's info block, which only the card writes: taken over with the
// firmware status a process before this one left in it.
void
Eth::DevcmdRegInit (void)
{
    devcmd_info_fill(regs, VORTA_DEV_INFO_SIGNATURE, pd->platform_);
    fw_status = devcmd_load(regs->fw_status);
}

// A function reset brings the whole page back: the command registers
// cleared, the info block as the card wrote it whatever the host wrote over
// it, the heartbeat going on from where it is.
void
Eth::DevcmdRegsReset (void)
{
    NIC_LOG_DEBUG("{}: Resetting regs, including fw_status", Name());
    memset(static_cast<void *>(devcmd), 0, sizeof(*devcmd));
    const uint32_t heartbeat = devcmd_load(regs->fw_heartbeat);
    memset(static_cast<void *>(regs), 0, sizeof(*regs));
    devcmd_info_fill(regs, VORTA_DEV_INFO_SIGNATURE, pd->platform_);
    devcmd_store(regs->fw_heartbeat, heartbeat);
    devcmd_store(regs->fw_status, fw_status);
    std::atomic_thread_fence(std::memory_order_seq_cst);
}

void
Eth::DevcmdInit (void)
{
    ev_prepare_init(&devcmd_prepare, DevcmdPreparePoll);
    ev_check_init(&devcmd_check, DevcmdCheckPoll);
    devcmd_prepare.data = devcmd_check.data = this;
    StatsInit();
}

void
Eth::DevcmdStart (void)
{
    const uint64_t bell = devcmd_mem_addr + offsetof(vorta_dev_cmd_regs, doorbell);
    if (ev_is_active(&devcmd_check) && bell != devcmd_bell) {
        rareva::devcmd_waker_stop(loop, devcmd_bell);    // the page has moved
    }
    ev_prepare_start(loop, &devcmd_prepare);
    ev_check_start(loop, &devcmd_check);
    devcmd_bell = bell;
    rareva::devcmd_waker_serve(loop, devcmd_bell);
}

void
Eth::DevcmdStop (void)
{
    if (loop == nullptr) {
        return;
    }
    ev_prepare_stop(loop, &devcmd_prepare);
    ev_check_stop(loop, &devcmd_check);
    rareva::devcmd_waker_stop(loop, devcmd_bell);
}

void
Eth::DevcmdPreparePoll (struct ev_loop *, ev_prepare *w, int)
{
    static_cast<Eth *>(w->data)->DevcmdPoll();
}

void
Eth::DevcmdCheckPoll (struct ev_loop *, ev_check *w, int)
{
    static_cast<Eth *>(w->data)->DevcmdPoll();
}

void
Eth::DevcmdPoll (void)
{
    if ((devcmd_load(devcmd->doorbell) & VORTA_DEV_DOORBELL_POSTED) == 0) {
        return;
    }
    devcmd_store(devcmd->doorbell, 0);
    DevcmdHandler();
}

void
Eth::DevcmdHandler (void)
{
    const struct timespec start = monotonic_now();
    const uint8_t opcode = devcmd->cmd.opcode;
    const bool logged = _PrintDevcmdLog(&devcmd->cmd);
    status_code_t status;

    if (!GetFwState()) {
        NIC_LOG_ERR("{}: FW_DOWN, dropping devcmd {}", Name(), opcode_to_str(opcode));
        status = VORTA_RC_ERROR;
    } else {
        if (logged) {
            rareva_api_trace("Devcmd");
        }
        if (devcmd_load(devcmd->done) != 0) {
            NIC_LOG_ERR("{}: Devcmd done is set before processing command, opcode {}", Name(),
                        opcode_to_str(opcode));
            status = VORTA_RC_ERROR;
        } else {
            status = CmdHandler(&devcmd->cmd, devcmd->data, &devcmd->comp, devcmd->data);
        }
    }
    devcmd_complete(*devcmd, status);

    const struct timespec took = elapsed(start, monotonic_now());
    if (logged || took.tv_sec >= DEVCMD_SLOW_S) {
        NIC_LOG_DEBUG("DevCmd Time taken: {}s.{}ns", took.tv_sec, took.tv_nsec);
        if (took.tv_sec >= DEVCMD_SLOW_S) {
            NIC_LOG_WARN("{}: Devmd {} took more than {} micro secs", Name(),
                         opcode_to_str(opcode), DEVCMD_SLOW_S * 1000000);
        }
        rareva_api_trace("Devcmd End");
    }
}

void
Eth::SetFwStatus (bool running, bool advance_generation)
{
    fw_status = vorta_fw_status_next(fw_status, running, advance_generation);
    NIC_LOG_INFO("{}: Setting fw_status to {:#x}", Name(), fw_status);
    devcmd_store(regs->fw_status, fw_status);
}

bool
Eth::GetFwState (void)
{
    return vorta_fw_status_running(fw_status);
}
