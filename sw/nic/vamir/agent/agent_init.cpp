// The agent's start and the spawns of its three server threads, event
// threads that the core threads' walkers leave alone.
#include "agent/svc/agent_init.hpp"

#include <sched.h>

#include <cstdlib>
#include <initializer_list>

#include "agent/core/agent_state.hpp"
#include "agent/svc/grpc_server.hpp"
#include "agent/svc/ipc_server.hpp"
#include "agent/svc/svc_req_map.hpp"
#include "sdk/lib/event_thread/event_thread.hpp"
#include "sdk/trace.hpp"
#include "svc/svc_server.hpp"

namespace {

using sdk::event_thread::event_thread;

constexpr uint32_t SERVER_THREAD_FLAGS = 1;

struct server_thread_s {
    const char *name;
    uint32_t id;
    sdk::event_thread::loop_init_func_t init;
    sdk::event_thread::loop_exit_func_t exit;
    const char *assert_text;
    const char *failure_text;
};

constexpr server_thread_s SVC_THREAD = {
    "svc", core::THREAD_ID_SVC_SERVER, core::svc_server_thread_init,
    core::svc_server_thread_exit, "ASSERT FAILURE((g_svc_server_thread != NULL))",
    "Service server thread create failure"};
constexpr server_thread_s GRPC_THREAD = {
    "grpc", core::THREAD_ID_GRPC_REG, core::grpc_reg_thread_init, core::grpc_reg_thread_exit,
    "ASSERT FAILURE((g_grpc_reg_thread != NULL))", "Grpc registrition thread create failure"};
constexpr server_thread_s IPC_THREAD = {
    "ipc", core::THREAD_ID_IPC_SERVER, core::ipc_server_thread_init,
    core::ipc_server_thread_exit, "ASSERT FAILURE((g_ipc_server_thread != NULL))",
    "IPC server thread create failure"};

// The thread made and started with start_ctxt, or null for its own object.
// The process cannot serve without it: a thread that cannot be made ends
// the process, as an assertion would.
sdk::sdk_ret_t
spawn (const server_thread_s &t, void *start_ctxt)
{
    event_thread *thr = event_thread::factory(
        t.name, t.id, sdk::lib::THREAD_ROLE_CONTROL, 0, t.init, t.exit, nullptr,
        static_cast<uint32_t>(sched_get_priority_max(SCHED_OTHER)), SCHED_OTHER,
        SERVER_THREAD_FLAGS);
    if (thr == nullptr) {
        SDK_TRACE_ERR("%s", t.assert_text);
        SDK_TRACE_ERR("%s", t.failure_text);
        abort();
    }
    thr->start(start_ctxt ? start_ctxt : thr);
    return sdk::SDK_RET_OK;
}

}    // namespace

sdk::sdk_ret_t
spawn_svc_server_thread (void)
{
    core::svc_req_map_register(core::svc_req_cfg_msg);
    return spawn(SVC_THREAD, const_cast<char *>(core::SVC_SERVER_SOCK_PATH));
}

sdk::sdk_ret_t
spawn_grpc_reg_thread (void)
{
    return spawn(GRPC_THREAD, nullptr);
}

sdk::sdk_ret_t
spawn_ipc_server_thread (void)
{
    return spawn(IPC_THREAD, nullptr);
}

sdk::sdk_ret_t
qdx_agent_init (void)
{
    sdk::sdk_ret_t ret = core::agent_state::init();
    if (ret != sdk::SDK_RET_OK) {
        return ret;
    }
    for (auto spawn_fn : {spawn_svc_server_thread, spawn_grpc_reg_thread, spawn_ipc_server_thread}) {
        ret = spawn_fn();
        if (ret != sdk::SDK_RET_OK) {
            return ret;
        }
    }
    return sdk::SDK_RET_OK;
}
