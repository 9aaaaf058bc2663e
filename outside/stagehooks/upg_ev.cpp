/*
 * Keeps one registration per service name and routes stage requests to its handlers. Registering
 * copies the caller's table and hands that copy to the IPC layer as the context of stage_request,
 * which picks the handler by stage id and sends its result back as a 32-bit payload. The lock
 * guards the map, not the running handlers.
 */
#include "upgrade/upg_ev.hpp"

#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "callrecord/callrecord.hpp"

namespace sdk::upg {

namespace {

std::mutex g_lock;
// The IPC layer is given the raw pointer, so the entry here is what keeps the registration alive.
std::map<std::string, std::shared_ptr<upg_ev_hdlr_t>> g_registrations;

void
answer (sdk::ipc::ipc_msg_ptr msg, uint32_t result)
{
    sdk::ipc::respond(msg, &result, sizeof(result));
}

// Runs on the service's loop; ctx is its registration.
void
stage_request (sdk::ipc::ipc_msg_ptr msg, const void *ctx)
{
    const auto *reg = static_cast<const upg_ev_hdlr_t *>(ctx);
    upg_ev_params_t ev;
    // A short payload is refused before the copy, which would read past its end.
    if (msg->length() < sizeof(ev)) {
        answer(msg, SDK_RET_INVALID_ARG);
        return;
    }
    memcpy(&ev, msg->data(), sizeof(ev));
    // The bound keeps an id of 20 or more from indexing past the table; such an id is answered
    // like a stage without a handler.
    upg_ev_hdlr_cb handler = ev.id < UPG_STAGE_MAX ? reg->handlers[ev.id] : nullptr;
    answer(msg, handler ? handler(&ev) : SDK_RET_OK);
}

}    // namespace

sdk_ret_t
upg_ev_hdlr_register (const upg_ev_hdlr_t &ev_hdlr)
{
    const std::string args = ev_hdlr.svc_name + " " + std::to_string(ev_hdlr.svc_ipc_id);
    return callrecord::serve("upg_ev_hdlr_register", args, [&] {
        std::lock_guard<std::mutex> hold(g_lock);
        if (ev_hdlr.svc_name.empty() || g_registrations.count(ev_hdlr.svc_name)) {
            return SDK_RET_INVALID_ARG;
        }
        auto reg = std::make_shared<upg_ev_hdlr_t>(ev_hdlr);
        const sdk_ret_t r =
            sdk::ipc::reg_request_handler(UPG_EV_IPC_MSG_ID, stage_request, reg.get());
        // Kept only once the IPC layer has accepted it, so a failed attempt leaves the name free.
        if (r == SDK_RET_OK) {
            g_registrations[ev_hdlr.svc_name] = reg;
        }
        return r;
    });
}

namespace test {

const upg_ev_hdlr_t *
registration (const std::string &svc_name)
{
    std::lock_guard<std::mutex> hold(g_lock);
    auto it = g_registrations.find(svc_name);
    return it == g_registrations.end() ? nullptr : it->second.get();
}

sdk_ret_t
send_stage_event (uint32_t svc_ipc_id, const upg_ev_params_t &ev, sdk::ipc::response_cb cb,
                  const void *cookie, double timeout)
{
    return sdk::ipc::request(svc_ipc_id, UPG_EV_IPC_MSG_ID, &ev, sizeof(ev), cb, cookie, timeout);
}

void
reset (void)
{
    std::lock_guard<std::mutex> hold(g_lock);
    g_registrations.clear();
}

}    // namespace test

}    // namespace sdk::upg
