// The daemon's process: its transport list, the engine set-up on the event
// thread "sidebandd_ev", the main thread's wait and the SIGUSR1 level toggle.
#pragma once

#include <ev.h>
#include <pthread.h>

#include <memory>
#include <string>
#include <vector>

#include "sdk/platform/ncsi/cmd_hndlr.hpp"

namespace spdlog {
class logger;
}

namespace sidebandd {

constexpr uint32_t k_ev_thread_id = 46;
// The daemon's IPC client id: its event thread's id.
constexpr uint32_t k_ipc_client_id = k_ev_thread_id;
// The CPLD's NC-SI start-up status and operating-system state.
constexpr uint32_t NCSI_BOOT_UP = 1, NCSI_BOOT_FAILED = 2;
constexpr uint32_t CPLD_REG_BOARD_ID = 0x80, CPLD_REG_OS_STATE = 0x52;
constexpr uint32_t OS_STATE_EXTDIAG = 1, OS_STATE_GOLDFW = 2;

// The entries of the transport list, in order.
extern std::vector<std::string> transport_modes;
// Every handler the engine gave, kept for the life of the process.
extern std::vector<sdk::platform::ncsi::CmdHndler *> engine_handlers;
extern std::shared_ptr<IpcService> ipc_service;

// The comma-separated entries of the first argument.
std::vector<std::string> split_transport_list(const std::string &arg);
// Sets up a transport and an engine handler per entry of transport_modes
// on loop (the event thread's), then the CPLD's operating-system state.
void InitNcsiMgr(struct ev_loop *loop);

// SIGUSR1 moves the logger between the configured level and info, when
// the configured one is above info.
void toggle_level(spdlog::logger &logger, int configured, int alternate);
// Waits for the thread, applying SIGUSR1's toggle once a second; 0 when the
// thread ended, else the join's error.
int wait_loop(pthread_t thread, const char *name, int configured);

// The whole daemon; its exit status.
int run(int argc, char **argv);

}    // namespace sidebandd
