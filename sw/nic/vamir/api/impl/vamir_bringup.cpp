// Bring-up of the Vamir pipeline: the four table maps, the chip's table
// bases and program counters, the RSS keys, the P4+ stage-0 tables, the
// deparser and parser, then the implementation state and the static
// entries. The secondary role takes the table maps and bases only.
#include <exception>
#include <string>

#include "api/impl/qdx_impl_state.hpp"
#include "api/impl/vamir_impl.hpp"
#include "api/qdx_state.hpp"
#include "kyv/kyv_rss.hpp"
#include "impl_trace.hpp"
#include "sdk/asic/pd/asicpd.hpp"
#include "sdk/lib/p4/p4_global.hpp"
#include "sdk/lib/p4/p4plus_api.hpp"

namespace api::impl {

namespace {

constexpr const char *RXDMA_HANDLE = "vamir_rxdma";
// The receive-DMA tables of the RSS key and of the pass-through RSS table.
constexpr uint32_t TOEPLITZ_TABLE_ID = 102;
constexpr uint32_t TOEPLITZ_KEY_INDEX = 0;
constexpr uint32_t KYV_RSS_TABLE_ID = 103;
constexpr uint32_t PARSER_MAX_TRANSITION = 320;
constexpr uint32_t NO_STAGE_TABLE_OFFSET = 0xFFFFFFFF;

// The four programs' table maps, in load order.
struct table_maps_s {
    std::string cfg_path;
    p4pd_cfg_t p4, rxdma, txdma, sxdma;

    explicit table_maps_s(const std::string &path) :
        cfg_path(path), p4(map("vamir/p4_table_map.json")),
        rxdma(map("vamir/rxdma_table_map.json")), txdma(map("vamir/txdma_table_map.json")),
        sxdma(map("vamir/sxdma_table_map.json"))
    {
    }
    table_maps_s(const table_maps_s &) = delete;

    p4pd_cfg_t map(const char *file) const
    {
        return {file, "vamir_p4", "vamir_rxdma", "vamir_txdma", cfg_path.c_str()};
    }

    void load(void)
    {
        // A map that is not readable JSON raises the reader's error, which
        // names the file.
        try {
            IMPL_START_CHECK(p4pd_init(&p4) == P4PD_SUCCESS);
            IMPL_START_CHECK(p4pluspd_rxdma_init(&rxdma) == P4PD_SUCCESS);
            IMPL_START_CHECK(p4pluspd_txdma_init(&txdma) == P4PD_SUCCESS);
            IMPL_START_CHECK(p4pluspd_sxdma_init(&sxdma) == P4PD_SUCCESS);
        } catch (const std::exception &e) {
            IMPL_TRACE_ERR("table map not loaded: %s", e.what());
            IMPL_START_CHECK(!"a table map is readable");
        }
    }
};

p4pd_table_properties_t *
table_properties (uint32_t table_id)
{
    p4pd_table_properties_t *props = nullptr;
    IMPL_START_CHECK(p4pd_global_table_properties_get(table_id, &props) == P4PD_SUCCESS);
    return props;
}

// Where each P4+ program starts: its stage-0 table, and for the receive
// side the stage table of its second stage-0 table as the offset.
struct p4plus_stage0_s {
    uint32_t table_id;
    uint32_t offset_table_id;    // 0: no offset
    const char *control;
    const char *program;
    p4pd_pipeline_t pipe;
};

constexpr p4plus_stage0_s P4PLUS_STAGE0[] = {
    {104, 106, "vamir_rxdma", "rxdma_stage0.bin", P4PD_PIPELINE_RXDMA},
    {201, 0, "vamir_txdma", "txdma_stage0.bin", P4PD_PIPELINE_TXDMA},
    {301, 0, "vamir_sxdma", "sxdma_stage0.bin", P4PD_PIPELINE_SXDMA},
};

}    // namespace

sdk::sdk_ret_t
vamir_impl::pipeline_init (qdx_init_params_s *)
{
    namespace pd = sdk::asic::pd;

    table_maps_s maps(api::g_qdx_state->cfg_path());
    maps.load();
    IMPL_START_CHECK(pd::asicpd_program_hbm_table_base_addr() == sdk::SDK_RET_OK);
    IMPL_START_CHECK(pd::asicpd_p4plus_table_mpu_base_init(&maps.p4) == sdk::SDK_RET_OK);
    IMPL_START_CHECK(pd::asicpd_program_p4plus_table_mpu_base_pc() == sdk::SDK_RET_OK);
    IMPL_START_CHECK(pd::asicpd_toeplitz_init(RXDMA_HANDLE, TOEPLITZ_TABLE_ID,
                                              TOEPLITZ_KEY_INDEX) == sdk::SDK_RET_OK);
    IMPL_START_CHECK(kyv_toeplitz_init(RXDMA_HANDLE, KYV_RSS_TABLE_ID) == sdk::SDK_RET_OK);
    IMPL_START_CHECK(p4plus_table_init_() == sdk::SDK_RET_OK);
    IMPL_START_CHECK(pd::asicpd_table_mpu_base_init(&maps.p4) == sdk::SDK_RET_OK);
    IMPL_START_CHECK(pd::asicpd_program_table_mpu_pc() == sdk::SDK_RET_OK);
    pd::p4_deparser_cfg_s ingress = {7, 4, 1, 1, 1}, egress = {6, 2, 1, 1, 1};
    IMPL_START_CHECK(pd::asicpd_deparser_init(&ingress, &egress) == sdk::SDK_RET_OK);
    IMPL_START_CHECK(pd::asicpd_parser_set_max_transition(PARSER_MAX_TRANSITION) ==
                     sdk::SDK_RET_OK);

    IMPL_START_CHECK(g_qdx_impl_state.init(nullptr) == sdk::SDK_RET_OK);
    api::g_qdx_state->lif_db()->impl_state_set(g_qdx_impl_state.lif_impl_db());
    IMPL_START_CHECK(table_init_() == sdk::SDK_RET_OK);
    return sdk::SDK_RET_OK;
}

sdk::sdk_ret_t
vamir_impl::pipeline_secondary_init (void)
{
    namespace pd = sdk::asic::pd;

    table_maps_s maps(api::g_qdx_state->cfg_path());
    maps.load();
    IMPL_START_CHECK(pd::asicpd_set_hbm_table_base_addr() == sdk::SDK_RET_OK);
    IMPL_START_CHECK(pd::asicpd_p4plus_table_mpu_base_init(&maps.p4) == sdk::SDK_RET_OK);
    IMPL_START_CHECK(pd::asicpd_table_mpu_base_init(&maps.p4) == sdk::SDK_RET_OK);
    return sdk::SDK_RET_OK;
}

sdk::sdk_ret_t
vamir_impl::p4plus_table_init_ (void)
{
    for (const p4plus_stage0_s &s : P4PLUS_STAGE0) {
        p4pd_table_properties_t *props = table_properties(s.table_id);
        sdk::asic::p4plus_prog_s prog = {};
        prog.stageid = props->stage;
        prog.stage_tableid = props->stage_table_id;
        prog.stage_tableid_off =
            s.offset_table_id ? table_properties(s.offset_table_id)->stage_table_id
                              : NO_STAGE_TABLE_OFFSET;
        prog.control = s.control;
        prog.prog_name = s.program;
        prog.pipe = s.pipe;
        // A stage-0 table the chip refuses leaves that program unstarted;
        // the pipeline comes up without it.
        sdk::asic::pd::asicpd_p4plus_table_init(&prog, api::qdx_state::platform_type_);
    }
    return sdk::SDK_RET_OK;
}

}    // namespace api::impl
