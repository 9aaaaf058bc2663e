// HBM table bases: each HBM table of the P4 program and of the P4+ receive
// and transmit programs lives at the start of the card-memory region named
// like the table, which must hold the table's depth times its entry width.
#include <utility>
#include <vector>

#include "chipsim/chipsim.hpp"
#include "sdk/asic/pd/asicpd.hpp"
#include "sdk/lib/p4/p4_api.hpp"
#include "sdk/lib/p4/p4_global.hpp"
#include "sdk/lib/p4/p4plus_api.hpp"
#include "sdk/platform/utils/mpartition.hpp"

namespace sdk::asic::pd {

namespace {

using properties_get_t = p4pd_error_t (*)(uint32_t, p4pd_table_properties_t **);

// The programs whose tables may live in HBM. The sxdma program has none.
constexpr properties_get_t table_owners[] = {
    p4pd_table_properties_get,
    p4pluspd_rxdma_table_properties_get,
    p4pluspd_txdma_table_properties_get,
};

// Every id below an owner's maximum has a record; ids the map does not
// name carry no HBM.
constexpr uint32_t MAX_TABLE_ID = 512;

// A region's caching pipelines are the table's cache bits.
namespace mp = sdk::platform::utils;
static_assert(uint32_t(P4PD_TABLE_CACHE_INGRESS) == mp::MEM_REGION_PIPE_P4IG &&
              uint32_t(P4PD_TABLE_CACHE_EGRESS) == mp::MEM_REGION_PIPE_P4EG &&
              uint32_t(P4PD_TABLE_CACHE_TXDMA) == mp::MEM_REGION_PIPE_P4PLUS_TXDMA &&
              uint32_t(P4PD_TABLE_CACHE_RXDMA) == mp::MEM_REGION_PIPE_P4PLUS_RXDMA);
constexpr uint32_t TABLE_CACHE_BITS = 0xF;

struct placement_s {
    uint32_t table_id;
    uint64_t addr;
    p4pd_table_cache_t cache;
};

// Where every HBM table goes, or the first table without a fitting region.
sdk_ret_t
place_hbm_tables (std::vector<placement_s> *out, uint32_t *refused)
{
    auto *mpart = mp::mpartition::get_instance();
    if (mpart == nullptr) {
        return SDK_RET_ERR;
    }
    for (properties_get_t get : table_owners) {
        p4pd_table_properties_t *p = nullptr;
        for (uint32_t id = 0; id < MAX_TABLE_ID && get(id, &p) == P4PD_SUCCESS; id++) {
            if (!p->has_hbm || p->table_name == nullptr) {
                continue;
            }
            mp::mpartition_region_t *reg = mpart->region(p->table_name);
            uint64_t needed = uint64_t(p->num_entries) * p->hbm.entry_width;
            if (reg == nullptr || reg->size == 0 || reg->size < needed) {
                *refused = id;
                return reg == nullptr || reg->size == 0 ? SDK_RET_ENTRY_NOT_FOUND
                                                        : SDK_RET_NO_RESOURCE;
            }
            out->push_back({id, mpart->start_addr(p->table_name),
                            static_cast<p4pd_table_cache_t>(reg->cache_pipe & TABLE_CACHE_BITS)});
        }
    }
    return SDK_RET_OK;
}

// Places every table, or none when one cannot be placed; the log names the
// number of tables placed, or the table refused.
sdk_ret_t
set_bases (chipsim::call_e call)
{
    chipsim::call_s c{.call = call};
    return chipsim::detail::serve(std::move(c), [](chipsim::call_s &rec) {
        std::vector<placement_s> tables;
        sdk_ret_t ret = place_hbm_tables(&tables, &rec.table_id);
        if (ret != SDK_RET_OK) {
            return ret;
        }
        for (const placement_s &t : tables) {
            p4pd_global_hbm_table_address_set(t.table_id, t.addr, 0, t.cache);
        }
        rec.length = static_cast<uint32_t>(tables.size());
        return SDK_RET_OK;
    });
}

}    // namespace

sdk_ret_t
asicpd_program_hbm_table_base_addr (void)
{
    return set_bases(chipsim::call_e::HBM_BASE_PROGRAM);
}

sdk_ret_t
asicpd_set_hbm_table_base_addr (void)
{
    return set_bases(chipsim::call_e::HBM_BASE_SET);
}

}    // namespace sdk::asic::pd
