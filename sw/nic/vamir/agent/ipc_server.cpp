// The ipc thread's two requests. Payloads come from other processes and
// are taken only as long as they are: one that is shorter than its record
// is answered without being read.
#include "agent/svc/ipc_server.hpp"

#include <cstring>
#include <sstream>
#include <string>

#include "api/qdx_obj_key.hpp"
#include "api/qdx_if.hpp"
#include "api/qdx_state.hpp"
#include "qdx/trace_cb.hpp"
#include "sdk/lib/event_thread/event_thread.hpp"

namespace core {

namespace {

static_assert(sizeof(qdx_if_info_s) <= IF_INFO_LEN);

std::string
ret_text (sdk::sdk_ret_t ret)
{
    std::ostringstream text;
    text << ret;
    return text.str();
}

// The payload when it holds at least `len` bytes, else null.
const void *
payload (const sdk::ipc::ipc_msg_ptr &msg, size_t len)
{
    return msg->data() != nullptr && msg->length() >= len ? msg->data() : nullptr;
}

void
respond_status (const sdk::ipc::ipc_msg_ptr &msg, sdk::sdk_ret_t ret)
{
    uint32_t status = ret;
    sdk::ipc::respond(msg, &status, sizeof(status));
}

}    // namespace

void
ipc_read_cb (sdk::ipc::ipc_msg_ptr msg, const void *ctxt)
{
    (void)ctxt;
    ipc_if_read_reply_s reply = {};
    const void *data = payload(msg, sizeof(uint32_t));
    if (data == nullptr) {
        QDX_TRACE_ERR("Interface read request of %zu bytes, want %zu", msg->length(),
                      sizeof(uint32_t));
        reply.status = sdk::SDK_RET_INVALID_ARG;
        sdk::ipc::respond(msg, &reply, sizeof(reply));
        return;
    }
    if (api::g_qdx_state == nullptr) {
        reply.status = sdk::SDK_RET_INVALID_OP;    // the pipeline is not up
        sdk::ipc::respond(msg, &reply, sizeof(reply));
        return;
    }
    uint32_t ifindex;
    memcpy(&ifindex, data, sizeof(ifindex));
    // The key of an interface by its index: the index, four zero bytes,
    // two fill bytes and the card's MAC address.
    qdx_obj_key_s key = api::impl::obj_key_from_id(ifindex);
    qdx_if_info_s info = {};
    sdk::sdk_ret_t ret = qdx_if_read(&key, &info);
    if (ret == sdk::SDK_RET_OK) {
        memcpy(reply.info, &info, sizeof(info));
    } else {
        QDX_TRACE_ERR("Failed to read interface %s, err %s", key.str(), ret_text(ret).c_str());
    }
    reply.status = ret;
    sdk::ipc::respond(msg, &reply, sizeof(reply));
}

void
ipc_update_cb (sdk::ipc::ipc_msg_ptr msg, const void *ctxt)
{
    (void)ctxt;
    const void *data = payload(msg, sizeof(qdx_if_spec_s));
    if (data == nullptr) {
        QDX_TRACE_ERR("Interface update request of %zu bytes, want %zu", msg->length(),
                      sizeof(qdx_if_spec_s));
        respond_status(msg, sdk::SDK_RET_INVALID_ARG);
        return;
    }
    // A copy: the payload may sit at any alignment, and the update takes
    // the spec to change.
    qdx_if_spec_s spec;
    memcpy(&spec, data, sizeof(spec));
    qdx_if_info_s curr = {};
    if (qdx_if_read(&spec.key, &curr) != sdk::SDK_RET_OK) {
        QDX_TRACE_ERR("Interface %s not found", spec.key.str());
        respond_status(msg, sdk::SDK_RET_ENTRY_NOT_FOUND);
        return;
    }
    sdk::sdk_ret_t ret = qdx_if_update(&spec, 0);
    if (ret != sdk::SDK_RET_OK) {
        QDX_TRACE_ERR("Failed to update interface %s, err %s", spec.key.str(),
                      ret_text(ret).c_str());
    }
    respond_status(msg, ret);
}

void
ipc_server_thread_init (void *ctxt)
{
    (void)ctxt;
    sdk::event_thread::event_thread *self = sdk::event_thread::event_thread::current();
    if (self == nullptr ||
        sdk::ipc::ipc_init_ev(IPC_SERVER_CLIENT_ID, self->loop()) != sdk::SDK_RET_OK) {
        QDX_TRACE_ERR("IPC server cannot attach client %u", IPC_SERVER_CLIENT_ID);
        return;
    }
    sdk::ipc::reg_request_handler(MSG_ID_PORT_READ, ipc_read_cb, nullptr);
    sdk::ipc::reg_request_handler(MSG_ID_PORT_UPDATE, ipc_update_cb, nullptr);
}

void
ipc_server_thread_exit (void *ctxt)
{
    (void)ctxt;
}

}    // namespace core
