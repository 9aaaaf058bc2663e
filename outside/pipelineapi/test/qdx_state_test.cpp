// The API state: the board's memory partition from the pipeline's
// directory, and the card's MAC address that ends every object key.
#include <gtest/gtest.h>

#include <sys/ipc.h>
#include <sys/shm.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "api/qdx_state.hpp"
#include "sdk/card_root.hpp"
#include "sdk/lib/metrics/metrics.hpp"
#include "sdk/lib/metrics/shm.hpp"
#include "sdk/platform/utils/mpartition.hpp"
#include "sdk/test/sim_conf.hpp"
#include "sdk/test/support.hpp"
#include "sdk/test/trace_capture.hpp"

namespace {

// The partition is the process's: each start runs in its own.
TEST(QdxStateTest, StartsOnThePipelinesPartition)
{
    sdk::test::temp_dir conf("qdx-conf");
    sdk::test::copy_conf_for_simulation(CONF_DIR, conf.path());
    EXPECT_EQ(sdk::test::in_child([&] {
                  sdk::test::trace_capture traces;
                  // The catalog comes from the configuration directory too.
                  setenv("CONFIG_PATH", conf.path().c_str(), 1);
                  api::qdx_state state;
                  EXPECT_EQ(state.init(conf.path(), "vamir", 2), sdk::SDK_RET_OK);
                  EXPECT_EQ(state.cfg_path(), conf.path());
                  EXPECT_EQ(state.pipeline(), "vamir");
                  EXPECT_EQ(state.mode(), 2u);
                  EXPECT_NE(state.mempartition(), nullptr);
                  EXPECT_EQ(state.mempartition(),
                            sdk::platform::utils::mpartition::get_instance());
                  // A simulated board: the simulation's catalog, and without FRU
                  // the fixed MAC.
                  EXPECT_NE(state.catalog(), nullptr);
                  const uint8_t no_fru_mac[] = {0x02, 0x22, 0x22, 0x11, 0x11, 0x11};
                  EXPECT_EQ(memcmp(state.sys_mac(), no_fru_mac, sizeof(no_fru_mac)), 0);
                  fflush(stdout);
                  return ::testing::Test::HasFailure() ? 1 : 0;
              }),
              0);
}

TEST(QdxStateTest, NoPartitionNoStart)
{
    sdk::test::temp_dir empty("qdx-conf");
    EXPECT_EQ(sdk::test::in_child([&] {
                  sdk::test::trace_capture traces;
                  api::qdx_state state;
                  return state.init(empty.path(), "vamir", 2) == sdk::SDK_RET_ERR &&
                                 traces.logged("memory partition " + empty.path())
                             ? 0
                             : 1;
              }),
              0);
}

// The LIF statistics table exists only where metrics are configured; a
// reader process then finds it by name. The segment lives under a card
// root of the test's own and goes at its end.
TEST(QdxStateTest, LifStatisticsTableOnlyWithMetricsConfigured)
{
    sdk::test::temp_dir root("qdx-metrics");
    sdk::test::temp_dir conf("qdx-conf");
    sdk::test::copy_conf_for_simulation(CONF_DIR, conf.path());
    std::filesystem::create_directories(root.path() + sdk::metrics::SHM_RUN_DIR);
    setenv(sdk::CARD_ROOT_ENV, root.path().c_str(), 1);
    for (bool configured : {false, true}) {
        SCOPED_TRACE(configured ? "configured" : "not configured");
        EXPECT_EQ(sdk::test::in_child([&] {
                      sdk::test::trace_capture traces;
                      setenv("CONFIG_PATH", conf.path().c_str(), 1);
                      if (configured) {
                          setenv(sdk::metrics::METRICS_CONFIG_PATH_ENV, conf.path().c_str(), 1);
                      }
                      api::qdx_state state;
                      EXPECT_EQ(state.init(conf.path(), "vamir", 2), sdk::SDK_RET_OK);
                      if (!configured) {
                          EXPECT_EQ(state.lif_metrics(), nullptr);
                          EXPECT_TRUE(traces.logged("LIF statistics are not published"));
                      } else {
                          EXPECT_NE(state.lif_metrics(), nullptr);
                          EXPECT_EQ(sdk::test::in_child([] {
                                        return sdk::metrics::metrics_open("Lif") ? 0 : 1;
                                    }),
                                    0);
                      }
                      return ::testing::Test::HasFailure() ? 1 : 0;
                  }),
                  0);
    }
    const std::string key_file = sdk::metrics::Shm::KeyFile(sdk::metrics::METRICS_SHM_NAME);
    int id = shmget(ftok(key_file.c_str(), 1), 0, 0);
    EXPECT_GE(id, 0);
    shmctl(id, IPC_RMID, nullptr);
    unsetenv(sdk::CARD_ROOT_ENV);
}

}    // namespace
