// The agent's start: its state, then the threads of its servers (the
// service socket, gRPC, IPC). main calls it once the pipeline is up.
#pragma once

#include <cstdint>

#include "sdk/sdk_ret.hpp"

namespace core {

constexpr uint32_t THREAD_ID_SVC_SERVER = 49;
constexpr uint32_t THREAD_ID_GRPC_REG = 50;
constexpr uint32_t THREAD_ID_IPC_SERVER = 51;
// The service socket, below the card root.
constexpr char SVC_SERVER_SOCK_PATH[] = "/var/run/qdx_svc_server_sock";

}    // namespace core

// The agent state's failure, else 0 once the three threads run.
sdk::sdk_ret_t qdx_agent_init(void);
// Each returns 0; a thread that cannot be made ends the process.
sdk::sdk_ret_t spawn_svc_server_thread(void);
sdk::sdk_ret_t spawn_grpc_reg_thread(void);
sdk::sdk_ret_t spawn_ipc_server_thread(void);
