// The API core's state: the configuration directory, the board's memory
// partition and the card's MAC address, taken once at start.
#include "api/qdx_state.hpp"

#include <string>

#include "odds/odds.hpp"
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

std::string
partition_file (const std::string &cfg_path, const std::string &pipeline)
{
    const char *mem_dir = sdk::lib::pal_mem_get_phys_totalsize() == TWO_GIB_BOARD ? "4g" : "8g";
    return cfg_path + "/" + pipeline + "/" + mem_dir + "/hbm_mem.json";
}

}    // namespace

qdx_state::~qdx_state() = default;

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

    // A card without a MAC address in its FRU keys the objects with zeros.
    std::string mac_text;
    uint64_t mac = 0;
    if (sdk::platform::readfrukey("mac-address", mac_text) == 0 &&
        mac_from_str(mac_text.c_str(), &mac) == 0) {
        for (uint32_t i = 0; i < SYS_MAC_BYTES; i++) {
            sys_mac_[i] = static_cast<uint8_t>(mac >> (8 * (SYS_MAC_BYTES - 1 - i)));
        }
    }
    return sdk::SDK_RET_OK;
}

void *
qdx_state::timer (uint32_t timer_id) const
{
    auto it = timers_.find(timer_id);
    return it == timers_.end() ? nullptr : it->second;
}

}    // namespace api
