// The agent process's core threads: their spawn functions, which the
// pipeline API calls during its start, and the walkers that its upgrade
// and shutdown paths use to wait for, stop, suspend, resume and poll them.
// The walkers touch only the core threads (ids 33 to 46) and never the
// thread that calls them.
#pragma once

#include <csignal>
#include <cstdint>

#include "sdk/sdk_ret.hpp"

namespace core {

class qdx_state_base;

constexpr uint32_t THREAD_ID_CORE_MIN = 33;
constexpr uint32_t THREAD_ID_API = 34;
constexpr uint32_t THREAD_ID_RAREVA = 36;
constexpr uint32_t THREAD_ID_PCIEMGR = 37;
constexpr uint32_t THREAD_ID_ROUTING = 39;
constexpr uint32_t THREAD_ID_CORE_MAX = 46;
// Set in the flags of a thread that upgrades leave running.
constexpr uint32_t THREAD_FLAG_NO_SUSPEND = 2;

// Create and start one core thread each; a thread object that cannot be
// made ends the process.
sdk::sdk_ret_t spawn_api_thread(qdx_state_base *state);
sdk::sdk_ret_t spawn_routing_thread(qdx_state_base *state);
// Not on an RTL simulation, nor in a process without the service's
// library. The pciemgr spawn returns once the PCIe manager has started.
sdk::sdk_ret_t spawn_rareva_thread(qdx_state_base *state);
sdk::sdk_ret_t spawn_pciemgr_thread(qdx_state_base *state);
sdk::sdk_ret_t spawn_worker_thread(qdx_state_base *state);

bool is_rareva_ready(void);
bool is_routing_thread_ready(void);

// Joins and destroys every core thread but the caller's.
void threads_wait(void);
// Stops every core thread but the caller's, then waits for them.
void teardown(void);
// The first failure ends the walk; threads suspended before it stay so.
sdk::sdk_ret_t threads_suspend(void);
sdk::sdk_ret_t threads_resume(void);
// True when every core thread (every suspendable one, for the last two)
// is ready, suspended or running again; true when there is none.
bool threads_ready(void);
bool threads_suspended(void);
bool threads_resumed(void);

using sig_handler_t = void (*)(int signo, siginfo_t *info, void *ucontext);
// SDK_RET_ERR for a null handler.
sdk::sdk_ret_t sig_init(int signo, sig_handler_t handler);

}    // namespace core
