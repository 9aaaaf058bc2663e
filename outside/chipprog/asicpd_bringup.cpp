// The pipeline's bring-up calls of the simulated chip. Each checks what the
// chip would refuse and logs itself; a step that later steps need is marked
// done, and those steps are refused before it.
#include <utility>

#include "chipsim/chipsim.hpp"
#include "sdk/asic/pd/asicpd.hpp"
#include "sdk/lib/p4/p4_api.hpp"
#include "sdk/lib/p4/p4plus_api.hpp"

namespace sdk::asic::pd {

namespace {

using chipsim::call_e;
using chipsim::call_s;

// Serves a call whose op checks and does the work; on success the step is
// marked done.
template <typename Op>
sdk_ret_t
step (call_s c, Op &&op)
{
    call_e call = c.call;
    sdk_ret_t ret = chipsim::detail::serve(std::move(c), std::forward<Op>(op));
    if (ret == SDK_RET_OK) {
        chipsim::detail::step_done(call);
    }
    return ret;
}

// The MPU bases are taken from a loaded table map of the named program.
sdk_ret_t
mpu_base_init (call_e call, p4pd_cfg_t *cfg, p4pd_error_t (*map_loaded)(void))
{
    call_s c{.call = call, .name = cfg && cfg->p4pd_pgm_name ? cfg->p4pd_pgm_name : ""};
    return step(std::move(c), [&](call_s &) {
        if (cfg == nullptr || cfg->p4pd_pgm_name == nullptr || *cfg->p4pd_pgm_name == '\0') {
            return SDK_RET_INVALID_ARG;
        }
        return map_loaded() == P4PD_SUCCESS ? SDK_RET_OK : SDK_RET_INVALID_OP;
    });
}

// Table 0 is in every loaded map: records exist for every id below the
// program's maximum.
p4pd_error_t
p4_map_loaded (void)
{
    p4pd_table_properties_t *p = nullptr;
    return p4pd_table_properties_get(0, &p);
}

p4pd_error_t
p4plus_maps_loaded (void)
{
    p4pd_table_properties_t *p = nullptr;
    return p4pluspd_rxdma_table_properties_get(0, &p) == P4PD_SUCCESS &&
                   p4pluspd_txdma_table_properties_get(0, &p) == P4PD_SUCCESS
               ? P4PD_SUCCESS
               : P4PD_FAIL;
}

// Program counters are programmed over the MPU bases set before.
sdk_ret_t
mpu_pc (call_e call, call_e needs)
{
    return step(call_s{.call = call}, [&](call_s &) {
        return chipsim::detail::step_was_done(needs) ? SDK_RET_OK : SDK_RET_INVALID_OP;
    });
}

}    // namespace

sdk_ret_t
asicpd_table_mpu_base_init (p4pd_cfg_t *cfg)
{
    return mpu_base_init(call_e::TABLE_MPU_BASE_INIT, cfg, p4_map_loaded);
}

sdk_ret_t
asicpd_p4plus_table_mpu_base_init (p4pd_cfg_t *cfg)
{
    return mpu_base_init(call_e::P4PLUS_TABLE_MPU_BASE_INIT, cfg, p4plus_maps_loaded);
}

sdk_ret_t
asicpd_program_table_mpu_pc (void)
{
    return mpu_pc(call_e::TABLE_MPU_PC, call_e::TABLE_MPU_BASE_INIT);
}

sdk_ret_t
asicpd_program_p4plus_table_mpu_base_pc (void)
{
    return mpu_pc(call_e::P4PLUS_TABLE_MPU_BASE_PC, call_e::P4PLUS_TABLE_MPU_BASE_INIT);
}

sdk_ret_t
asicpd_toeplitz_init (const char *handle, uint32_t tableid, uint32_t key_index)
{
    call_s c{.call = call_e::TOEPLITZ_INIT, .table_id = tableid, .index = key_index,
             .name = handle ? handle : ""};
    return step(std::move(c), [&](call_s &) {
        // The RSS table is a receive-DMA table.
        p4pd_table_properties_t *p = nullptr;
        if (handle == nullptr || *handle == '\0' ||
            p4pluspd_rxdma_table_properties_get(tableid, &p) != P4PD_SUCCESS ||
            p->table_name == nullptr) {
            return SDK_RET_INVALID_ARG;
        }
        return SDK_RET_OK;
    });
}

sdk_ret_t
asicpd_deparser_init (p4_deparser_cfg_s *ingress, p4_deparser_cfg_s *egress)
{
    call_s c{.call = call_e::DEPARSER_INIT};
    for (const p4_deparser_cfg_s *d : {ingress, egress}) {
        if (d && chipsim::detail::logging()) {
            c.data.insert(c.data.end(), {d->field_start, d->field_count, d->csum_update,
                                         d->crc_update, d->length_update});
        }
    }
    return step(std::move(c), [&](call_s &) {
        return ingress && egress ? SDK_RET_OK : SDK_RET_INVALID_ARG;
    });
}

sdk_ret_t
asicpd_parser_set_max_transition (uint32_t max_transition)
{
    return step(call_s{.call = call_e::PARSER_MAX_TRANSITION, .length = max_transition},
                [&](call_s &) {
                    // A parser that may take no transition parses no packet.
                    return max_transition ? SDK_RET_OK : SDK_RET_INVALID_ARG;
                });
}

sdk_ret_t
asicpd_p4plus_table_init (sdk::asic::p4plus_prog_s *prog,
                          sdk::platform::platform_type_t platform)
{
    call_s c{.call = call_e::P4PLUS_TABLE_INIT, .length = platform};
    if (prog) {
        c.table_id = prog->stageid;
        c.index = prog->stage_tableid;
        c.addr = prog->stage_tableid_off;
        c.mode = prog->pipe;
        c.name = prog->control ? prog->control : "";
    }
    return step(std::move(c), [&](call_s &) {
        if (prog == nullptr || prog->control == nullptr || prog->prog_name == nullptr ||
            prog->pipe < P4PD_PIPELINE_RXDMA || prog->pipe > P4PD_PIPELINE_SXDMA ||
            platform > sdk::platform::PLATFORM_TYPE_RTL) {
            return SDK_RET_INVALID_ARG;
        }
        return SDK_RET_OK;
    });
}

}    // namespace sdk::asic::pd
