// The API core's state: the configuration directory, the board's memory
// partition, the card's MAC address and the LIF statistics table, taken
// once at start.
#include "api/qdx_state.hpp"

#include <cstdio>
#include <cstring>
#include <string>

#include "lif_metrics.hpp"
#include "sdk/lib/catalog/catalog.hpp"
#include "sdk/lib/pal/pal.hpp"
#include "sdk/platform/fru/fru.hpp"
#include "sdk/platform/utils/mpartition.hpp"
#include "sdk/trace.hpp"

namespace api {

qdx_state *g_qdx_state = nullptr;

// The simulated card.
sdk::platform::platform_type_t qdx_state::platform_type_ = sdk::platform::PLATFORM_TYPE_SIM;

namespace {

// A board with exactly 2 GiB takes the partition of the "4g" directory.
constexpr uint64_t TWO_GIB_BOARD = 2ull << 30;
constexpr uint8_t NO_FRU_MAC[qdx_state::SYS_MAC_BYTES] = {0x02, 0x22, 0x22, 0x11, 0x11, 0x11};

std::string
partition_file (const std::string &cfg_path, const std::string &pipeline)
{
    const char *mem_dir = sdk::lib::pal_mem_get_phys_totalsize() == TWO_GIB_BOARD ? "4g" : "8g";
    return cfg_path + "/" + pipeline + "/" + mem_dir + "/hbm_mem.json";
}

}    // namespace

qdx_state::~qdx_state()
{
    sdk::lib::catalog::destroy(catalog_);
}

sdk::sdk_ret_t
qdx_state::init (const std::string &cfg_path, const std::string &pipeline, uint32_t mode)
{
    cfg_path_ = cfg_path;
    pipeline_ = pipeline;
    mode_ = mode;

    std::string file = partition_file(cfg_path, pipeline);
    try {
        mpartition_ = sdk::platform::utils::mpartition::factory(file.c_str());
    } catch (const std::exception &e) {
        SDK_TRACE_ERR("memory partition %s not read: %s", file.c_str(), e.what());
    }
    if (mpartition_ == nullptr) {
        return sdk::SDK_RET_ERR;
    }

    // The board's catalog, as the platform and the FRU's part number choose.
    catalog_ = sdk::lib::catalog::factory("", "");
    sys_mac_read();
    lif_metrics_ = lif_metrics_table();
    return sdk::SDK_RET_OK;
}

// The same bytes as the agent's state takes: the FRU's text, of which the
// bytes it does not give stay as they were, or a fixed address on a card
// whose FRU has none.
void
qdx_state::sys_mac_read (void)
{
    std::string text;
    uint8_t *m = sys_mac_;
    if (sdk::platform::readfrukey("mac-address", text) != 0) {
        memcpy(sys_mac_, NO_FRU_MAC, sizeof(sys_mac_));
        return;
    }
    sscanf(text.c_str(), "%hhx:%hhx:%hhx:%hhx:%hhx:%hhx", &m[0], &m[1], &m[2], &m[3], &m[4],
           &m[5]);
}

void *
qdx_state::timer (uint32_t timer_id) const
{
    auto it = timers_.find(timer_id);
    return it == timers_.end() ? nullptr : it->second;
}

}    // namespace api
