// The pass-through RSS table's set-up in the receive-DMA pipeline.
#include "kyv/kyv_rss.hpp"
#include "kyv/kyv_utils.hpp"

#include <string>

#include "sdk/asic/pd/asicpd.hpp"
#include "sdk/assert.hpp"
#include "sdk/lib/p4/p4_global.hpp"
#include "sdk/p4/loader.hpp"
#include "sdk/platform/vesk/vesk_rss.hpp"
#include "sdk/trace.hpp"

namespace {

// Points the receive-DMA pipeline's RSS stage at the pass-through indirection table and its
// program. kyv_toeplitz_init looks up the table's stage, gets base and PC from
// kyv_rss_table_base_pc_get, and marks the pass-through commands supported only if the hardware
// set-up succeeds.
constexpr const char *RSS_PROGRAM = "kyv_pkt_rx_rss_indir.bin";
constexpr const char *RSS_INDIR_REGION = "kyv_pkt_rx_rss_indir";
// The table starts on the first 512 KiB boundary above its region's start.
constexpr uint64_t RSS_TABLE_ALIGN = 0x80000;

}    // namespace

// On failure tbl_base is left unset, so callers must check the result first.
sdk::sdk_ret_t
kyv_rss_table_base_pc_get (const char *handle, uint64_t *tbl_base, uint64_t *pc)
{
    std::string program = RSS_PROGRAM;
    if (sdk::p4::p4_program_to_base_addr(handle, program.data(), pc) != sdk::SDK_RET_OK) {
        SDK_TRACE_DEBUG("Could not resolve handle %s program %s", handle, RSS_PROGRAM);
        return sdk::SDK_RET_ERR;
    }
    SDK_TRACE_DEBUG("Resolved handle %s program %s to PC 0x%lx", handle, RSS_PROGRAM, *pc);
    *tbl_base = kyv_rss_indir_table_base();
    return sdk::SDK_RET_OK;
}

uint64_t
kyv_rss_indir_table_base (void)
{
    uint64_t addr = sdk::asic::asic_get_mem_addr(RSS_INDIR_REGION);
    // UINT64_MAX would wrap in the sum below and yield a small address that looks valid.
    SDK_ASSERT(addr != UINT64_MAX);
    // Moves up even from a boundary: 0x100000 and 0x110000 both give 0x180000. The region
    // therefore needs up to 512 KiB beyond the table's own size.
    return (addr + RSS_TABLE_ALIGN) & ~(RSS_TABLE_ALIGN - 1);
}

sdk::sdk_ret_t
kyv_toeplitz_init (const char *handle, uint32_t table_id)
{
    p4pd_table_properties_t *props = nullptr;
    if (p4pd_global_table_properties_get(table_id, &props) != P4PD_SUCCESS) {
        SDK_TRACE_ERR("no properties of table %u", table_id);
        return sdk::SDK_RET_ERR;
    }
    uint64_t tbl_base = 0, pc = 0;
    sdk::sdk_ret_t ret = kyv_rss_table_base_pc_get(handle, &tbl_base, &pc);
    if (ret != sdk::SDK_RET_OK) {
        return ret;
    }
    ret = sdk::platform::vesk::vesk_rss_table_config(props->stage, props->stage_table_id,
                                                     tbl_base, pc);
    // The pass-through commands work once the pipeline can serve them.
    if (ret == sdk::SDK_RET_OK) {
        kyv_set_supported();
    }
    return ret;
}
