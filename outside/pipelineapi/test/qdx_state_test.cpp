// The API state: the board's memory partition from the pipeline's
// directory, and the card's MAC address that ends every object key.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "api/qdx_state.hpp"
#include "sdk/platform/utils/mpartition.hpp"
#include "sdk/test/support.hpp"
#include "sdk/test/trace_capture.hpp"

namespace {

// The partition is the process's: each start runs in its own.
TEST(QdxStateTest, StartsOnThePipelinesPartition)
{
    EXPECT_EQ(sdk::test::in_child([] {
                  sdk::test::trace_capture traces;
                  // The catalog comes from the configuration directory too.
                  setenv("CONFIG_PATH", CONF_DIR, 1);
                  api::qdx_state state;
                  EXPECT_EQ(state.init(CONF_DIR, "vamir", 2), sdk::SDK_RET_OK);
                  EXPECT_EQ(state.cfg_path(), CONF_DIR);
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

}    // namespace
