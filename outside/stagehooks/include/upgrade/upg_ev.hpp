// The upgrade manager's stage hooks: a service registers a handler per
// stage under its name and IPC client id, and each stage event reaches it
// as an IPC request on that client's loop, answered with the handler's
// result.
#pragma once

#include <cstdint>
#include <string>

#include "ipc/ipc.hpp"
#include "sdk/sdk_ret.hpp"

namespace sdk::upg {

// Stage ids of stage messages (kind non-zero).
enum upg_stage_t : uint32_t {
    UPG_STAGE_NONE = 0,
    UPG_STAGE_COMPAT_CHECK = 2,
    UPG_STAGE_START = 3,
    UPG_STAGE_BACKUP = 4,
    UPG_STAGE_PREPARE = 5,
    UPG_STAGE_CONFIG_REPLAY = 6,
    UPG_STAGE_PRE_SYNC = 7,
    UPG_STAGE_SYNC = 8,
    UPG_STAGE_PRE_SWITCHOVER = 9,
    UPG_STAGE_SWITCHOVER = 10,
    UPG_STAGE_READY = 11,
    UPG_STAGE_PRE_RESPAWN = 12,
    UPG_STAGE_RESPAWN = 13,
    UPG_STAGE_ROLLBACK = 14,
    UPG_STAGE_REPEAL = 15,
    UPG_STAGE_FINISH = 16,
    UPG_STAGE_MAX = 20,
};

// A stage event as it travels: id at 0, kind at 4 (non-zero: a stage
// message, zero: a service event), mode at 8.
struct upg_ev_params_t {
    uint32_t id;
    uint8_t kind;
    uint8_t rsvd[3];
    uint32_t mode;
};
static_assert(sizeof(upg_ev_params_t) == 12);

using upg_ev_hdlr_cb = sdk_ret_t (*)(upg_ev_params_t *params);

struct upg_ev_hdlr_t {
    std::string svc_name;
    uint32_t svc_ipc_id;
    upg_ev_hdlr_cb handlers[UPG_STAGE_MAX];    // by id; null: answered 0
};

// The IPC request that carries a stage event to a service's client.
constexpr uint32_t UPG_EV_IPC_MSG_ID = 0x5550;

// Keeps the registration and serves its stage events on the calling
// thread's IPC client, which must be svc_ipc_id. One per service name.
sdk_ret_t upg_ev_hdlr_register(const upg_ev_hdlr_t &ev_hdlr);

// For tests and the upgrade manager's stand-ins.
namespace test {
// The registration kept for a service, or null.
const upg_ev_hdlr_t *registration(const std::string &svc_name);
// Sends ev to the service's client; cb gets the reply, whose payload is
// the handler's result (u32), or null when none came.
sdk_ret_t send_stage_event(uint32_t svc_ipc_id, const upg_ev_params_t &ev,
                           sdk::ipc::response_cb cb, const void *cookie, double timeout);
// Forgets every registration.
void reset(void);
}    // namespace test

}    // namespace sdk::upg
