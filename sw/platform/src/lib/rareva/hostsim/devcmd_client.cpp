#include "hostsim/devcmd_client.hpp"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "rareva/devcmd_sync.hpp"

namespace hostsim {

devcmd_client::devcmd_client(devcmd_page page, wait_policy wait)
    : page_(page), wait_(std::move(wait))
{
}

bool
devcmd_client::post (const vorta_dev_cmd &cmd, std::span<const uint8_t> req, done_on_post done)
{
    vorta_dev_cmd_regs &regs = page_.regs->devcmd;
    if (req.size() > sizeof(regs.data)) {
        return false;
    }
    memcpy(&regs.cmd, &cmd, sizeof(cmd));
    if (!req.empty()) {
        memcpy(regs.data, req.data(), req.size());
    }
    last_post_ = done;
    if (done == done_on_post::clear) {
        devcmd_post(regs);
    } else {
        devcmd_store(regs.comp.status, STATUS_NOT_WRITTEN);
        std::atomic_thread_fence(std::memory_order_seq_cst);
        devcmd_store(regs.doorbell, VORTA_DEV_DOORBELL_POSTED);
    }
    return true;
}

devcmd_answer
devcmd_client::wait (void)
{
    vorta_dev_cmd_regs &regs = page_.regs->devcmd;
    devcmd_answer answer{};
    const bool keep = last_post_ == done_on_post::keep;
    answer.done = wait_until(wait_, [&regs, keep] {
        return keep ? devcmd_load(regs.doorbell) == 0 &&
                          devcmd_load(regs.comp.status) != STATUS_NOT_WRITTEN
                    : devcmd_load(regs.done) != 0;
    });
    // done was read with acquire: the completion the card wrote before it
    // is visible now.
    memcpy(&answer.comp, &regs.comp, sizeof(answer.comp));
    return answer;
}

devcmd_answer
devcmd_client::run (const vorta_dev_cmd &cmd, std::span<const uint8_t> req, done_on_post done)
{
    if (!post(cmd, req, done)) {
        return {};
    }
    return wait();
}

void
devcmd_client::read_data (std::span<uint8_t> out) const
{
    const vorta_dev_cmd_regs &regs = page_.regs->devcmd;
    memcpy(out.data(), regs.data, std::min(out.size(), sizeof(regs.data)));
}

uint32_t
devcmd_client::signature (void) const
{
    return devcmd_load(page_.regs->info.signature);
}

uint8_t
devcmd_client::fw_status (void) const
{
    return devcmd_load(page_.regs->info.fw_status);
}

uint32_t
devcmd_client::fw_heartbeat (void) const
{
    return devcmd_load(page_.regs->info.fw_heartbeat);
}

vorta_dev_info_regs
devcmd_client::info (void) const
{
    vorta_dev_info_regs copy;
    memcpy(&copy, &page_.regs->info, sizeof(copy));
    copy.fw_status = fw_status();
    copy.fw_heartbeat = fw_heartbeat();
    return copy;
}

uint32_t
devcmd_client::doorbell (void) const
{
    return devcmd_load(page_.regs->devcmd.doorbell);
}

uint32_t
devcmd_client::done (void) const
{
    return devcmd_load(page_.regs->devcmd.done);
}

}    // namespace hostsim
