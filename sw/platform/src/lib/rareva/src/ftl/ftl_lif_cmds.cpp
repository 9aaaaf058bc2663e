// The flow-aging LIF's own commands: LIF_INIT, LIF_IDENTIFY, the
// attributes and the choice of age timeouts.
#include <atomic>
#include <cstring>

#include "rareva/ftl_dev.hpp"
#include "rareva/logger.hpp"

using namespace ftl_dev_if;

namespace {

// Carries out the LIF's own commands after the state machine has accepted them. Each action
// answers through the context's status and returns the null event, so none asks for a further
// step. LIF_INIT splits by role: the primary creates the LIF and publishes the record through
// init_done, while a secondary is told to try again until it sees that flag. Both roles then open
// access to the queue states, which needs the LIF's details to be in place.
constexpr uint32_t QSTATE_256B = 256;
constexpr uint32_t QSTATE_64B = 64;

}    // namespace

uint32_t
FtlLif::ftl_lif_init_action (uint32_t, ftl_lif_devcmd_ctx_t *ctx)
{
    // Drops what an earlier reset or stop left pending. LIF_INIT_PENDING stays set when the action
    // returns early, which keeps the state machine from logging every repeat.
    flags_ = uint8_t((flags_ & ~(RESET_PENDING | RESET_DESTROY | SCANNERS_STOP_PENDING)) |
                     LIF_INIT_PENDING);
    if (!primary()) {
        // The primary creates the LIF; until it has, try again.
        ctx->status = FTL_RC_EAGAIN;
        // The acquire pairs with the primary's release store below, so a secondary that sees the
        // flag also sees the rest of the record.
        if (__atomic_load_n(&pstate_->init_done, __ATOMIC_ACQUIRE) == 0) {
            return FTL_LIF_EV_NULL;
        }
        lif_pstate_to_hal_lif_info();
        flags_ &= ~LIF_INIT_PENDING;
        ctx->status = FTL_RC_SUCCESS;
        NIC_LOG_INFO("{}: created", name_);
    } else {
        if (LifInit() != 0) {
            ctx->status = FTL_RC_ERROR;
            return FTL_LIF_EV_NULL;
        }
        // Puts the created LIF's details into the record, where a secondary and a later restore
        // pick them up.
        hal_lif_info_to_lif_pstate();
        ctx->status = session_qctl_.pgm_pc_offset_get("scanner_session_stage0",
                                                      &pstate_->scanner_session_pc_offset);
        // The timestamp program is looked up only if the scanner's was found and the pipeline has
        // timestamps; otherwise the first result stands.
        if (ctx->status == FTL_RC_SUCCESS && ftl_pipeline_has_timestamps(host())) {
            ctx->status = mpu_timestamp_qctl_.pgm_pc_offset_get(
                "mpu_timestamp_stage0", &pstate_->mpu_timestamp_pc_offset);
        }
        // Everything else of the record is written before init_done.
        std::atomic_thread_fence(std::memory_order_seq_cst);
        __atomic_store_n(&pstate_->init_done, 1, __ATOMIC_RELEASE);
        flags_ &= ~LIF_INIT_PENDING;
        NIC_LOG_INFO("{}: created", name_);
    }
    qstate_access_init_all();
    return FTL_LIF_EV_NULL;
}

void
FtlLif::qstate_access_init_all (void)
{
    // These byte sizes must agree with the size codes ftl_lif_create_action gives the same queue
    // types.
    session_qctl_.qstate_access_init(QSTATE_256B);
    conntrack_qctl_.qstate_access_init(QSTATE_256B);
    pollers_qctl_.qstate_access_init(QSTATE_64B);
    mpu_timestamp_qctl_.qstate_access_init(QSTATE_64B);
}

uint32_t
FtlLif::ftl_lif_identify_action (uint32_t, ftl_lif_devcmd_ctx_t *ctx)
{
    auto *cmd = reinterpret_cast<lif_identify_cmd *>(ctx->cmd);
    if (cmd->type != FTL_LIF_TYPE_BASE) {
        NIC_LOG_ERR("{}: bad lif type {}", name_, +cmd->type);
        ctx->status = FTL_RC_EINVAL;
        return FTL_LIF_EV_NULL;
    }
    if (cmd->ver != FTL_IDENTITY_VERSION) {
        NIC_LOG_ERR("{}: unsupported version {}", name_, +cmd->ver);
        ctx->status = FTL_RC_EVERSION;
        return FTL_LIF_EV_NULL;
    }
    // The caller must supply a response buffer large enough for a lif_identity; it is cleared
    // first so that fields not set below read as zero.
    auto *ident = static_cast<lif_identity *>(ctx->resp_data);
    memset(ident, 0, sizeof(*ident));
    ident->version = FTL_IDENTITY_VERSION;
    ident->lif_id = uint16_t(hal_lif_info.lif_id);
    // The counts come from the queue controllers, the burst settings from the device
    // specification.
    ident->session = {session_qctl_.qcount(), 0, spec_->session_burst_size,
                      spec_->session_burst_resched_time_us};
    ident->conntrack = {conntrack_qctl_.qcount(), 0, spec_->conntrack_burst_size,
                        spec_->conntrack_burst_resched_time_us};
    ident->poller_qcount = pollers_qctl_.qcount();
    ident->poller_qdepth = spec_->sw_poller_qdepth;
    ident->mpu_timestamp_qcount = mpu_timestamp_qctl_.qcount();
    ctx->cpl->byte1 = FTL_IDENTITY_VERSION;
    return FTL_LIF_EV_NULL;
}

uint32_t
FtlLif::ftl_lif_getattr_action (uint32_t, ftl_lif_devcmd_ctx_t *ctx)
{
    auto *cmd = reinterpret_cast<lif_getattr_cmd *>(ctx->cmd);
    void *resp = ctx->resp_data;
    switch (cmd->attr) {
    case FTL_LIF_ATTR_NAME:
        // Without a response buffer the command still succeeds and simply returns no data; the
        // timeout attributes below behave likewise.
        if (resp != nullptr) {
            // At most 15 characters and their NUL.
            size_t len = strnlen(hal_lif_info.name, FTL_LIF_NAME_SIZE - 1);
            // A 20-character name comes back as its first 15 characters and a NUL; for shorter
            // names the buffer beyond the NUL is left untouched.
            memcpy(resp, hal_lif_info.name, len);
            static_cast<char *>(resp)[len] = '\0';
        }
        break;
    case FTL_LIF_ATTR_NORMAL_AGE_TMO:
        if (resp != nullptr) {
            normal_age_tmo_cb_get(static_cast<qdx_ftl_flow_age_timeout_s *>(resp));
        }
        break;
    case FTL_LIF_ATTR_ACCEL_AGE_TMO:
        if (resp != nullptr) {
            accel_age_tmo_cb_get(static_cast<qdx_ftl_flow_age_accel_timeouts_s *>(resp));
        }
        break;
    case FTL_LIF_ATTR_METRICS:
        metrics_get(ctx, cmd->qtype);
        break;
    case FTL_LIF_ATTR_FORCE_SESSION_EXPIRED_TS:
        // Travels in the completion itself, so no response buffer is needed.
        ctx->cpl->force_session_expired_ts = force_session_expired_ts_get();
        break;
    default:
        NIC_LOG_ERR("{}: unknown ATTR {}", name_, +cmd->attr);
        ctx->status = FTL_RC_EINVAL;
        break;
    }
    return FTL_LIF_EV_NULL;
}

void
FtlLif::metrics_get (ftl_lif_devcmd_ctx_t *ctx, uint8_t qtype)
{
    // Conntrack scanners are refused here as well, although queues() has a controller for them.
    if (qtype != FTL_QTYPE_SCANNER_SESSION && qtype != FTL_QTYPE_POLLER &&
        qtype != FTL_QTYPE_MPU_TIMESTAMP) {
        NIC_LOG_ERR("{}: Unsupported qtype {}", name_, qtype);
        ctx->status = FTL_RC_EQTYPE;
        return;
    }
    if (ctx->resp_data != nullptr) {
        ctx->status = queues(ftl_qtype_e(qtype)).metrics_get(
            static_cast<lif_attr_metrics_t *>(ctx->resp_data));
    }
}

uint32_t
FtlLif::ftl_lif_setattr_action (uint32_t, ftl_lif_devcmd_ctx_t *ctx)
{
    auto *cmd = reinterpret_cast<lif_setattr_cmd *>(ctx->cmd);
    switch (cmd->attr) {
    case FTL_LIF_ATTR_NAME: {
        // A secondary's request is ignored yet reported as successful, since only the primary
        // names the LIF.
        if (!primary()) {
            break;
        }
        // The caller's 16 bytes need not end in a NUL.
        char lif_name[FTL_LIF_NAME_SIZE] = {};
        // Copies 15 bytes, leaving the sixteenth as the NUL from the initialiser.
        memcpy(lif_name, cmd->name, FTL_LIF_NAME_SIZE - 1);
        if (LifNameSet(lif_name) != 0) {
            ctx->status = FTL_RC_ERROR;
            break;
        }
        // Recorded only after the name was accepted; name_set makes HAL-up apply it again.
        memcpy(pstate_->name, lif_name, FTL_LIF_NAME_SIZE);
        pstate_->name_set = 1;
        break;
    }
    case FTL_LIF_ATTR_NORMAL_AGE_TMO:
        normal_age_tmo_cb_set(&cmd->normal_tmo);
        break;
    case FTL_LIF_ATTR_ACCEL_AGE_TMO:
        accel_age_tmo_cb_set(&cmd->accel_tmo);
        break;
    case FTL_LIF_ATTR_METRICS:
        // Metrics are known but read-only, hence EPERM and not the EINVAL given for an unknown
        // attribute.
        ctx->status = FTL_RC_EPERM;
        break;
    case FTL_LIF_ATTR_FORCE_SESSION_EXPIRED_TS:
        force_session_expired_ts_set(cmd->force_session_expired_ts);
        break;
    default:
        NIC_LOG_ERR("{}: unknown ATTR {}", name_, +cmd->attr);
        ctx->status = FTL_RC_EINVAL;
        break;
    }
    return FTL_LIF_EV_NULL;
}

uint32_t
FtlLif::ftl_lif_accel_aging_ctl_action (uint32_t, ftl_lif_devcmd_ctx_t *ctx)
{
    auto *cmd = reinterpret_cast<accel_aging_ctl_cmd *>(ctx->cmd);
    // Any nonzero enable_sense selects the accelerated record, zero the normal one.
    ctx->status = cmd->enable_sense ? accel_age_tmo_cb_select() : normal_age_tmo_cb_select();
    return FTL_LIF_EV_NULL;
}
