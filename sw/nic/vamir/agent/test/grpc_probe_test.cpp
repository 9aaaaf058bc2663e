// The carried-method probe against no server, a server without the
// service and one with it. The servers listen on sockets of the test's own
// directory, so that no other process's port can answer in their place.
#include <grpcpp/create_channel.h>
#include <grpcpp/security/credentials.h>
#include <grpcpp/security/server_credentials.h>
#include <grpcpp/server.h>
#include <grpcpp/server_builder.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "grpc_probe.hpp"
#include "port.grpc.pb.h"
#include "sdk/test/support.hpp"

namespace {

class GrpcProbeTest : public ::testing::Test {
protected:
    // A server of PortSvc's generated base, which answers UNIMPLEMENTED to
    // every call it can parse.
    void serve_port_svc(void)
    {
        grpc::ServerBuilder builder;
        builder.AddListeningPort(address_, grpc::InsecureServerCredentials());
        builder.RegisterService(&port_svc_);
        server_ = builder.BuildAndStart();
        ASSERT_NE(server_, nullptr);
    }

    void TearDown() override
    {
        if (server_) {
            server_->Shutdown();
        }
    }

    std::shared_ptr<grpc::Channel> channel(void) const
    {
        return grpc::CreateChannel(address_, grpc::InsecureChannelCredentials());
    }

    sdk::test::temp_dir dir_{"grpc-probe"};
    const std::string address_ = "unix:" + dir_.path() + "/server.sock";
    qdx::PortSvc::Service port_svc_;
    std::unique_ptr<grpc::Server> server_;
};

TEST_F(GrpcProbeTest, NothingIsCarriedWithoutAServer)
{
    auto ch = channel();
    EXPECT_EQ(agent_test::unparsable_request_status(ch.get(), "/qdx.PortSvc/PortGet"),
              grpc::StatusCode::UNAVAILABLE);
    EXPECT_FALSE(agent_test::carries(ch.get(), "/qdx.PortSvc/PortGet"));
}

TEST_F(GrpcProbeTest, OnlyTheServicesTheServerHasAreCarried)
{
    serve_port_svc();
    auto ch = channel();
    ASSERT_TRUE(ch->WaitForConnected(std::chrono::system_clock::now() +
                                     agent_test::PROBE_DEADLINE));
    // Carried although the handler is the base's: the server answers for
    // it that the request is not one.
    EXPECT_TRUE(agent_test::carries(ch.get(), "/qdx.PortSvc/PortGet"));
    EXPECT_TRUE(agent_test::carries(ch.get(), "/qdx.PortSvc/PortUpdate"));
    EXPECT_FALSE(agent_test::carries(ch.get(), "/qdx.IfSvc/InterfaceGet"));
    EXPECT_FALSE(agent_test::carries(ch.get(), "/qdx.PortSvc/NoSuchMethod"));
}

}    // namespace
