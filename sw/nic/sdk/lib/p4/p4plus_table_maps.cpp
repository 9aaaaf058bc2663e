// The table maps of the three P4+ DMA programs, whose names and record
// sizes come from the programs' own table code.
#include "p4_table_map_reader.hpp"
#include "sdk/lib/p4/p4plus_api.hpp"

namespace {

// The API's name length and the map reader's have to agree, so that code sized by either constant
// handles the same names.
static_assert(P4PLUSPD_TBL_NAME_MAX_LEN == p4map::TBL_NAME_LEN);

// The three programs differ in the pipeline of their tables, in whether
// they carry token refresh rates, and in how they load.
#define P4PLUS_PROGRAM(pfx, OWNER, PIPELINE, first_id, token_rate, once, file_must_open)  \
    constexpr p4map::program_s pfx##_program = {                                          \
        .owner = OWNER,                                                                   \
        .first_named_id = first_id,                                                       \
        .p4 = false,                                                                      \
        .pipeline = PIPELINE,                                                             \
        .token_refresh_rate = token_rate,                                                 \
        .load_once = once,                                                                \
        .missing_file_fails = file_must_open,                                             \
        .read_global = nullptr,                                                           \
    };                                                                                    \
    p4map::table_map pfx##_map(pfx##_program);

// Each map refers to its constexpr program record, and both have static storage, so neither needs
// construction at run time. For rxdma, names are compared from id 0, a second load keeps the map
// already there, and a file that cannot be opened raises the JSON reader's error.
P4PLUS_PROGRAM(rxdma, P4PD_OWNER_RXDMA, P4PD_PIPELINE_RXDMA, 0, false, true, false)
P4PLUS_PROGRAM(txdma, P4PD_OWNER_TXDMA, P4PD_PIPELINE_TXDMA, 0, true, true, false)
P4PLUS_PROGRAM(sxdma, P4PD_OWNER_SXDMA, P4PD_PIPELINE_SXDMA, 1, false, false, true)

}    // namespace

// Makes the three public calls of one program by pasting its prefix into their names. Each goes
// straight to that program's map, so one program can be loaded or released without the others. The
// getter hands out the address of the map's own record, which the HBM address setters below change
// in place.
#define P4PLUS_MAP_API(pfx)                                                               \
    p4pd_error_t p4pluspd_##pfx##_init(p4pd_cfg_t *cfg)                                   \
    {                                                                                     \
        return pfx##_map.load(cfg);                                                       \
    }                                                                                     \
    p4pd_error_t p4pluspd_##pfx##_table_properties_get(uint32_t tableid,                  \
                                                       p4pd_table_properties_t **ctx)     \
    {                                                                                     \
        return pfx##_map.get(tableid, ctx);                                               \
    }                                                                                     \
    void p4pluspd_##pfx##_cleanup(void)                                                   \
    {                                                                                     \
        pfx##_map.release();                                                              \
    }

P4PLUS_MAP_API(rxdma)
P4PLUS_MAP_API(txdma)
P4PLUS_MAP_API(sxdma)

void
p4pd_rxdma_hbm_table_address_set (uint32_t tableid, sdk::types::mem_addr_t addr,
                                  sdk::types::mem_addr_t addr2, p4pd_table_cache_t cache)
{
    // The addresses go into the record that the property getter hands out; an id without a record
    // is ignored.
    rxdma_map.hbm_table_address_set(tableid, addr, addr2, cache);
}

void
p4pd_txdma_hbm_table_address_set (uint32_t tableid, sdk::types::mem_addr_t addr,
                                  sdk::types::mem_addr_t addr2, p4pd_table_cache_t cache)
{
    txdma_map.hbm_table_address_set(tableid, addr, addr2, cache);
}
