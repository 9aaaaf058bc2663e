// A host driver's side of one function's device-command mailbox: it writes
// the 64-byte command and the request data, clears done, sets bit 0 of the
// doorbell, waits for done and reads the completion and the answer data.
// The card may serve from another thread or process; the driver reaches
// the page through the card's mapping or over the bus through BAR 0
// (hostsim/page_access.hpp), with the same answers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "hostsim/devcmd_page.hpp"
#include "hostsim/page_access.hpp"
#include "hostsim/wait_policy.hpp"

namespace hostsim {

struct devcmd_answer {
    bool done;                  // false: done never came within the wait's limit,
                                // or the page stopped answering
    vorta_dev_cmd_comp comp;    // as the card left it (also when not done)
};

// Whether a post clears done first, as a driver must; keep posts the way a
// driver that forgot to would. done then tells nothing, so such a post marks
// the completion's status with a value no status has and the wait is for
// the card to replace it.
enum class done_on_post { clear, keep };
constexpr uint8_t STATUS_NOT_WRITTEN = 0xFF;

class devcmd_client {
public:
    devcmd_client(devcmd_page page, wait_policy wait);
    devcmd_client(bar_page page, wait_policy wait);

    // Posts and waits. Request data longer than the data area is refused
    // (nothing is posted, done false).
    devcmd_answer run(const vorta_dev_cmd &cmd, std::span<const uint8_t> req = {},
                      done_on_post done = done_on_post::clear);

    // The two halves of run, for a caller that does something in between.
    bool post(const vorta_dev_cmd &cmd, std::span<const uint8_t> req = {},
              done_on_post done = done_on_post::clear);
    devcmd_answer wait(void);

    // The answer data of the last command (at most the data area's size).
    void read_data(std::span<uint8_t> out) const;

    // The information block as the card keeps it.
    uint32_t signature(void) const;
    uint8_t fw_status(void) const;
    uint32_t fw_heartbeat(void) const;
    vorta_dev_info_regs info(void) const;

    // What the card left in the mailbox's own words.
    uint32_t doorbell(void) const;
    uint32_t done(void) const;

private:
    std::unique_ptr<page_access> page_;
    wait_policy wait_;
    done_on_post last_post_ = done_on_post::clear;
};

}    // namespace hostsim
