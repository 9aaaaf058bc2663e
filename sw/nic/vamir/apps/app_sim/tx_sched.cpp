// The transmit scheduler of the four flow-aging test LIFs.
#include <cstring>
#include <iterator>

#include "api/impl/lif_impl.hpp"
#include "qdx/trace_cb.hpp"
#include "sim_setup.hpp"
#include "vamir_app/app_options.hpp"

namespace vamir_app {

namespace {

// Programs the transmit scheduler for a fixed list of LIFs that share one queue layout.
// program_tx_sched fills a single lif_info_s with that layout, then changes only the id and name
// for each LIF, converts it to a spec and programs it. The first failure ends the loop, leaving
// the LIFs before it programmed.
struct ftl_lif_s {
    uint32_t lif_id;
    const char *name;
};

constexpr ftl_lif_s FTL_LIFS[] = {
    {71, "ftl_host1"}, {72, "ftl_host2"}, {73, "ftl_host3"}, {74, "ftl_host4"}};

// Per queue type: its size and log2 queue count, the larger count on the
// pass-through hardware.
struct qtype_s {
    uint32_t size;
    uint32_t entries;
    uint32_t entries_hw;
};

// The position is the queue type. Type 0 has log2 count 3, or 8 queues, and 6, or 64, on the
// pass-through hardware.
constexpr qtype_s QTYPES[sdk::platform::LIF_NUM_QTYPES] = {
    {1, 3, 6}, {2, 2, 6}, {2, 2, 2}, {4, 0, 0}, {4, 0, 0}, {1, 3, 6}, {1, 3, 6}, {2, 3, 6},
};

}    // namespace

sdk::sdk_ret_t
program_tx_sched (void)
{
    sdk::platform::lif_info_s info = {};
    info.tx_sched_table_offset = sdk::platform::LIF_TX_SCHED_NONE;
    info.tx_sched_num_table_entries = 0;
    info.tx_sched_num_coses = 1;
    for (uint32_t t = 0; t < std::size(QTYPES); t++) {
        info.queue_info[t].type = t;
        info.queue_info[t].size = QTYPES[t].size;
        info.queue_info[t].entries = g_kyv_hw_mode ? QTYPES[t].entries_hw : QTYPES[t].entries;
    }
    for (const ftl_lif_s &l : FTL_LIFS) {
        info.lif_id = l.lif_id;
        // strncpy zero-fills what the name leaves, and the last byte stays zero from the
        // initialisation, so the reused buffer is always terminated.
        strncpy(info.name, l.name, sizeof(info.name) - 1);
        qdx_lif_spec_s spec;
        api::impl::lif_spec_from_info(&spec, &info);
        sdk::sdk_ret_t ret = api::impl::lif_impl::program_tx_scheduler(&spec);
        if (ret != sdk::SDK_RET_OK) {
            QDX_TRACE_ERR("Failed in programming Tx scheduler, err %u", ret);
            QDX_TRACE_ERR("Failed in programming Tx schedular, err %u", ret);
            return ret;
        }
    }
    return sdk::SDK_RET_OK;
}

}    // namespace vamir_app
