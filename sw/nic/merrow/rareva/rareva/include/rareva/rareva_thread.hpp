// The device manager's thread "rareva" of the agent process: the callbacks
// the thread skeleton runs it with, the IPC events it forwards to the one
// DeviceManager, and what other callers may ask of it.
#pragma once

#include <atomic>

#include "ipc/ipc.hpp"
#include "qdx/service_entries.hpp"
#include "sdk/lib/event_thread/event_thread.hpp"
#include "sdk/sdk_ret.hpp"
#include "sdk/upgrade_mode.hpp"

class DeviceManager;

namespace rareva::rarevaapi {

// Built by the init callback, cleared by the exit callback; other threads
// read it.
extern std::atomic<DeviceManager *> g_devmgr;
// Flushes standard output and standard error before each loop iteration
// (primary role only).
extern sdk::event_thread::prepare_t g_ev_prepare;

// The thread's callbacks; ctx of init is the event thread, whose data is
// the agent's state.
void rareva_thread_init(void *ctx);
void rareva_thread_exit(void *ctx);
void rareva_event_handler(void *msg, void *ctx);
sdk::sdk_ret_t rareva_thread_suspend_cb(void *ctx);
sdk::sdk_ret_t rareva_thread_resume_cb(void *ctx);
// The callbacks above, as the agent hands them to the skeleton.
core::rareva_entries_s rareva_thread_entries(void);

// The IPC handlers.
void port_event_handler_(sdk::ipc::ipc_msg_ptr msg, const void *ctx);
void xcvr_event_handler_(sdk::ipc::ipc_msg_ptr msg, const void *ctx);
void asic_init_done_event_handler_(sdk::ipc::ipc_msg_ptr msg, const void *ctx);
void host_dev_up_event_handler_(sdk::ipc::ipc_msg_ptr msg, const void *ctx);
void host_dev_down_event_handler_(sdk::ipc::ipc_msg_ptr msg, const void *ctx);
void host_device_profile_upd_event_handler_(sdk::ipc::ipc_msg_ptr msg, const void *ctx);
void ftldev_info_handler_(sdk::ipc::ipc_msg_ptr msg, const void *ctx);

DeviceManager *devmgr_if(void);

}    // namespace rareva::rarevaapi

namespace rareva {

// False until the manager has handled the chip coming up.
bool rareva_init_done(void);
// Hands the devices a queue configuration update; false without a manager
// or when a device fails it.
bool rareva_queue_config_update(void);

// Upgrade hooks of this process: nothing to do, success.
sdk::sdk_ret_t rareva_upg_init(void);
sdk::sdk_ret_t rareva_backup_objs(void);
sdk::sdk_ret_t rareva_filter_backup(sdk::platform::sysinit_mode_t mode);
sdk::sdk_ret_t rareva_filter_restore(sdk::platform::sysinit_mode_t mode);

}    // namespace rareva

namespace api {

sdk::sdk_ret_t rareva_upg_graceful_init(void);
sdk::sdk_ret_t rareva_upg_hitless_init(void);

}    // namespace api
