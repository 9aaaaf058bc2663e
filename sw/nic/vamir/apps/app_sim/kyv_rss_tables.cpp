// The pass-through RSS of hosts 1 and 2: their RSS parameters, the
// receive-DMA RSS table's set-up and their indirection tables.
#include <cstdint>

#include "kyv/kyv_rss.hpp"
#include "qdx/trace_cb.hpp"
#include "sdk/asic/asic.hpp"
#include "sdk/lib/p4/p4_global.hpp"
#include "sdk/platform/vesk/vesk_rss.hpp"
#include "sim_setup.hpp"
#include "vamir_app/app_options.hpp"

namespace vamir_app {

namespace {

// Programs receive-side scaling for two host LIFs in three stages: the per-LIF parameters with the
// hash key, the set-up of the shared indirection table, then each LIF's indirection entries. The
// table's base address, resolved from the receive-DMA program, feeds both the set-up and the entry
// addresses, so it must be known before either. A failed parameter write is only logged, while a
// failure in the later stages ends the work.
constexpr uint32_t RSS_PARAMS_TABLE = 138;
constexpr uint32_t RSS_INDIR_TABLE = 103;
constexpr char RXDMA_HANDLE[] = "vamir_rxdma";
constexpr uint8_t RSS_TYPES_ALL = 0xFF;
constexpr uint32_t RSS_KEY_LEN = 40;
constexpr uint32_t INDIR_ENTRIES = 128;
// The 128 entries of 2 bytes fill these 256 bytes exactly, so the three constants have to change
// together.
constexpr uint32_t INDIR_LIF_BYTES = 256;
constexpr uint32_t INDIR_ENTRY_BYTES = 2;
constexpr uint32_t HW_QUEUES = 8;
constexpr uint8_t INDIR_VALID = 0xFF;
constexpr uint32_t NUM_RSS_HOSTS = 2;

// Action 0, every RSS type, and the key 1, 2, ... 40.
void
program_rss_params (uint32_t lif_id)
{
    // Byte 0 is the action, byte 1 the RSS types, and the key starts at byte 2, so data[2] is 1
    // and data[41] is 40.
    uint8_t data[2 + RSS_KEY_LEN] = {0, RSS_TYPES_ALL};
    for (uint32_t i = 0; i < RSS_KEY_LEN; i++) {
        data[2 + i] = static_cast<uint8_t>(i + 1);
    }
    if (p4pd_global_entry_write(RSS_PARAMS_TABLE, lif_id, nullptr, nullptr, data, false) !=
        P4PD_SUCCESS) {
        QDX_TRACE_ERR("Failed to write kyv rss params of lif %u", lif_id);
    }
}

sdk::sdk_ret_t
program_rss_indir (uint64_t tbl_base, uint32_t lif_id)
{
    for (uint32_t j = 0; j < INDIR_ENTRIES; j++) {
        // For LIF 33 and entry 3 the offset from the base is 33 * 256 + 2 * 3 = 8454 bytes.
        uint64_t addr = tbl_base + uint64_t{lif_id} * INDIR_LIF_BYTES + INDIR_ENTRY_BYTES * j;
        // On the pass-through hardware the entries cycle through the 8 queues, so entry 9 gets
        // queue 1; otherwise they all name queue 0.
        const uint8_t queue = static_cast<uint8_t>(g_kyv_hw_mode ? j % HW_QUEUES : 0);
        uint8_t entry[INDIR_ENTRY_BYTES] = {INDIR_VALID, queue};
        QDX_TRACE_DEBUG("kyv_pkt_rx_rss_indir tbl base addr %lu", static_cast<unsigned long>(addr));
        sdk::sdk_ret_t ret = sdk::asic::asic_mem_write(addr, entry, sizeof(entry),
                                                       sdk::asic::ASIC_WRITE_MODE_NON_BLOCKING);
        if (ret != sdk::SDK_RET_OK) {
            QDX_TRACE_ERR("Failed to write kyv rss indirection of lif %u, err %u", lif_id, ret);
            return ret;
        }
    }
    return sdk::SDK_RET_OK;
}

}    // namespace

sdk::sdk_ret_t
program_kyv_rss_tables (const std::string &device_file)
{
    // Both ids are resolved before the first write, so a device file without host 2 leaves host
    // 1's RSS untouched too.
    uint32_t lifs[NUM_RSS_HOSTS];
    for (uint32_t n = 1; n <= NUM_RSS_HOSTS; n++) {
        lifs[n - 1] = host_lif_id(n, device_file);
        if (!lif_id_usable(lifs[n - 1], HOST_IF_NAMES[n - 1])) {
            return sdk::SDK_RET_INVALID_ARG;
        }
    }
    for (uint32_t lif_id : lifs) {
        program_rss_params(lif_id);
    }

    // The properties supply the stage and the table's number within it, which the set-up call
    // needs.
    p4pd_table_properties_t *props = nullptr;
    if (p4pd_global_table_properties_get(RSS_INDIR_TABLE, &props) != P4PD_SUCCESS) {
        QDX_TRACE_ERR("Failed to get properties of table %u", RSS_INDIR_TABLE);
        return sdk::SDK_RET_ERR;
    }
    uint64_t tbl_base = 0, pc = 0;
    if (kyv_rss_table_base_pc_get(RXDMA_HANDLE, &tbl_base, &pc) != sdk::SDK_RET_OK) {
        QDX_TRACE_ERR("Could not resolve handle rxdma program kyv_pkt_rx_rss_indir.bin");
        QDX_TRACE_ERR("Failed in programming KYV RSS, err %u", sdk::SDK_RET_INVALID_OP);
        return sdk::SDK_RET_INVALID_OP;
    }
    QDX_TRACE_DEBUG("Resolved handle rxdma program kyv_pkt_rx_rss_indir.bin to PC %lu",
                    static_cast<unsigned long>(pc));
    sdk::sdk_ret_t ret = sdk::platform::vesk::vesk_rss_table_config(
        props->stage, props->stage_table_id, tbl_base, pc);
    if (ret != sdk::SDK_RET_OK) {
        QDX_TRACE_ERR("Failed in programming KYV RSS, err %u", ret);
        return ret;
    }
    for (uint32_t lif_id : lifs) {
        ret = program_rss_indir(tbl_base, lif_id);
        if (ret != sdk::SDK_RET_OK) {
            return ret;
        }
    }
    return sdk::SDK_RET_OK;
}

}    // namespace vamir_app
