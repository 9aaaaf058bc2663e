// The API core's state: the configuration directory, the board's memory
// partition, what the skeleton's state reads and the LIF statistics table,
// taken once at start.
#include "api/qdx_state.hpp"

#include <string>

#include "lif_metrics.hpp"
#include "sdk/lib/catalog/catalog.hpp"
#include "sdk/lib/pal/pal.hpp"
#include "sdk/platform/utils/mpartition.hpp"
#include "sdk/trace.hpp"

namespace api {

qdx_state *g_qdx_state = nullptr;

// The simulated card.
sdk::platform::platform_type_t qdx_state::platform_type_ = sdk::platform::PLATFORM_TYPE_SIM;

namespace {

// A board with exactly 2 GiB takes the partition of the "4g" directory.
constexpr uint64_t TWO_GIB_BOARD = 2ull << 30;

std::string
partition_file (const std::string &cfg_path, const std::string &pipeline)
{
    const char *mem_dir = sdk::lib::pal_mem_get_phys_totalsize() == TWO_GIB_BOARD ? "4g" : "8g";
    return cfg_path + "/" + pipeline + "/" + mem_dir + "/hbm_mem.json";
}

}    // namespace

qdx_state::~qdx_state()
{
    // The partition is the process's and outlives the state.
    sdk::lib::catalog::destroy(catalog_);
    catalog_ = nullptr;
}

sdk::sdk_ret_t
qdx_state::init (const std::string &cfg_path, const std::string &pipeline, uint32_t mode,
                 const std::string &cfg_file)
{
    cfg_dir_ = cfg_path;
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

    // The catalog as the platform and the FRU's part number choose it, and
    // the card's MAC address.
    sdk::sdk_ret_t ret =
        core::qdx_state_base::init(sdk::types::TRACE_LEVEL_DEBUG, pipeline, cfg_file, "");
    if (ret != sdk::SDK_RET_OK) {
        return ret;
    }
    lif_metrics_ = lif_metrics_table();
    return sdk::SDK_RET_OK;
}

void *
qdx_state::timer (uint32_t timer_id) const
{
    auto it = timers_.find(timer_id);
    return it == timers_.end() ? nullptr : it->second;
}

}    // namespace api
