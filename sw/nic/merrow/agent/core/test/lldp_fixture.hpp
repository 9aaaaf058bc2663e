// What the LLDP tests share: the agent's logger in a scratch directory,
// the pipeline API's state with the card's MAC address and product name,
// the agent state with its readers' gate open, and lldpcli played by the
// LLDP client's fake (sw/nic/sdk/lib/lldp/client/test/fake_lldpcli.sh).
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "agent/core/agent_state.hpp"
#include "agent/core/lldp.hpp"
#include "api/qdx_state.hpp"
#include "sdk/test/support.hpp"
#include "utils/trace/trace.hpp"

class LldpTest : public ::testing::Test {
protected:
    static constexpr uint8_t SYS_MAC[] = {0x00, 0xae, 0xcd, 0x01, 0x02, 0x0f};

    void SetUp() override
    {
        logger_ =
            utils::trace_init("agent", 1, true, path("agent-err.log").c_str(),
                              path("agent.log").c_str(), 1 << 20, 2, sdk::types::TRACE_LEVEL_DEBUG);
        ASSERT_NE(logger_, nullptr);
        core::lldp_logger_set(logger_);
        std::copy(std::begin(SYS_MAC), std::end(SYS_MAC), qdx_state_.sys_mac_);
        qdx_state_.product_name_ = "DSC2-200 50G";
        api::g_qdx_state = &qdx_state_;
        agent_state_.lldp_gate_ = core::agent_state::LLDP_GATE_OPEN;
        core::g_state = &agent_state_;
        core::g_lldpcli_path = FAKE_LLDPCLI;
        setenv("FAKE_LLDPCLI_LOG", path("runs").c_str(), 1);
        setenv("FAKE_LLDPCLI_DIR", dir_.path().c_str(), 1);
        unsetenv("FAKE_LLDPCLI_EXIT");
    }
    void TearDown() override
    {
        core::g_lldpcli_path = core::LLDPCLI_DEFAULT_PATH;
        core::g_state = nullptr;
        api::g_qdx_state = nullptr;
        core::lldp_logger_set(nullptr);
        if (logger_) {
            utils::log::destroy(logger_);
            logger_ = nullptr;
        }
    }

    std::string path(const std::string &file) const { return dir_.path() + "/" + file; }
    static std::string contents(const std::string &file)
    {
        std::ifstream in(file);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    // The fake's answer to "show <what>".
    void answer(const std::string &what, const std::string &json) const
    {
        std::ofstream(path(what + ".json")) << json;
    }
    static void exit_with(int status)
    {
        setenv("FAKE_LLDPCLI_EXIT", std::to_string(status).c_str(), 1);
    }
    // The fake's runs so far, their arguments joined by blanks.
    std::vector<std::string> runs(void) const
    {
        std::vector<std::string> lines;
        std::ifstream in(path("runs"));
        for (std::string line; std::getline(in, line);) {
            lines.push_back(line);
        }
        return lines;
    }
    std::string logged(void) const
    {
        logger_->flush();
        return contents(path("agent.log"));
    }

    sdk::test::temp_dir dir_{"agent_lldp"};
    utils::log *logger_ = nullptr;
    api::qdx_state qdx_state_;
    core::agent_state agent_state_;
};
