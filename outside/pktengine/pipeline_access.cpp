/*
 * Brings up what generic table access needs in this process: first the P4 and receive-DMA table
 * maps, then the memory partition. pipeline_access_init is the way in and refuses to start without
 * a card image. The P4 map and the partition are probed first and loaded only when absent.
 * Exceptions thrown by the loaders are caught here, so callers see just a logged reason and false.
 */
#include "pipeline_access.hpp"

#include <cstdlib>
#include <exception>
#include <string>

#include "cardsim/card.hpp"
#include "sdk/card_root.hpp"
#include "sdk/lib/p4/p4_api.hpp"
#include "sdk/lib/p4/p4plus_api.hpp"
#include "sdk/lib/pal/pal.hpp"
#include "sdk/platform/utils/mpartition.hpp"
#include "sdk/trace.hpp"

namespace pktengine {

const std::string &
config_path (void)
{
    // Worked out once, on the first call: a later change of CONFIG_PATH has no effect. A variable
    // that is set but empty counts as unset.
    static const std::string path = [] {
        const char *env = getenv("CONFIG_PATH");
        return env && *env ? std::string(env) : sdk::card_path("/nic/conf");
    }();
    return path;
}

namespace {

constexpr const char *PIPELINE = "vamir";
// Any table of the P4 map tells whether it is loaded.
constexpr uint32_t A_P4_TABLE = 16;
// A board with exactly 2 GiB has the partition of the "4g" directory.
constexpr uint64_t TWO_GIB_BOARD = 2ull << 30;

bool
load_table_maps (void)
{
    // The configuration holds bare pointers; the one to the directory stays good after return
    // because config_path's string is static.
    p4pd_cfg_t p4 = {"vamir/p4_table_map.json", "vamir_p4", "vamir_rxdma", "vamir_txdma",
                     config_path().c_str()};
    p4pd_cfg_t rxdma = p4;
    rxdma.table_map_cfg_file = "vamir/rxdma_table_map.json";
    p4pd_table_properties_t *props = nullptr;
    try {
        if (p4pd_table_properties_get(A_P4_TABLE, &props) != P4PD_SUCCESS &&
            p4pd_init(&p4) != P4PD_SUCCESS) {
            SDK_TRACE_ERR("packet engine: table map %s/%s not loaded", p4.cfg_path,
                          p4.table_map_cfg_file);
            return false;
        }
        if (p4pluspd_rxdma_init(&rxdma) != P4PD_SUCCESS) {
            SDK_TRACE_ERR("packet engine: table map %s/%s not loaded", rxdma.cfg_path,
                          rxdma.table_map_cfg_file);
            return false;
        }
    } catch (const std::exception &e) {
        SDK_TRACE_ERR("packet engine: table map not loaded: %s", e.what());
        return false;
    }
    return true;
}

bool
load_partition (void)
{
    using sdk::platform::utils::mpartition;
    if (mpartition::get_instance() != nullptr) {
        return true;
    }
    // Only an exact match picks "4g"; a board of any other size, smaller ones included, reads
    // <config>/vamir/8g/hbm_mem.json.
    const char *mem_dir = sdk::lib::pal_mem_get_phys_totalsize() == TWO_GIB_BOARD ? "4g" : "8g";
    std::string file = config_path() + "/" + PIPELINE + "/" + mem_dir + "/hbm_mem.json";
    try {
        if (mpartition::factory(file.c_str()) != nullptr) {
            return true;
        }
    } catch (const std::exception &e) {
        SDK_TRACE_ERR("packet engine: memory partition %s not read: %s", file.c_str(), e.what());
        return false;
    }
    SDK_TRACE_ERR("packet engine: memory partition %s not read", file.c_str());
    return false;
}

}    // namespace

bool
pipeline_access_init (void)
{
    if (cardsim::card::instance() == nullptr) {
        SDK_TRACE_ERR("packet engine: no card image");
        return false;
    }
    // The partition is not tried when the maps fail.
    return load_table_maps() && load_partition();
}

}    // namespace pktengine
