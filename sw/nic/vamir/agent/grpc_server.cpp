// The grpc thread: the seven services, registered in the order their
// clients know them, behind one synchronous server on the loopback
// address. The server's Wait keeps the thread for the life of the process,
// so the thread's own loop never runs.
#include "agent/svc/grpc_server.hpp"

#include <grpc/grpc.h>
#include <grpcpp/security/server_credentials.h>
#include <grpcpp/server.h>
#include <grpcpp/server_builder.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <memory>

#include "qdx/trace_cb.hpp"
#include "svc/agent_services.hpp"

namespace core {

std::string g_grpc_server_addr;

namespace {

std::atomic<bool> g_grpc_addr_set{false};

void
svc_reg (void)
{
    auto services = std::make_unique<agent_services_s>();
    grpc_init();
    g_grpc_server_addr = std::string(GRPC_SERVER_HOST) + ":" + std::to_string(GRPC_SERVER_PORT);
    g_grpc_addr_set.store(true, std::memory_order_release);

    const int max_size = static_cast<int>(grpc_max_msg_size());
    grpc::ServerBuilder builder;
    builder.SetMaxReceiveMessageSize(max_size);
    builder.SetMaxSendMessageSize(max_size);
    builder.AddListeningPort(g_grpc_server_addr, grpc::InsecureServerCredentials());
    services->register_all(builder);
    QDX_TRACE_INFO("gRPC server listening on ... %s", g_grpc_server_addr.c_str());

    std::unique_ptr<grpc::Server> server = builder.BuildAndStart();
    if (server == nullptr) {
        QDX_TRACE_ERR("gRPC server cannot listen on %s", g_grpc_server_addr.c_str());
        return;
    }
    server->Wait();
}

}    // namespace

bool
grpc_server_addr_set (void)
{
    return g_grpc_addr_set.load(std::memory_order_acquire);
}

size_t
grpc_max_msg_size (void)
{
    const char *text = getenv("QDX_GRPC_MAX_MSG_SIZE");
    if (text == nullptr || *text == '\0') {
        return GRPC_MAX_MSG_SIZE_DEFAULT;
    }
    char *end = nullptr;
    errno = 0;
    unsigned long long size = strtoull(text, &end, 10);
    if (errno != 0 || *end != '\0' || *text == '-' || size == 0 ||
        size > GRPC_MAX_MSG_SIZE_LIMIT) {
        QDX_TRACE_ERR("QDX_GRPC_MAX_MSG_SIZE %s is not a size from 1 to %zu, using %zu", text,
                      GRPC_MAX_MSG_SIZE_LIMIT, GRPC_MAX_MSG_SIZE_DEFAULT);
        return GRPC_MAX_MSG_SIZE_DEFAULT;
    }
    return static_cast<size_t>(size);
}

void
grpc_reg_thread_init (void *ctxt)
{
    (void)ctxt;
    svc_reg();
}

void
grpc_reg_thread_exit (void *ctxt)
{
    (void)ctxt;
}

}    // namespace core
