// The chip programming state of a process that did not bring the pipeline
// up itself (a tool, the packet engine): the memory partition of the board
// and the table maps of the pipeline and the three DMA programs from the
// configuration directory, and the HBM tables' bases, taken as the
// pipeline set them without programming the chip again.
#include <cstdlib>
#include <exception>
#include <string>

#include "sdk/asic/pd/asicpd.hpp"
#include "sdk/card_root.hpp"
#include "sdk/lib/p4/p4_api.hpp"
#include "sdk/lib/p4/p4plus_api.hpp"
#include "sdk/lib/pal/pal.hpp"
#include "sdk/platform/utils/mpartition.hpp"

namespace sdk::asic::pd {

namespace {

// A board with exactly 2 GiB of memory takes the 4 GiB partition.
constexpr uint64_t SMALL_BOARD_MEM = 2ull << 30;

std::string
config_dir (void)
{
    const char *cfg = getenv("CONFIG_PATH");
    return cfg && *cfg ? std::string(cfg) : sdk::card_path("/nic/conf");
}

bool
load_partition (const std::string &dir)
{
    using sdk::platform::utils::mpartition;
    if (mpartition::get_instance() != nullptr) {
        return true;
    }
    const bool small = sdk::lib::pal_mem_get_phys_totalsize() == SMALL_BOARD_MEM;
    const std::string file = dir + "/vamir/" + (small ? "4g" : "8g") + "/hbm_mem.json";
    try {
        return mpartition::factory(file.c_str()) != nullptr;
    } catch (const std::exception &) {
        return false;
    }
}

bool
load_table_maps (const std::string &dir)
{
    struct map_s {
        const char *file;
        p4pd_error_t (*load)(p4pd_cfg_t *);
    };
    static constexpr map_s maps[] = {
        {"vamir/p4_table_map.json", p4pd_init},
        {"vamir/rxdma_table_map.json", p4pluspd_rxdma_init},
        {"vamir/txdma_table_map.json", p4pluspd_txdma_init},
        {"vamir/sxdma_table_map.json", p4pluspd_sxdma_init},
    };
    try {
        for (const map_s &m : maps) {
            p4pd_cfg_t cfg = {m.file, "vamir_p4", "vamir_rxdma", "vamir_txdma", dir.c_str()};
            if (m.load(&cfg) != P4PD_SUCCESS) {
                return false;
            }
        }
    } catch (const std::exception &) {
        return false;    // a map that is not readable JSON
    }
    return true;
}

}    // namespace

sdk_ret_t
asicpd_state_pd_init (void)
{
    static bool done = false;
    if (done) {
        return SDK_RET_OK;
    }
    const std::string dir = config_dir();
    if (dir.empty() || !load_partition(dir) || !load_table_maps(dir)) {
        return SDK_RET_ERR;
    }
    sdk_ret_t ret = asicpd_set_hbm_table_base_addr();
    done = ret == SDK_RET_OK;
    return ret;
}

}    // namespace sdk::asic::pd
