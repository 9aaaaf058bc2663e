/*
 * Carries one command at a time through a device-command page, using the same page_access calls
 * whether the page is mapped or reached over the bus. post fills the mailbox and rings, wait polls
 * for the card's answer and copies the completion, and read_data fetches the answer data
 * afterwards. last_post_ passes the choice of completion signal from post to wait, so a wait
 * always belongs to the latest post.
 */
#include "hostsim/devcmd_client.hpp"

#include <algorithm>
#include <cstddef>

namespace hostsim {

namespace {

// Offsets into the page of what the mailbox's two sides touch.
constexpr size_t CMD_REGS = offsetof(vorta_dev_regs, devcmd);
constexpr size_t DOORBELL = CMD_REGS + offsetof(vorta_dev_cmd_regs, doorbell);
constexpr size_t DONE = CMD_REGS + offsetof(vorta_dev_cmd_regs, done);
constexpr size_t CMD = CMD_REGS + offsetof(vorta_dev_cmd_regs, cmd);
constexpr size_t COMP = CMD_REGS + offsetof(vorta_dev_cmd_regs, comp);
constexpr size_t COMP_STATUS = COMP + offsetof(vorta_dev_cmd_comp, status);
constexpr size_t DATA = CMD_REGS + offsetof(vorta_dev_cmd_regs, data);
constexpr size_t DATA_SIZE = sizeof(vorta_dev_cmd_regs::data);
constexpr size_t FW_STATUS = offsetof(vorta_dev_info_regs, fw_status);
constexpr size_t FW_HEARTBEAT = offsetof(vorta_dev_info_regs, fw_heartbeat);

}    // namespace

devcmd_client::devcmd_client(devcmd_page page, wait_policy wait)
    : page_(access_of(page)), wait_(std::move(wait))
{
}

devcmd_client::devcmd_client(bar_page page, wait_policy wait)
    : page_(access_of(page)), wait_(std::move(wait))
{
}

bool
devcmd_client::post (const vorta_dev_cmd &cmd, std::span<const uint8_t> req, done_on_post done)
{
    // Checked before the first write, so a refused request leaves the page and last_post_ as they
    // were.
    if (req.size() > DATA_SIZE) {
        return false;
    }
    page_->write(CMD, &cmd, sizeof(cmd));
    if (!req.empty()) {
        page_->write(DATA, req.data(), req.size());
    }
    last_post_ = done;
    // Either signal must be reset before the doorbell. A done left set by the previous command
    // would end the next wait at once.
    if (done == done_on_post::clear) {
        page_->store32(DONE, 0);
    } else {
        page_->store8(COMP_STATUS, STATUS_NOT_WRITTEN);
    }
    // Command and data become visible to the card before the doorbell.
    page_->fence();
    page_->ring(DOORBELL, VORTA_DEV_DOORBELL_POSTED);
    return true;
}

devcmd_answer
devcmd_client::wait (void)
{
    devcmd_answer answer{};
    const bool keep = last_post_ == done_on_post::keep;
    // A failed page also ends the polling, as there is no point in waiting out the limit.
    const bool ready = wait_until(wait_, [this, keep] {
        if (page_->failed()) {
            return true;
        }
        // Without a cleared done, the command counts as answered once the doorbell is back at 0
        // and the marker in the status has been replaced.
        return keep ? page_->load32(DOORBELL) == 0 && page_->load8(COMP_STATUS) != STATUS_NOT_WRITTEN
                    : page_->load32(DONE) != 0;
    });
    // ready is also true when the page failed, so failure has to be ruled out separately.
    answer.done = ready && !page_->failed();
    // done was read with acquire: the completion the card wrote before it
    // is visible now.
    page_->read(COMP, &answer.comp, sizeof(answer.comp));
    return answer;
}

devcmd_answer
devcmd_client::run (const vorta_dev_cmd &cmd, std::span<const uint8_t> req, done_on_post done)
{
    if (!post(cmd, req, done)) {
        // The empty answer has a zeroed completion, so callers must look at done before the
        // status.
        return {};
    }
    return wait();
}

void
devcmd_client::read_data (std::span<uint8_t> out) const
{
    // Bytes of out beyond the data area are left untouched.
    page_->read(DATA, out.data(), std::min(out.size(), DATA_SIZE));
}

uint32_t
devcmd_client::signature (void) const
{
    return page_->load32(offsetof(vorta_dev_info_regs, signature));
}

uint8_t
devcmd_client::fw_status (void) const
{
    return page_->load8(FW_STATUS);
}

uint32_t
devcmd_client::fw_heartbeat (void) const
{
    return page_->load32(FW_HEARTBEAT);
}

vorta_dev_info_regs
devcmd_client::info (void) const
{
    vorta_dev_info_regs copy;
    page_->read(0, &copy, sizeof(copy));
    // These two fields are loaded again on their own and replace what the block copy picked up.
    copy.fw_status = fw_status();
    copy.fw_heartbeat = fw_heartbeat();
    return copy;
}

uint32_t
devcmd_client::doorbell (void) const
{
    return page_->load32(DOORBELL);
}

uint32_t
devcmd_client::done (void) const
{
    return page_->load32(DONE);
}

}    // namespace hostsim
