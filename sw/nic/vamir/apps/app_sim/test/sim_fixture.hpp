// What the set-up's tests share: a scratch configuration directory with the
// test configuration directory beside it, holding the bundled device files,
// and the pipeline code's lines kept.
#pragma once

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app_sim/program_kyv_rss.hpp"
#include "qdx/trace_cb.hpp"
#include "sdk/test/support.hpp"
#include "vamir_app/app_options.hpp"

namespace sim_test {

inline std::vector<std::string> &
lines (void)
{
    static std::vector<std::string> kept;
    return kept;
}

inline int
keep_line (uint32_t, sdk::types::trace_level_e, const char *fmt, ...)
{
    char buf[1024];
    va_list args;
    va_start(args, fmt);
    vsnprintf(buf, sizeof(buf), fmt, args);
    va_end(args);
    lines().push_back(buf);
    return 0;
}

// Whether a kept line ends with text (after its "[file:line] ").
inline bool
logged (const std::string &text)
{
    for (const auto &l : lines()) {
        if (l.size() >= text.size() && l.compare(l.size() - text.size(), text.size(), text) == 0) {
            return true;
        }
    }
    return false;
}

// Every kept line, for a failure message.
inline std::string
all_lines (void)
{
    std::string text;
    for (const auto &l : lines()) {
        text += l + "\n";
    }
    return text;
}

constexpr char DEVICE_FILE[] = "kyv_devices.json";

// The test modes of the command line, each off unless named.
struct modes_s {
    bool ucast = false, vlan_offload = false, mcast = false, kyv = false, kyv_hw = false;
};

class SimTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::filesystem::create_directories(conf_dir());
        std::filesystem::create_directories(cfg_dir());
        std::filesystem::copy(DEVICE_FILES, cfg_dir(), std::filesystem::copy_options::recursive);
        setenv("CONFIG_PATH", conf_dir().c_str(), 1);
        lines().clear();
        g_trace_cb = keep_line;
        vamir_app::g_sim_setup_wait_ms = 0;
        set_modes({});
    }
    void TearDown() override
    {
        g_trace_cb = nullptr;
        unsetenv("CONFIG_PATH");
        set_modes({});
    }

    std::string conf_dir(void) const { return dir_.path() + "/conf"; }
    std::string cfg_dir(void) const
    {
        return dir_.path() + "/vamir/test/basic/unittest/test_cfg";
    }
    void write_device_file(const std::string &name, const std::string &json) const
    {
        std::ofstream(cfg_dir() + "/" + name) << json;
    }

    static void set_modes(const modes_s &m)
    {
        vamir_app::g_qemu_mode = false;
        vamir_app::g_cnic_ucast_mode = m.ucast;
        vamir_app::g_cnic_vlan_offload = m.vlan_offload;
        vamir_app::g_cnic_mcast_mode = m.mcast;
        vamir_app::g_cnic_kyv_mode = m.kyv;
        vamir_app::g_kyv_hw_mode = m.kyv_hw;
    }

    sdk::test::temp_dir dir_{"app_sim"};
};

}    // namespace sim_test
