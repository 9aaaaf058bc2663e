// Whether a gRPC server carries a method, whatever the method answers: a
// request that is not a message reaches a carried method's handler, which
// cannot parse it (INTERNAL), while the server answers UNIMPLEMENTED for
// a method it does not carry.
#pragma once

#include <grpcpp/channel.h>
#include <grpcpp/client_context.h>
#include <grpcpp/impl/codegen/client_unary_call.h>
#include <grpcpp/impl/codegen/rpc_method.h>
#include <grpcpp/support/byte_buffer.h>

#include <string>

namespace agent_test {

inline grpc::StatusCode
unparsable_request_status (grpc::Channel *channel, const std::string &method)
{
    // Field 1, length-delimited, with a length that never ends.
    const std::string truncated("\x0a\xff", 2);
    grpc::Slice slice(truncated);
    grpc::ByteBuffer req(&slice, 1), rsp;
    grpc::ClientContext ctx;
    grpc::internal::RpcMethod rpc(method.c_str(), grpc::internal::RpcMethod::NORMAL_RPC);
    return grpc::internal::BlockingUnaryCall(channel, rpc, &ctx, req, &rsp).error_code();
}

inline bool
carries (grpc::Channel *channel, const std::string &method)
{
    return unparsable_request_status(channel, method) != grpc::StatusCode::UNIMPLEMENTED;
}

}    // namespace agent_test
