// The Vamir pipeline object: its creation and teardown, the programs and
// program sets of the chip's configuration record, and the operations it
// answers itself.
#include "api/impl/vamir_impl.hpp"

#include <cstddef>

#include "api/impl/qdx_impl_state.hpp"
#include "api/qdx_init.hpp"
#include "impl_trace.hpp"
#include "sdk/p4/loader.hpp"
#include "sdk/platform/utils/mpartition.hpp"
#include "sysinit_role.hpp"

namespace api::impl {

namespace {

// The position in this list is the index in the chip record's pgm_cfg, and the length becomes
// num_pgms, here 4.
constexpr const char *PROGRAM_DIRS[] = {"p4_bin", "rxdma_bin", "txdma_bin", "sxdma_bin"};
// Queues per LIF of the card's receive side.
constexpr uint32_t NUM_RX_QUEUES_PER_LIF = 32;

// A program-set symbol takes the start address of a card-memory region.
struct symbol_region_s {
    const char *symbol;
    const char *region;
};

// The length of a symbol table is also the count reported for it, so a new row needs no other
// change in this file.
constexpr symbol_region_s P4_SYMBOLS[] = {
    {"atomic_global_stats_base", "atomic_global_stats"},
    {"lif_tx_stats_base", "lif_tx_stats"},
    {"lport_rx_stats_base", "lport_rx_stats"},
    {"lport_tx_stats_base", "lport_tx_stats"},
};
constexpr symbol_region_s DMA_SYMBOLS[] = {
    {"lif_stats_base", "lif_stats"},
};

// Builds a new array with one entry per row and hands it over through symbols, together with its
// ownership. The return value is the row count: 4 for P4_SYMBOLS, 1 for DMA_SYMBOLS.
template <size_t N>
uint32_t
symbols_init (const symbol_region_s (&table)[N], sdk::p4::p4_param_info_t **symbols)
{
    auto *mp = sdk::platform::utils::mpartition::get_instance();
    // The memory partition has to exist before symbols are asked for, since each region is looked
    // up in it.
    IMPL_START_CHECK(mp != nullptr);
    auto *out = new sdk::p4::p4_param_info_t[N]();
    for (size_t i = 0; i < N; i++) {
        out[i].name = table[i].symbol;
        out[i].value = mp->start_addr(table[i].region);
        // Tested for each row before the array is handed out, because a region name without an
        // address would give a program a useless base.
        IMPL_START_CHECK(out[i].value != sdk::platform::utils::INVALID_MEM_ADDRESS);
    }
    *symbols = out;
    return N;
}

struct program_set_s {
    const char *suffix;    // of the pipeline's name
    const char *dir;
    const char *region;
    // Only stored in the configuration record by asm_config_init, not called there.
    sdk::asic::asic_mpu_symbols_init_t symbols_func;
};

constexpr program_set_s PROGRAM_SETS[] = {
    {"_p4", "p4_asm", "p4_program", vamir_impl::p4_symbols_init_},
    {"_rxdma", "rxdma_asm", "rxdma_program", vamir_impl::rxdma_symbols_init_},
    {"_txdma", "txdma_asm", "txdma_program", vamir_impl::txdma_symbols_init_},
    {"_sxdma", "sxdma_asm", "sxdma_program", vamir_impl::sxdma_symbols_init_},
};

}    // namespace

uint32_t
vamir_impl::p4_symbols_init_ (sdk::p4::p4_param_info_t **symbols, sdk::platform::platform_type_t)
{
    return symbols_init(P4_SYMBOLS, symbols);
}

// The three DMA sets share one table, but each call allocates an array of its own.
uint32_t
vamir_impl::rxdma_symbols_init_ (sdk::p4::p4_param_info_t **symbols,
                                 sdk::platform::platform_type_t)
{
    return symbols_init(DMA_SYMBOLS, symbols);
}

uint32_t
vamir_impl::txdma_symbols_init_ (sdk::p4::p4_param_info_t **symbols,
                                 sdk::platform::platform_type_t)
{
    return symbols_init(DMA_SYMBOLS, symbols);
}

uint32_t
vamir_impl::sxdma_symbols_init_ (sdk::p4::p4_param_info_t **symbols,
                                 sdk::platform::platform_type_t)
{
    return symbols_init(DMA_SYMBOLS, symbols);
}

// Returns null if init_ fails, after deleting the half-made object. A failed allocation throws
// instead, as this is plain new.
vamir_impl *
vamir_impl::factory (pipeline_cfg_s *cfg)
{
    auto *impl = new vamir_impl();
    if (impl->init_(cfg) != sdk::SDK_RET_OK) {
        delete impl;
        return nullptr;
    }
    return impl;
}

void
vamir_impl::destroy (vamir_impl *impl)
{
    (void)impl;    // kept: the API core may still reach it
    // Must precede the destruction of the state, which holds both the tables and the handles this
    // step needs.
    flow_key_entries_remove_();
    qdx_impl_state::destroy(&g_qdx_impl_state);
    p4pd_cleanup();
}

vamir_impl::~vamir_impl() = default;

// Takes over just the pipeline's name from cfg.
sdk::sdk_ret_t
vamir_impl::init_ (pipeline_cfg_s *cfg)
{
    pipeline_cfg_.name = cfg->name;
    return sdk::SDK_RET_OK;
}

sdk::sdk_ret_t
vamir_impl::program_config_init (qdx_init_params_s *, sdk::asic::asic_cfg_s *asic_cfg)
{
    asic_cfg->num_pgms = std::size(PROGRAM_DIRS);
    for (size_t i = 0; i < std::size(PROGRAM_DIRS); i++) {
        asic_cfg->pgm_cfg[i].path = PROGRAM_DIRS[i];
    }
    asic_cfg->p4_cache = true;
    if (sysinit_role_secondary()) {
        // Written in the secondary role only; otherwise the field keeps the value the caller gave
        // it.
        asic_cfg->is_secondary = true;
    }
    // The card part of the record is optional; without it the queue count is left out and the call
    // still succeeds.
    if (asic_cfg->card) {
        asic_cfg->card->num_rx_queues_per_lif = NUM_RX_QUEUES_PER_LIF;
    }
    return sdk::SDK_RET_OK;
}

// Fills one assembly record per program set, in table order. With a pipeline named "vamir", record
// 0 is named "vamir_p4" and record 3 "vamir_sxdma".
sdk::sdk_ret_t
vamir_impl::asm_config_init (qdx_init_params_s *params, sdk::asic::asic_cfg_s *asic_cfg)
{
    asic_cfg->num_asm_cfgs = std::size(PROGRAM_SETS);
    for (size_t i = 0; i < std::size(PROGRAM_SETS); i++) {
        const program_set_s &set = PROGRAM_SETS[i];
        // Assigns a whole new record, so fields not named here get their defaults and nothing from
        // the slot's earlier content remains.
        asic_cfg->asm_cfg[i] = sdk::asic::asic_asm_cfg_s{
            .name = params->pipeline + set.suffix,
            .path = set.dir,
            .base_addr = set.region,
            .sort_func = sdk::asic::asic_sort_mpu_programs,
            .symbols_func = set.symbols_func,
        };
    }
    return sdk::SDK_RET_OK;
}

sdk::sdk_ret_t
vamir_impl::ring_config_init (sdk::asic::asic_cfg_s *asic_cfg)
{
    asic_cfg->num_rings = 0;
    return sdk::SDK_RET_OK;
}

// Refuses the request with an error, unlike the transaction hooks below, which report success
// without doing anything.
sdk::sdk_ret_t
vamir_impl::pipeline_upgrade_stateful_init (qdx_init_params_s *)
{
    return sdk::SDK_RET_INVALID_OP;
}

// The pipeline keeps no transactions of its own.
sdk::sdk_ret_t
vamir_impl::transaction_begin (void)
{
    return sdk::SDK_RET_OK;
}

sdk::sdk_ret_t
vamir_impl::transaction_end (bool)
{
    return sdk::SDK_RET_OK;
}

// Succeeds without invoking the callback, so a caller sees no tables rather than an error.
sdk::sdk_ret_t
vamir_impl::table_stats (table_stats_cb_t, void *)
{
    return sdk::SDK_RET_OK;
}

sdk::sdk_ret_t
vamir_impl::handle_cmd (cmd_ctxt_s *)
{
    return sdk::SDK_RET_INVALID_ARG;
}

// Every QoS group sends on class of service 0.
sdk::sdk_ret_t
vamir_impl::tx_cos (const std::string &, uint8_t *cos)
{
    *cos = 0;
    return sdk::SDK_RET_OK;
}

}    // namespace api::impl
