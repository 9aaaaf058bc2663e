// Whether a gRPC server carries a method, whatever the method answers: a
// request that is not a message reaches a carried method's handler, which
// cannot parse it (INTERNAL), while the server answers UNIMPLEMENTED for
// a method it does not carry. Without an answer from the server (none
// listening, or none within the deadline) the method is not carried.
#pragma once

#include <grpcpp/channel.h>
#include <grpcpp/client_context.h>
#include <grpcpp/impl/codegen/client_unary_call.h>
#include <grpcpp/impl/codegen/rpc_method.h>
#include <grpcpp/support/byte_buffer.h>

#include <chrono>
#include <string>

namespace agent_test {

// Long enough for a server under the sanitizers to answer.
constexpr std::chrono::seconds PROBE_DEADLINE{10};

inline grpc::StatusCode
unparsable_request_status (grpc::Channel *channel, const std::string &method)
{
    // Field 1, length-delimited, with a length that never ends.
    const std::string truncated("\x0a\xff", 2);
    grpc::Slice slice(truncated);
    grpc::ByteBuffer req(&slice, 1), rsp;
    grpc::ClientContext ctx;
    ctx.set_deadline(std::chrono::system_clock::now() + PROBE_DEADLINE);
    grpc::internal::RpcMethod rpc(method.c_str(), grpc::internal::RpcMethod::NORMAL_RPC);
    return grpc::internal::BlockingUnaryCall(channel, rpc, &ctx, req, &rsp).error_code();
}

inline bool
carries (grpc::Channel *channel, const std::string &method)
{
    switch (unparsable_request_status(channel, method)) {
    // The server's answer for a method it lacks.
    case grpc::StatusCode::UNIMPLEMENTED:
    // The client's own ends of a call that the server never answered: no
    // server, no connection to it, no answer in time.
    case grpc::StatusCode::UNAVAILABLE:
    case grpc::StatusCode::DEADLINE_EXCEEDED:
    case grpc::StatusCode::CANCELLED:
        return false;
    default:
        return true;
    }
}

}    // namespace agent_test
