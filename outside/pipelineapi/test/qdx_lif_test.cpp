// The read-back of every LIF of the API core's LIF store.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "api/device_manager.hpp"
#include "api/qdx_lif.hpp"
#include "api/qdx_state.hpp"
#include "qdx/service_entries.hpp"
#include "sdk/test/trace_capture.hpp"

namespace {

qdx_lif_spec_s
lif (uint16_t id, const char *name)
{
    qdx_lif_spec_s spec = {};
    spec.id = id;
    strncpy(spec.name, name, sizeof(spec.name) - 1);
    return spec;
}

void
keep (const qdx_lif_info_s *info, void *ctxt)
{
    static_cast<std::vector<std::string> *>(ctxt)->push_back(std::to_string(info->spec.id) + " " +
                                                             info->spec.name);
}

TEST(QdxLifReadTest, EveryLifOnceInIdOrder)
{
    std::vector<std::string> seen;
    EXPECT_EQ(qdx_lif_read_all(keep, &seen), sdk::SDK_RET_ERR);
    EXPECT_TRUE(seen.empty());

    api::qdx_state state;
    api::g_qdx_state = &state;
    EXPECT_EQ(qdx_lif_read_all(keep, &seen), sdk::SDK_RET_OK);
    EXPECT_TRUE(seen.empty());
    state.lif_db()->add(lif(71, "host1"));
    state.lif_db()->add(lif(70, "host0"));
    state.lif_db()->add(lif(71, "host1b"));
    EXPECT_EQ(qdx_lif_read_all(keep, &seen), sdk::SDK_RET_OK);
    EXPECT_EQ(seen, (std::vector<std::string>{"70 host0", "71 host1b"}));
    api::g_qdx_state = nullptr;
}

// With the device manager's thread in the process, a read first waits for
// the manager's signal: unsignalled, it gives up at its limit with an error
// and reads the store as it is; a signal while it waits ends the wait.
TEST(QdxLifReadTest, WaitsForTheDeviceManagersSignal)
{
    api::qdx_state state;
    api::g_qdx_state = &state;
    state.lif_db()->add(lif(70, "host0"));
    core::service_entries_register({.rareva = {.init = [](void *) {}}});
    sdk::test::trace_capture trace;
    const char *gave_up = "device manager not initialised after";

    std::vector<std::string> seen;
    api::g_lif_read_init_wait_ms = 50;
    EXPECT_EQ(qdx_lif_read_all(keep, &seen), sdk::SDK_RET_OK);
    EXPECT_EQ(seen, (std::vector<std::string>{"70 host0"}));
    EXPECT_TRUE(trace.logged(std::string(gave_up) + " 50 ms"));

    trace.clear();
    seen.clear();
    api::g_lif_read_init_wait_ms = 60000;
    std::thread manager([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        api::device_manager_init_signal();
    });
    EXPECT_EQ(qdx_lif_read_all(keep, &seen), sdk::SDK_RET_OK);
    manager.join();
    EXPECT_EQ(seen, (std::vector<std::string>{"70 host0"}));
    EXPECT_FALSE(trace.logged(gave_up));

    api::g_lif_read_init_wait_ms = 10000;
    core::service_entries_register({});
    api::g_qdx_state = nullptr;
}

}    // namespace
