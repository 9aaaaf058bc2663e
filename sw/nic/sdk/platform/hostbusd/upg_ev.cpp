// The server's part in an upgrade: its handlers of the upgrade manager's
// stages, served on the server's loop.
#include "hostbusd/upgrade.hpp"
#include "ipc/ipc.hpp"
#include "pciesvc/pciesys.hpp"
#include "upgrade/upg_ev.hpp"

namespace {

namespace upg = sdk::upg;

// Used twice in upg_ev_init, for the IPC endpoint and in the registration. The two must agree, or
// the manager's messages would not find this service.
constexpr uint32_t PCIEMGR_IPC_ID = 2;
constexpr uint32_t PRE_RESPAWN_ROLLBACK_MODE = 1;

struct ev_name_s {
    uint32_t id;
    const char *name;
};

// For the log only. The numbers leave a gap from 17 to 19, and those ids come out as "uknown".
const ev_name_s STAGE_NAMES[] = {
    {2, "UPGMGR_MSG_ID_COMPAT_CHECK"}, {3, "UPGMGR_MSG_ID_START"},
    {4, "UPGMGR_MSG_ID_BACKUP"},       {5, "UPGMGR_MSG_ID_PREPARE"},
    {6, "UPGMGR_MSG_ID_CONFIG_REPLAY"}, {7, "UPGMGR_MSG_ID_PRE_SYNC"},
    {8, "UPGMGR_MSG_ID_SYNC"},         {9, "UPGMGR_MSG_ID_PRE_SWITCHOVER"},
    {10, "UPGMGR_MSG_ID_SWITCHOVER"},  {11, "UPGMGR_MSG_ID_READY"},
    {12, "UPGMGR_MSG_ID_PRE_RESPAWN"}, {13, "UPGMGR_MSG_ID_RESPAWN"},
    {14, "UPGMGR_MSG_ID_ROLLBACK"},    {15, "UPGMGR_MSG_ID_REPEAL"},
    {16, "UPGMGR_MSG_ID_FINISH"},      {20, "UPGMGR_MSG_ID_MAX"},
};
// These numbers overlap those of the stages: 2 is SVC_UP here and COMPAT_CHECK there. The kind of
// the event decides which list applies.
const ev_name_s EVENT_NAMES[] = {
    {1, "UPGMGR_EVENT_ID_SVC_CHECK"},
    {2, "UPGMGR_EVENT_ID_SVC_UP"},
    {3, "UPGMGR_EVENT_ID_EXIT"},
    {6, "UPGMGR_EVENT_ID_MAX"},
};

// An id that is not listed gives a fixed word and never null, so the result can go straight to a
// %s.
template <size_t N>
const char *
lookup (const ev_name_s (&names)[N], uint32_t id)
{
    for (const ev_name_s &n : names) {
        if (n.id == id) {
            return n.name;
        }
    }
    return "uknown";
}

void
log_event (const upg::upg_ev_params_t *ev)
{
    const char *name = ev->kind ? lookup(STAGE_NAMES, ev->id) : lookup(EVENT_NAMES, ev->id);
    pciesys_loginfo("Upgrade handler, event %s mode %u\n", name, ev->mode);
}

// Turns the save's negative result into the error the manager understands. The backup and
// pre-respawn handlers share it.
sdk::sdk_ret_t
state_save_result (void)
{
    if (upgrade_state_save() < 0) {
        pciesys_logerror("Upgrade handler, state save failed\n");
        return sdk::SDK_RET_ERR;
    }
    return sdk::SDK_RET_OK;
}

sdk::sdk_ret_t
compat_check (upg::upg_ev_params_t *ev)
{
    log_event(ev);
    return sdk::SDK_RET_OK;
}

sdk::sdk_ret_t
backup (upg::upg_ev_params_t *ev)
{
    log_event(ev);
    return state_save_result();
}

sdk::sdk_ret_t
pre_respawn (upg::upg_ev_params_t *ev)
{
    log_event(ev);
    // Only a respawn that belongs to a rollback needs the state saved here. In the other modes the
    // stage succeeds at once.
    if (ev->mode != PRE_RESPAWN_ROLLBACK_MODE) {
        return sdk::SDK_RET_OK;
    }
    const sdk::sdk_ret_t r = state_save_result();
    if (r == sdk::SDK_RET_OK) {
        // Marked only after a good save: the mark makes hostbusd_params restore the state, so it
        // must not be set when there is none to restore.
        upgrade_rollback_begin();
    }
    return r;
}

// Nothing is left to do at this stage, since the rollback's state is saved before the respawn.
sdk::sdk_ret_t
rollback (upg::upg_ev_params_t *ev)
{
    log_event(ev);
    return sdk::SDK_RET_OK;
}

// The end of an upgrade that is given up. It reports success in any case, as upgrade_failed
// returns nothing that is looked at.
sdk::sdk_ret_t
repeal (upg::upg_ev_params_t *ev)
{
    log_event(ev);
    upgrade_failed();
    return sdk::SDK_RET_OK;
}

// The end of an upgrade that went through: upgrade_complete removes the saved files and ends the
// progress.
sdk::sdk_ret_t
finish (upg::upg_ev_params_t *ev)
{
    log_event(ev);
    upgrade_complete();
    return sdk::SDK_RET_OK;
}

}    // namespace

// Opens the IPC endpoint on the default event loop first and registers the handlers after it, so
// they run on the server's own loop and must not block it.
void
upg_ev_init (void)
{
    pciesys_loginfo("Upgrade handler, registering for ipc events\n");
    sdk::ipc::ipc_init_ev_default(PCIEMGR_IPC_ID);
    // Zeroed first, so the stages with no handler below keep a null entry.
    upg::upg_ev_hdlr_t reg = {};
    reg.svc_name = "pciemgr";
    reg.svc_ipc_id = PCIEMGR_IPC_ID;
    reg.handlers[upg::UPG_STAGE_COMPAT_CHECK] = compat_check;
    reg.handlers[upg::UPG_STAGE_BACKUP] = backup;
    reg.handlers[upg::UPG_STAGE_PRE_RESPAWN] = pre_respawn;
    reg.handlers[upg::UPG_STAGE_ROLLBACK] = rollback;
    reg.handlers[upg::UPG_STAGE_REPEAL] = repeal;
    reg.handlers[upg::UPG_STAGE_FINISH] = finish;
    upg::upg_ev_hdlr_register(reg);
}
