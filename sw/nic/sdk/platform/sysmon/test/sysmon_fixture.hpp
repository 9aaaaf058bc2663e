// What the monitor's tests share: a log kept from every thread, the card
// root's directories, a board catalog, and the board and chip set back.
#pragma once

#include <gtest/gtest.h>

#include <cstdarg>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "callrecord/callrecord.hpp"
#include "chipmonitor/chip_readings.hpp"
#include "sdk/card_root.hpp"
#include "sdk/lib/pal/board_state.hpp"
#include "sdk/lib/pal/monitor_board_sim.hpp"
#include "sdk/lib/pal/pal.hpp"
#include "sdk/lib/pal/pal_monitor.hpp"
#include "sdk/platform/sysmon/sysmon.hpp"
#include "sdk/trace.hpp"

namespace sysmon_test {

// The arguments that came with one trace call, with the text already formatted.
struct log_line_s {
    uint32_t mod;
    uint32_t level;
    std::string text;
};

// The trace hook's lines, from whichever thread logs them.
class log_capture {
public:
    // The object is registered before the hook is set, so a line that arrives at once has
    // somewhere to go; the destructor takes both away in reverse. One capture receives lines at a
    // time, the one created last.
    log_capture() { active() = this; sdk::lib::logger::trace_cb_ = keep; }
    ~log_capture() { sdk::lib::logger::trace_cb_ = nullptr; active() = nullptr; }

    // Returns a copy made under the lock, so count() and find() can walk the lines while other
    // threads go on logging.
    std::vector<log_line_s> lines() const
    {
        std::lock_guard<std::mutex> l(lock_);
        return lines_;
    }
    void clear()
    {
        std::lock_guard<std::mutex> l(lock_);
        lines_.clear();
    }
    // How many lines contain text.
    size_t count(const std::string &text) const
    {
        size_t n = 0;
        for (const log_line_s &l : lines()) {
            n += l.text.find(text) != std::string::npos;
        }
        return n;
    }
    // The first line that contains text, or one with mod 0.
    log_line_s find(const std::string &text) const
    {
        for (const log_line_s &l : lines()) {
            if (l.text.find(text) != std::string::npos) {
                return l;
            }
        }
        return {0, 0, ""};
    }

private:
    // The hook is a plain function without an object, so it reaches the current capture through
    // this pointer.
    static log_capture *&active()
    {
        static log_capture *a;
        return a;
    }
    // Formats into a local buffer before taking the lock. Text beyond 1023 characters is cut off.
    static int keep(uint32_t mod, sdk::types::trace_level_e level, const char *fmt, ...)
    {
        char buf[1024];
        va_list ap;
        va_start(ap, fmt);
        vsnprintf(buf, sizeof(buf), fmt, ap);
        va_end(ap);
        if (log_capture *c = active()) {
            std::lock_guard<std::mutex> l(c->lock_);
            c->lines_.push_back({mod, level, buf});
        }
        return 0;
    }

    // Mutable so that the const lines() can lock it.
    mutable std::mutex lock_;
    std::vector<log_line_s> lines_;
};

inline std::string
card (const std::string &path)
{
    return sdk::card_path(path);
}

inline void
write_file (const std::string &card_file, const std::string &text)
{
    // Parent directories are made as needed, and an existing file is replaced. The stream closes
    // at the end of its statement, so the text is in place when the function returns.
    std::filesystem::create_directories(std::filesystem::path(card(card_file)).parent_path());
    std::ofstream(card(card_file)) << text;
}

inline bool
exists (const std::string &card_file)
{
    return std::filesystem::exists(card(card_file));
}

inline int
cpld (uint32_t reg)
{
    return sdk::lib::cpld_reg_rd(reg);
}

// The names of the logged calls, in order.
inline std::vector<std::string>
call_names (void)
{
    std::vector<std::string> names;
    for (const callrecord::call_s &c : callrecord::calls()) {
        names.push_back(c.name);
    }
    return names;
}

class Monitor : public ::testing::Test {
protected:
    // Brings files, simulated board and configuration to one known state. What the checks keep in
    // their own static variables is not touched, so tests have to bring that about themselves.
    void SetUp() override
    {
        namespace fs = std::filesystem;
        for (const char *dir : {"/obfl", "/nic", "/tmp", "/sys", "/proc", "/var", "/opt",
                                "/sysconfig", "/tlvr", "/dev", "/data"}) {
            fs::remove_all(card(dir));
        }
        // Only /obfl is made again, because some checks write there; the other directories appear
        // when a test writes a file into them.
        fs::create_directories(card("/obfl"));
        callrecord::reset();
        palsim::monitor_board_clear();
        chipmonitor::readings_reset();
        for (uint32_t r = 0; r < 0x50; r++) {
            sdk::lib::cpld_reg_wr(r, 0);
        }
        die_temp(50);
        palsim::sensor_reg_set(0x00, 40);    // board
        catalog_ = std::make_unique<sdk::lib::catalog>();
        // Drops the callbacks and intervals of an earlier set-up, which matters when a test calls
        // SetUp() more than once.
        cfg_ = {};
        cfg_.catalog = catalog_.get();
        cfg_.monitor_interval_secs = 1;
        cfg_.heartbeat_interval_secs = 1;
        // Lets tests call the checks directly, without sysmon_init(). It is a copy: later changes
        // to cfg_ reach the monitor only when it is passed to sysmon_init().
        g_sysmon_cfg = cfg_;
    }
    void TearDown() override { callrecord::reset(); }

    // Also sets register 0x10 to 0, so that no earlier value there carries over into the new
    // reading.
    static void die_temp(uint8_t degrees)
    {
        palsim::sensor_reg_set(0x01, degrees);
        palsim::sensor_reg_set(0x10, 0);
    }

    // A member, so the hook is in place before SetUp() runs, and lines logged during set-up are
    // kept too.
    log_capture log_;
    std::unique_ptr<sdk::lib::catalog> catalog_;
    sysmon_cfg_s cfg_{};
};

}    // namespace sysmon_test
