// The seven services that the agent serves: their generated bases can be
// served on a loopback port and called through the generated stubs.
#include <gtest/gtest.h>

#include <grpcpp/grpcpp.h>

#include <functional>
#include <memory>
#include <string>

#include "build/x86_64/vamir/vesk/gen/p4gen/p4/agent/grpc_qdx_tbl.grpc.pb.h"
#include "debug.grpc.pb.h"
#include "interface.grpc.pb.h"
#include "lif.grpc.pb.h"
#include "pipeline.grpc.pb.h"
#include "port.grpc.pb.h"
#include "system.grpc.pb.h"

namespace {

// Answers one RPC of each of two services; the rest keep the bases' answer.
class port_service : public qdx::PortSvc::Service {
    // Returns one entry for each requested id, in request order, with the id copied into its spec.
    // No ids give an empty response that is still OK.
    grpc::Status PortGet(grpc::ServerContext *, const qdx::PortGetRequest *request,
                         qdx::PortGetResponse *response) override {
        for (const auto &id : request->id()) {
            response->add_response()->mutable_spec()->set_id(id);
        }
        return grpc::Status::OK;
    }
};

class table_service : public qdx::QdxTblSvc::Service {
    // The 100 added to the key tells a computed answer from an echoed or default one: lif_id 5
    // must come back as hardware id 105.
    grpc::Status lif_mappingCreate(grpc::ServerContext *, const qdx::lif_mappingRequest *request,
                                   qdx::lif_mappingResponse *response) override {
        for (const auto &spec : request->request()) {
            response->add_response()->set_hwid(spec.key().lif_id() + 100);
        }
        return grpc::Status::OK;
    }
};

// Runs a real server for each test, on a port of its own. RegisterService takes plain pointers and
// no ownership, so the service objects have to outlive the server. The order of the members sees
// to that: they are destroyed in reverse, channel first, then server, then services.
class agent_services : public ::testing::Test {
protected:
    void SetUp() override {
        grpc::ServerBuilder builder;
        // Port 0 lets the system pick a free port, so parallel runs do not collide. The chosen
        // number is written to port_ while BuildAndStart runs, not by this call.
        builder.AddListeningPort("127.0.0.1:0", grpc::InsecureServerCredentials(), &port_);
        // Registered in the agent's order.
        builder.RegisterService(&port_svc_);
        builder.RegisterService(&debug_svc_);
        builder.RegisterService(&if_svc_);
        builder.RegisterService(&system_svc_);
        builder.RegisterService(&pipeline_svc_);
        builder.RegisterService(&table_svc_);
        builder.RegisterService(&lif_svc_);
        // A failed start gives a null server, and port_ stays 0 if the address could not be bound.
        // Both are checked before the channel is made, since its address is built from port_.
        server_ = builder.BuildAndStart();
        ASSERT_NE(server_, nullptr);
        ASSERT_GT(port_, 0);
        channel_ = grpc::CreateChannel("127.0.0.1:" + std::to_string(port_), grpc::InsecureChannelCredentials());
    }

    // GoogleTest calls TearDown even when SetUp failed fatally, so the server may be null here.
    void TearDown() override {
        if (server_) {
            // Stops new calls and waits for running handlers to return, before the service objects
            // go away.
            server_->Shutdown();
        }
    }

    int port_ = 0;
    port_service port_svc_;
    qdx::DebugSvc::Service debug_svc_;
    qdx::IfSvc::Service if_svc_;
    qdx::SystemSvc::Service system_svc_;
    qdx::PipelineSvc::Service pipeline_svc_;
    table_service table_svc_;
    qdx::LifClassicSvc::Service lif_svc_;
    std::unique_ptr<grpc::Server> server_;
    std::shared_ptr<grpc::Channel> channel_;
};

TEST_F(agent_services, overridden_handlers_answer) {
    auto port_stub = qdx::PortSvc::NewStub(channel_);
    // A ClientContext serves a single RPC and cannot be used again, so the second call below has
    // its own.
    grpc::ClientContext port_ctx;
    qdx::PortGetRequest port_request;
    port_request.add_id("eth1/1");
    qdx::PortGetResponse port_response;
    ASSERT_TRUE(port_stub->PortGet(&port_ctx, port_request, &port_response).ok());
    // Fatal, because the next line reads element 0.
    ASSERT_EQ(port_response.response_size(), 1);
    EXPECT_EQ(port_response.response(0).spec().id(), "eth1/1");

    auto table_stub = qdx::QdxTblSvc::NewStub(channel_);
    grpc::ClientContext table_ctx;
    qdx::lif_mappingRequest table_request;
    table_request.add_request()->mutable_key()->set_lif_id(5);
    qdx::lif_mappingResponse table_response;
    ASSERT_TRUE(table_stub->lif_mappingCreate(&table_ctx, table_request, &table_response).ok());
    ASSERT_EQ(table_response.response_size(), 1);
    EXPECT_EQ(table_response.response(0).hwid(), 105u);
}

// The generated base of a service answers UNIMPLEMENTED for a method that no subclass overrides.
// The list has one call for each of the seven registered services; PortUpdate and
// lport_rx_statsDelete belong to the two that are subclassed, and show that overriding one method
// leaves its neighbours alone.
TEST_F(agent_services, handlers_not_overridden_are_unimplemented) {
    using call = std::function<grpc::Status(grpc::ClientContext *)>;
    // Each entry hides its own request and response types behind one signature. The braces passed
    // as the request build an empty message of the right type. The stub is a temporary, which
    // lives until the end of the return expression and so outlasts the blocking call.
    const std::pair<const char *, call> calls[] = {
        {"PortUpdate",
         [&](grpc::ClientContext *ctx) {
             qdx::PortUpdateResponse r;
             return qdx::PortSvc::NewStub(channel_)->PortUpdate(ctx, {}, &r);
         }},
        {"TraceLevelGet",
         [&](grpc::ClientContext *ctx) {
             qdx::TraceLevelGetResponse r;
             return qdx::DebugSvc::NewStub(channel_)->TraceLevelGet(ctx, {}, &r);
         }},
        {"InterfaceGet",
         [&](grpc::ClientContext *ctx) {
             qdx::InterfaceGetResponse r;
             return qdx::IfSvc::NewStub(channel_)->InterfaceGet(ctx, {}, &r);
         }},
        {"SystemGet",
         [&](grpc::ClientContext *ctx) {
             qdx::SystemGetResponse r;
             return qdx::SystemSvc::NewStub(channel_)->SystemGet(ctx, {}, &r);
         }},
        {"QuiesceStart",
         [&](grpc::ClientContext *ctx) {
             types::Empty r;
             return qdx::PipelineSvc::NewStub(channel_)->QuiesceStart(ctx, {}, &r);
         }},
        {"lport_rx_statsDelete",
         [&](grpc::ClientContext *ctx) {
             qdx::lport_rx_statsDeleteResponse r;
             return qdx::QdxTblSvc::NewStub(channel_)->lport_rx_statsDelete(ctx, {}, &r);
         }},
        {"LifClassicGet",
         [&](grpc::ClientContext *ctx) {
             qdx::LifClassicGetResponse r;
             return qdx::LifClassicSvc::NewStub(channel_)->LifClassicGet(ctx, {}, &r);
         }},
    };
    for (const auto &[name, rpc] : calls) {
        // Made inside the loop because a context may not be reused between calls.
        grpc::ClientContext ctx;
        EXPECT_EQ(rpc(&ctx).error_code(), grpc::StatusCode::UNIMPLEMENTED) << name;
    }
}

}    // namespace
