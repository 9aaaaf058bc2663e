// For tests of the table-level API: a fresh chip with the bundled table
// map (HBM tables laid out one after the other in card memory, the actions with program
// counters given one), the pipeline's implementation state created with
// its table objects, and every line the API logs captured.
#pragma once

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "cardsim/card.hpp"
#include "chipprog/fresh_chip.hpp"
#include "vamir/p4tbl_desc.hpp"
#include "vamir/qdx_tbl.hpp"
#include "vamir/qdx_tbl_impl_state.hpp"

namespace qdx_tbl_test {

struct log_line_s {
    uint32_t mod_id;
    sdk::types::trace_level_e level;
    std::string text;
};

inline std::vector<log_line_s> g_log;

inline int
capture (uint32_t mod_id, sdk::types::trace_level_e level, const char *fmt, ...)
{
    char buf[1024];
    va_list args;
    va_start(args, fmt);
    vsnprintf(buf, sizeof(buf), fmt, args);
    va_end(args);
    g_log.push_back({mod_id, level, buf});
    return 0;
}

// The program counter of every action of the tables that carry one.
constexpr uint8_t ACTION_PC_BASE = 0x40;

// The state is made once for the tests of a program, which leave the
// tables as they found them.
class QdxTblTest : public ::testing::Test {
public:
    static void SetUpTestSuite()
    {
        ASSERT_EQ(chipprog::fresh_chip(CONF_DIR), "");
        uint64_t hbm_next = cardsim::HBM_BASE_ADDR;
        for (const p4tbl::table_s &t : p4tbl::tables) {
            p4pd_table_properties_t *p = nullptr;
            if (t.id == 0 || p4pd_table_properties_get(t.id, &p) != P4PD_SUCCESS) {
                continue;
            }
            if (t.memory == p4tbl::memory_e::HBM) {
                p->hbm_table_address = hbm_next;
                hbm_next += uint64_t(p->num_entries) * p->hbm.entry_width;
            }
            for (uint8_t a = 0; t.action_pc && a < t.num_actions; a++) {
                chipsim::action_pc_set(t.id, a, uint8_t(ACTION_PC_BASE + a));
            }
        }
        tables_ = new api::impl::qdx_tbl_impl_state();
        api::impl::qdx_tbl_impl_state_set(tables_);
    }
    static void TearDownTestSuite()
    {
        api::impl::qdx_tbl_impl_state_set(nullptr);
        delete tables_;
        tables_ = nullptr;
        chipsim::reset();
        p4pd_cleanup();
    }
    void SetUp() override
    {
        g_trace_cb = capture;
        g_log.clear();
    }
    void TearDown() override { g_trace_cb = nullptr; }

    // The texts logged since the last call; every line must come as the
    // pipeline code's error.
    static std::vector<std::string> logged(void)
    {
        std::vector<std::string> texts;
        for (const log_line_s &l : g_log) {
            EXPECT_EQ(l.mod_id, 11u);
            EXPECT_EQ(l.level, sdk::types::TRACE_LEVEL_ERR);
            texts.push_back(l.text);
        }
        g_log.clear();
        return texts;
    }

    static api::impl::qdx_tbl_impl_state *state(void) { return tables_; }

private:
    static inline api::impl::qdx_tbl_impl_state *tables_ = nullptr;
};

// A logged text, without the "[file:line] " it begins with.
inline std::string
message (const std::string &text)
{
    size_t end = text.find("] ");
    return text[0] == '[' && end != std::string::npos ? text.substr(end + 2) : "(" + text + ")";
}

inline std::vector<std::string>
messages (const std::vector<std::string> &texts)
{
    std::vector<std::string> out;
    for (const std::string &t : texts) {
        out.push_back(message(t));
    }
    return out;
}

}    // namespace qdx_tbl_test
