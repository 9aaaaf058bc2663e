// Every JSON reader of the SDK refuses a file nested too deep or too large
// through the shared reader, and fails in its usual way: an error it
// raises or a failure it returns, never a crash.
#include <gtest/gtest.h>

#include <boost/property_tree/ptree.hpp>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "sdk/json_read.hpp"
#include "sdk/lib/catalog/catalog.hpp"
#include "sdk/lib/config/config.hpp"
#include "sdk/lib/p4/p4_api.hpp"
#include "sdk/lib/p4/p4plus_api.hpp"
#include "sdk/lib/pal/board_state.hpp"
#include "sdk/lib/runenv/runenv.hpp"
#include "sdk/platform/fru/fru.hpp"
#include "sdk/platform/utils/mpartition.hpp"
#include "sdk/platform/utils/program_info.hpp"
#include "sdk/platform/utils/qstate_mgr.hpp"
#include "sdk/test/support.hpp"
#include "sdk/test/trace_capture.hpp"
#include "utils/device/device.hpp"

namespace {

using namespace sdk::platform::utils;
using sdk::lib::catalog;
using sdk::lib::config;
using sdk::lib::runenv;

constexpr const char REFUSAL[] = "than the limit of";

// True when read raises the reader's error for the limit.
bool
raises_refusal (const std::function<void()> &read)
{
    try {
        read();
    } catch (const boost::property_tree::ptree_error &e) {
        return std::string(e.what()).find(REFUSAL) != std::string::npos;
    }
    return false;
}

// True when failed is true and the reader logged the limit.
bool
logs_refusal (bool failed, const sdk::test::trace_capture &trace)
{
    return failed && trace.logged(REFUSAL);
}

p4pd_cfg_t
table_map_cfg (const std::string &dir, const char *file)
{
    return {file, "vamir", "rxdma", "txdma", dir.c_str()};
}

struct reader_s {
    const char *name;
    // Where in the configuration directory the reader looks.
    const char *file;
    // Reads dir/file; true when the reader failed in its usual way because
    // of the limit.
    std::function<bool(const std::string &dir, const std::string &path)> fails;
};

const reader_s READERS[] = {
    {"memory partition", "hbm_mem.json",
     [](const std::string &, const std::string &path) {
         return raises_refusal([&] { mpartition::factory(path.c_str()); });
     }},
    {"program info", "mpu_prog_info.json",
     [](const std::string &, const std::string &path) {
         return raises_refusal([&] { program_info::factory(path.c_str(), nullptr); });
     }},
    {"queue-state map", "qstate_info.json",
     [](const std::string &, const std::string &path) {
         return raises_refusal([&] { qstate_mgr::factory(path.c_str()); });
     }},
    {"configuration store", "system-config.json",
     [](const std::string &, const std::string &path) {
         sdk::test::trace_capture trace;
         sdk::sdk_ret_t ret = sdk::SDK_RET_OK;
         bool failed = config::get<int>(path, "a", 7, &ret) == 7 && ret == sdk::SDK_RET_ERR &&
                       config::set_child(path, "a", config::ptree("1")) == sdk::SDK_RET_ERR;
         return logs_refusal(failed, trace);
     }},
    {"board catalog", "halde/catalog.json",
     [](const std::string &, const std::string &) {
         sdk::test::trace_capture trace;
         return logs_refusal(catalog::factory("halde/catalog.json", "") == nullptr, trace);
     }},
    // The run environment finds the simulated board's catalog itself.
    {"run environment", "halde/catalog.json",
     [](const std::string &, const std::string &) {
         sdk::test::trace_capture trace;
         auto answer = runenv::is_feature_capable(sdk::lib::FEATURE_OOB_MGMT);
         return logs_refusal(answer == sdk::lib::FEATURE_QUERY_FAILED, trace);
     }},
    {"device profile", "device.conf",
     [](const std::string &, const std::string &path) {
         sdk::test::trace_capture trace;
         return logs_refusal(hal::utils::device::factory(path) == nullptr, trace);
     }},
    // With no EEPROM to fall back on, a refused cache leaves no value.
    {"FRU cache", "fru.json",
     [](const std::string &, const std::string &) {
         sdk::test::trace_capture trace;
         std::string value = "kept";
         bool failed = sdk::platform::readfrukey("part-number", value) == -1 && value == "kept";
         return logs_refusal(failed, trace);
     }},
    {"P4 table map", "p4_table_map.json",
     [](const std::string &dir, const std::string &) {
         p4pd_cfg_t cfg = table_map_cfg(dir, "p4_table_map.json");
         return raises_refusal([&] { p4pd_init(&cfg); });
     }},
    {"DMA table map", "rxdma_table_map.json",
     [](const std::string &dir, const std::string &) {
         p4pd_cfg_t cfg = table_map_cfg(dir, "rxdma_table_map.json");
         return raises_refusal([&] { p4pluspd_rxdma_init(&cfg); });
     }},
};

class JsonReadersTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::filesystem::create_directory(dir() + "/halde");
        setenv("CONFIG_PATH", dir().c_str(), 1);
        setenv("TMP_DIR", dir().c_str(), 1);
        sdk::lib::board_state_s *board = sdk::lib::pal_board_state();
        ASSERT_NE(board, nullptr);
        board->env = sdk::lib::PAL_ENV_SIM;
        board->fru_size = 0;
    }
    const std::string &dir(void) const { return dir_.path(); }

    // Runs every reader, each in a process of its own (the FRU values and
    // the partition are loaded once per process), on text.
    void expect_every_reader_refuses(const std::string &text)
    {
        for (const reader_s &r : READERS) {
            std::string path = dir() + "/" + r.file;
            std::ofstream(path) << text;
            // A crash is -1, or 1 where the sanitizers report it.
            EXPECT_EQ(sdk::test::in_child([&] { return r.fails(dir(), path) ? 0 : 1; }), 0)
                << r.name;
            std::filesystem::remove(path);
        }
    }

    sdk::test::temp_dir dir_{"json_readers_test"};
};

TEST_F(JsonReadersTest, EveryReaderRefusesDeepNesting)
{
    expect_every_reader_refuses(std::string(100000, '['));
}

TEST_F(JsonReadersTest, EveryReaderRefusesATooLargeFile)
{
    // Valid JSON, with a value for the FRU: only the size limit can refuse
    // it.
    expect_every_reader_refuses(R"({"part-number": "68-0099", "pad": ")" +
                                std::string(sdk::JSON_MAX_BYTES, 'x') + "\"}");
}

}    // namespace
