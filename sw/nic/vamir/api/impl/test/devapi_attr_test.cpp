// The LIF attributes that the device API keeps with the API core's host
// interfaces, and the metrics rows that LIF creation attaches.
#include <gtest/gtest.h>

#include <sys/ipc.h>
#include <sys/shm.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <vector>
#include <string>

#include "api/host_if.hpp"
#include "api/if_api.hpp"
#include "api/qdx_state.hpp"
#include "callrecord/callrecord.hpp"
#include "devapi_fixture.hpp"
#include "if_fixture.hpp"
#include "sdk/card_root.hpp"
#include "sdk/lib/metrics/metrics.hpp"
#include "sdk/lib/metrics/shm.hpp"
#include "sdk/lib/pal/pal.hpp"
#include "sdk/platform/utils/mpartition.hpp"
#include "sdk/test/support.hpp"

namespace {

using if_test::HOST_IF_BASE;
using pipeline_test::PipelineTest;

// Finds the API core's host interface of a LIF. The interface index is HOST_IF_BASE with the LIF
// id in its low bits, and the result is null when the LIF has no host interface. The store takes
// the key by address, which is why the index is a local variable.
api::if_entry *
host_if_of (uint16_t lif_id)
{
    const uint32_t ifindex = HOST_IF_BASE | lif_id;
    return api::g_qdx_state->if_db()->find(&ifindex);
}

TEST_F(PipelineTest, DevapiLifAttributesFollowTheirHostInterface)
{
    in_own_process([] {
        sdk::platform::devapi *api = devapi_test::handle();
        ASSERT_NE(api, nullptr);
        sdk::platform::lif_info_s info = devapi_test::info_of({.id = 4, .type = 1, .name = "eth4"});
        ASSERT_TRUE(devapi_test::created_lif(api, &info));
        api::impl::vamir_lif_impl *lif = devapi_test::lif_of(4);
        ASSERT_NE(lif, nullptr);

        // The id is cut to its low 16 bits, so 0x10004 renames LIF 4. The name has to reach both
        // the LIF and its host interface.
        ASSERT_EQ(api->lif_upd_name(0x10004, "renamed"), sdk::SDK_RET_OK);
        EXPECT_STREQ(lif->name(), "renamed");
        EXPECT_STREQ(host_if_of(4)->name(), "renamed");
        // With the API core refusing the change, the error comes back and the LIF keeps "renamed".
        // The LIF must not take a name that its host interface does not have.
        callrecord::fail_next("qdx_host_if_update_name", sdk::SDK_RET_ERR);
        EXPECT_EQ(api->lif_upd_name(4, "refused"), sdk::SDK_RET_ERR);
        EXPECT_STREQ(lif->name(), "renamed");

        uint8_t mac[6] = {0x00, 0xae, 0xcd, 0x0a, 0x0b, 0x0c};
        ASSERT_EQ(api->lif_upd_station_mac(4, mac), sdk::SDK_RET_OK);
        EXPECT_EQ(memcmp(lif->mac(), mac, sizeof(mac)), 0);
        EXPECT_EQ(memcmp(host_if_of(4)->mac(), mac, sizeof(mac)), 0);
        uint8_t other[6] = {0x00, 0xae, 0xcd, 0x0d, 0x0e, 0x0f};
        // The same rule holds for the MAC address: after a refused update the LIF still has the
        // earlier one.
        callrecord::fail_next("qdx_host_if_update_mac", sdk::SDK_RET_ERR);
        EXPECT_EQ(api->lif_upd_station_mac(4, other), sdk::SDK_RET_ERR);
        EXPECT_EQ(memcmp(lif->mac(), mac, sizeof(mac)), 0);

        // The administrative state is stored on the LIF. The provider status below is a separate
        // value, read from the host interface.
        EXPECT_EQ(api->eth_dev_admin_status_update(4, sdk::types::LIF_STATE_UP), sdk::SDK_RET_OK);
        EXPECT_EQ(lif->admin_state(), sdk::types::LIF_STATE_UP);

        // The host interface starts up; the API core's failure reads as down.
        EXPECT_EQ(api->eth_dev_provider_admin_status(4), sdk::types::LIF_STATE_UP);
        callrecord::fail_next("qdx_host_if_admin_state", sdk::SDK_RET_ERR);
        EXPECT_EQ(api->eth_dev_provider_admin_status(4), sdk::types::LIF_STATE_DOWN);
        EXPECT_TRUE(if_test::logged("Get host interface admin status failed"));

        // A failed host interface is returned; the LIF stays in the store.
        info = devapi_test::info_of({.id = 8, .type = 1});
        // The failure hits the second half of creation, after the LIF itself has been made.
        callrecord::fail_next("qdx_host_if_create", sdk::SDK_RET_NO_RESOURCE);
        EXPECT_EQ(api->lif_create(&info), sdk::SDK_RET_NO_RESOURCE);
        EXPECT_NE(devapi_test::lif_of(8), nullptr);
        EXPECT_EQ(host_if_of(8), nullptr);
    });
}

TEST_F(PipelineTest, DevapiLifCreationAttachesTheLifsMetricsRow)
{
    // The metrics segment lives under a card root of the test's own and
    // goes at its end.
    const std::string conf = conf_dir();
    sdk::test::temp_dir root("devapi-metrics");
    // The run directory has to exist under the new root before the metrics library places its key
    // file there.
    std::filesystem::create_directories(root.path() + sdk::metrics::SHM_RUN_DIR);
    // Set in the parent, so that the child inherits it and the clean-up at the end finds the same
    // key file.
    setenv(sdk::CARD_ROOT_ENV, root.path().c_str(), 1);
    in_own_process([&] {
        // The metrics configuration path must be in place before the handle is taken, because that
        // brings up the pipeline and its metrics table.
        setenv(sdk::metrics::METRICS_CONFIG_PATH_ENV, conf.c_str(), 1);
        sdk::platform::devapi *api = devapi_test::handle();
        ASSERT_NE(api, nullptr);
        void *metrics = api::g_qdx_state->lif_metrics();
        ASSERT_NE(metrics, nullptr);
        // One LIF of each kind: type 1 has a host interface and type 3 has none, which decides the
        // key of the row.
        for (const auto &[id, type] : {std::pair<uint16_t, uint32_t>{5, 1}, {14, 3}}) {
            sdk::platform::lif_info_s info = devapi_test::info_of({.id = id, .type = type});
            // lif_init is not called, so the rows found below come from creation alone.
            ASSERT_EQ(api->lif_create(&info), sdk::SDK_RET_OK);
        }
        // Each row reads the LIF's own block of the statistics region.
        ASSERT_EQ(sdk::lib::pal_init(sdk::platform::PLATFORM_TYPE_SIM, nullptr),
                  sdk::lib::PAL_RET_OK);
        sdk::platform::utils::mpartition *mp = api::g_qdx_state->mempartition();
        const uint64_t base = mp->start_addr("lif_stats");
        const uint64_t block = mp->block_size("lif_stats");
        for (uint16_t id : {5, 14}) {
            // All the words of a block get the same number, 5000 for LIF 5 and 14000 for LIF 14.
            // Whichever counter comes first, its value tells whose block was read.
            std::vector<uint64_t> words(block / 8, 1000u * id);
            // A LIF's block starts at the region's base plus its id times the block size, so LIF 5
            // begins five blocks in.
            ASSERT_EQ(sdk::lib::gl_pal_info.mem_write(base + id * block,
                                                      reinterpret_cast<const uint8_t *>(words.data()),
                                                      static_cast<uint32_t>(block), 0),
                      0);
        }
        sdk::metrics::rows_t rows;
        ASSERT_EQ(sdk::metrics::metrics_read_hw_table(metrics, &rows), sdk::SDK_RET_OK);
        std::map<std::string, uint64_t> first_counter;
        for (auto &[key, counters] : rows) {
            // Guards the front() below, which must not be called on an empty row.
            ASSERT_FALSE(counters.empty());
            first_counter[sdk::metrics::metrics_key2str(&key)] = counters.front().second;
        }
        // A host LIF's row is its host interface's, another LIF's its own.
        for (const auto &[ifindex, id] :
             {std::pair<uint32_t, uint16_t>{HOST_IF_BASE | 5, 5}, {0x70000000u | 14, 14}}) {
            // The metrics row is keyed by the raw bytes of the object key made from the interface
            // index, so they are copied into the metrics key type. For LIF 14 the index is
            // 0x7000000E.
            qdx_obj_key_s key = api::impl::obj_key_from_id(ifindex);
            sdk::metrics::key_t row_key;
            memcpy(&row_key, key.id, sizeof(row_key));
            auto it = first_counter.find(sdk::metrics::metrics_key2str(&row_key));
            ASSERT_NE(it, first_counter.end()) << std::hex << ifindex;
            EXPECT_EQ(it->second, 1000u * id);
        }
        // Together with the two lookups this shows that there are no further rows.
        EXPECT_EQ(first_counter.size(), 2u);
    });
    // A System V segment outlives the process that made it, so the parent removes it. The key file
    // must still exist for ftok, which is why this comes before the temporary directory goes out
    // of scope.
    const std::string key_file = sdk::metrics::Shm::KeyFile(sdk::metrics::METRICS_SHM_NAME);
    // With size 0 and no flags, shmget finds an existing segment and never creates one. It returns
    // -1 when there is none, and then nothing is left to remove.
    int id = shmget(ftok(key_file.c_str(), 1), 0, 0);
    if (id >= 0) {
        shmctl(id, IPC_RMID, nullptr);
    }
    // Later tests in the same process must not inherit a root directory that is about to
    // disappear.
    unsetenv(sdk::CARD_ROOT_ENV);
}

}    // namespace
