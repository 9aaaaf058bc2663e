// A card's side of one device-command page on a thread of its own, for
// tests and benchmarks of the simulator: it keeps the mailbox's order
// (doorbell cleared, done checked, completion with status last, fence,
// done) and serves a command by a function the caller gives.
#pragma once

#include <atomic>
#include <functional>
#include <thread>

#include "rareva/devcmd_sync.hpp"
#include "rareva/vorta_if.hpp"

namespace hostsim::test {

using serve_fn = std::function<uint8_t(const vorta_dev_cmd &cmd, uint8_t *data,
                                       vorta_dev_cmd_comp &comp)>;

class fake_card {
public:
    fake_card(vorta_dev_regs *page, serve_fn serve)
        : page_(page), serve_(std::move(serve)), thread_([this] { run(); })
    {
    }
    ~fake_card()
    {
        stop_ = true;
        thread_.join();
    }
    fake_card(const fake_card &) = delete;
    fake_card &operator=(const fake_card &) = delete;

    int served(void) const { return served_; }

private:
    void run(void)
    {
        vorta_dev_cmd_regs &regs = page_->devcmd;
        while (!stop_) {
            if (!(devcmd_load(regs.doorbell) & VORTA_DEV_DOORBELL_POSTED)) {
                std::this_thread::yield();
                continue;
            }
            devcmd_store(regs.doorbell, 0);
            uint8_t status = VORTA_RC_ERROR;
            if (devcmd_load(regs.done) == 0) {
                status = serve_(regs.cmd, regs.data, regs.comp);
                served_++;
            }
            devcmd_complete(regs, status);
        }
    }

    vorta_dev_regs *page_;
    serve_fn serve_;
    std::atomic<bool> stop_{false};
    std::atomic<int> served_{0};
    std::thread thread_;
};

}    // namespace hostsim::test
