// The agent's gRPC server: the seven management services on the loopback
// address, run by the grpc thread for the life of the process.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace core {

constexpr char GRPC_SERVER_HOST[] = "127.0.0.1";
constexpr uint16_t GRPC_SERVER_PORT = 11357;
// The largest message the server takes or sends, unless
// QDX_GRPC_MAX_MSG_SIZE (bytes, 1 to GRPC_MAX_MSG_SIZE_LIMIT) says
// otherwise: a client cannot make the server hold more than that for one
// call.
constexpr size_t GRPC_MAX_MSG_SIZE_DEFAULT = 16u << 20;
constexpr size_t GRPC_MAX_MSG_SIZE_LIMIT = 256u << 20;

// "127.0.0.1:11357" once the grpc thread has set it up; empty before.
// Written once, before grpc_server_addr_set() turns true; read it only
// after that.
extern std::string g_grpc_server_addr;
bool grpc_server_addr_set(void);

// The message size cap from the environment; the default for a value that
// is not a number in range.
size_t grpc_max_msg_size(void);

// The grpc thread's entry: builds the services and the server and waits on
// it; returns only when the server cannot be started or stops.
void grpc_reg_thread_init(void *ctxt);
void grpc_reg_thread_exit(void *ctxt);

}    // namespace core
