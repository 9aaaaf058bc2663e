// The agent's gRPC server on its port, reached by the generated clients.
#include <grpcpp/create_channel.h>
#include <grpcpp/security/credentials.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "agent/svc/agent_init.hpp"
#include "agent/svc/grpc_server.hpp"
#include "build/x86_64/vamir/vesk/gen/p4gen/p4/agent/grpc_qdx_tbl.grpc.pb.h"
#include "debug.grpc.pb.h"
#include "grpc_probe.hpp"
#include "if_store_fixture.hpp"
#include "interface.grpc.pb.h"
#include "lif.grpc.pb.h"
#include "linkmgr/linkmgr.hpp"
#include "own_network.hpp"
#include "pipeline.grpc.pb.h"
#include "port.grpc.pb.h"
#include "qdx/trace_cb.hpp"
#include "sdk/test/support.hpp"
#include "system.grpc.pb.h"

namespace {

// The uplink and the port it carries have different indexes, so that a test can tell which of the
// two keys an answer holds.
constexpr uint32_t UPLINK_IFINDEX = 0x11010001;
constexpr uint32_t PORT_NUM = 1;
constexpr uint32_t PORT_IFINDEX = 0x11010000;
constexpr uint16_t LIF_ID = 65;

// Guards g_lines: the grpc thread may log while a test searches the lines.
std::mutex g_lines_lock;
std::vector<std::pair<sdk::types::trace_level_e, std::string>> g_lines;

// Stands in for the process's trace callback and keeps each line with its level. Text beyond 1023
// characters is cut off, and the line is formatted before the lock is taken, so the lock covers
// only the append.
int
keep_line (uint32_t, sdk::types::trace_level_e level, const char *fmt, ...)
{
    char buf[1024];
    va_list args;
    va_start(args, fmt);
    vsnprintf(buf, sizeof(buf), fmt, args);
    va_end(args);
    std::lock_guard<std::mutex> lock(g_lines_lock);
    g_lines.emplace_back(level, buf);
    return 0;
}

// Looks for the text anywhere in a line, but the level has to be exactly the one given.
bool
logged (sdk::types::trace_level_e level, const std::string &text)
{
    std::lock_guard<std::mutex> lock(g_lines_lock);
    for (const auto &[l, line] : g_lines) {
        if (l == level && line.find(text) != std::string::npos) {
            return true;
        }
    }
    return false;
}

// One server, started for the whole suite, answers all the tests through one channel. Each test
// fills the store and the ports with add_port(), add_uplink() and add_lif(), then compares what
// the generated clients get back.
class GrpcServerTest : public agent_test::IfStoreTest {
protected:
    static void SetUpTestSuite()
    {
        // Without the namespace no server is started and channel_ stays null; SetUp then skips
        // each test before it could use the channel.
        if (!agent_test::own_network::usable()) {
            return;
        }
        // This function hides the base's of the same name, so the base's has to be called by name.
        agent_test::IfStoreTest::SetUpTestSuite();
        // The only place where the empty address can be checked: no thread that writes it has been
        // spawned yet.
        EXPECT_TRUE(core::g_grpc_server_addr.empty());
        // Installed before the thread is spawned, or the line about listening, which a later test
        // looks for, could be missed.
        g_trace_cb = keep_line;
        spawn_grpc_reg_thread();
        // The server sets its address before it listens: the calls wait for
        // the channel to connect instead.
        channel_ = grpc::CreateChannel(std::string(core::GRPC_SERVER_HOST) + ":" +
                                           std::to_string(core::GRPC_SERVER_PORT),
                                       grpc::InsecureChannelCredentials());
        ASSERT_TRUE(channel_->WaitForConnected(std::chrono::system_clock::now() +
                                               std::chrono::seconds(60)));
    }

    void SetUp() override
    {
        if (!agent_test::own_network::usable()) {
            GTEST_SKIP() << "a network namespace of its own needs root";
        }
        agent_test::IfStoreTest::SetUp();
        // Ports made by an earlier test would otherwise show up in a request for every port, which
        // expects exactly one.
        sdk::linkmgr::ports_clear();
    }

    // An uplink up on a port at 100G with RS FEC and a transceiver, carrying
    // the port keyed by PORT_IFINDEX.
    void add_port(void)
    {
        sdk::linkmgr::port_args_s args = {};
        args.port_num = PORT_NUM;
        args.port_type = sdk::linkmgr::PORT_TYPE_ETH;
        args.port_speed = sdk::linkmgr::PORT_SPEED_100G;
        args.admin_state = sdk::linkmgr::PORT_ADMIN_STATE_UP;
        args.user_admin_state = sdk::linkmgr::PORT_ADMIN_STATE_UP;
        args.fec_type = sdk::linkmgr::PORT_FEC_TYPE_RS;
        args.num_lanes = 4;
        args.mtu = 9216;
        void *port = sdk::linkmgr::port_create(args);
        ASSERT_NE(port, nullptr);
        // The tests expect the link up at 100G for this port, and an operational state of up for
        // the uplink that carries it.
        sdk::linkmgr::port_signal_set(port, true);
        // The uplink is keyed by UPLINK_IFINDEX and names its port by the key of PORT_IFINDEX;
        // set_port ties it to the port just created.
        add_uplink(UPLINK_IFINDEX, api::impl::obj_key_from_id(PORT_IFINDEX))->set_port(port);
    }

    // Adds a host LIF to the store and returns its spec, from which a test takes the key to ask
    // for. For id 65 the key is made from 0x70000041.
    qdx_lif_spec_s add_lif(uint16_t id, const char *name)
    {
        qdx_lif_spec_s lif = {};
        lif.key = api::impl::obj_key_from_id(0x70000000u + id);
        lif.id = id;
        // One byte less than the field: the spec starts zeroed, so a name that is too long is cut
        // and still ends in a zero.
        strncpy(lif.name, name, sizeof(lif.name) - 1);
        lif.type = 1;    // host
        // The id's low byte ends the address, so id 65 gives 00:ae:cd:00:00:41; ids that differ by
        // 256 would share one.
        const uint8_t mac[6] = {0x00, 0xae, 0xcd, 0x00, 0x00, static_cast<uint8_t>(id)};
        memcpy(lif.mac, mac, sizeof(mac));
        lif.vlan_strip_en = 1;
        state_.lif_db()->add(lif);
        return lif;
    }

    // The raw bytes of a key, as the requests carry them in their Ids. The length is given
    // explicitly because a key contains zero bytes, at which a plain C string would end.
    static std::string key_bytes(const qdx_obj_key_s &key)
    {
        return std::string(reinterpret_cast<const char *>(key.id), sizeof(key.id));
    }

    // Static, because SetUpTestSuite sets it before any test object exists and all the tests share
    // it.
    static std::shared_ptr<grpc::Channel> channel_;
};
std::shared_ptr<grpc::Channel> GrpcServerTest::channel_;

TEST_F(GrpcServerTest, ListensOnTheLoopbackPortAndSaysSoAtInfo)
{
    // Set before the server listens, and so before the suite's channel
    // connected.
    ASSERT_TRUE(core::grpc_server_addr_set());
    EXPECT_EQ(core::g_grpc_server_addr, "127.0.0.1:11357");
    EXPECT_TRUE(logged(sdk::types::TRACE_LEVEL_INFO, "gRPC server listening on ... 127.0.0.1:11357"));
}

TEST_F(GrpcServerTest, PortGetAnswersThePortTheSystemHolds)
{
    add_port();
    auto stub = qdx::PortSvc::NewStub(channel_);
    qdx::PortGetRequest req;
    // The Id asked for is the uplink's key, not that of PORT_IFINDEX; the answer carries the same
    // Id and the uplink's index.
    req.add_id(key_bytes(api::impl::obj_key_from_id(UPLINK_IFINDEX)));
    qdx::PortGetResponse rsp;
    grpc::ClientContext ctx;
    ASSERT_TRUE(stub->PortGet(&ctx, req, &rsp).ok());
    EXPECT_EQ(rsp.apistatus(), types::API_STATUS_OK);
    ASSERT_EQ(rsp.response_size(), 1);
    const qdx::Port &port = rsp.response(0);
    EXPECT_EQ(port.spec().id(), req.id(0));
    EXPECT_EQ(port.spec().adminstate(), qdx::PORT_ADMIN_STATE_UP);
    EXPECT_EQ(port.spec().speed(), types::PORT_SPEED_100G);
    EXPECT_EQ(port.spec().fectype(), qdx::PORT_FEC_TYPE_RS);
    EXPECT_EQ(port.spec().mtu(), 9216u);
    EXPECT_EQ(port.status().ifindex(), UPLINK_IFINDEX);
    EXPECT_EQ(port.status().linkstatus().operstate(), qdx::PORT_OPER_STATUS_UP);
    EXPECT_EQ(port.status().linkstatus().portspeed(), types::PORT_SPEED_100G);

    // Without Ids: every port; an Id without a port: NOT_FOUND.
    qdx::PortGetResponse all;
    grpc::ClientContext all_ctx;
    ASSERT_TRUE(stub->PortGet(&all_ctx, qdx::PortGetRequest(), &all).ok());
    EXPECT_EQ(all.response_size(), 1);
    qdx::PortGetRequest unknown;
    // The index 0x11010002 makes a well-formed key that nothing in the store has, so the answer is
    // NOT_FOUND and not INVALID_ARG.
    unknown.add_id(key_bytes(api::impl::obj_key_from_id(UPLINK_IFINDEX + 1)));
    qdx::PortGetResponse none;
    grpc::ClientContext none_ctx;
    // The call itself succeeds even when the port is unknown; the failure is in the response's
    // apistatus, so both have to be checked.
    ASSERT_TRUE(stub->PortGet(&none_ctx, unknown, &none).ok());
    EXPECT_EQ(none.apistatus(), types::API_STATUS_NOT_FOUND);
    EXPECT_EQ(none.response_size(), 0);
    // A known port, then an Id that is no key.
    qdx::PortGetRequest short_id = req;
    // Three bytes cannot be a key. The port found before it stays in the response, next to the
    // error status.
    short_id.add_id("abc");
    qdx::PortGetResponse some;
    grpc::ClientContext some_ctx;
    ASSERT_TRUE(stub->PortGet(&some_ctx, short_id, &some).ok());
    EXPECT_EQ(some.apistatus(), types::API_STATUS_INVALID_ARG);
    EXPECT_EQ(some.response_size(), 1);
}

// The uplinks with their port, and the host interfaces, by Id or all.
TEST_F(GrpcServerTest, InterfaceGetAnswersTheInterfacesOfTheStore)
{
    // This gives 0x11020001, between the first uplink's 0x11010001 and the host interface's
    // 0xa0000001.
    constexpr uint32_t DOWN_IFINDEX = UPLINK_IFINDEX + 0x10000;
    constexpr uint32_t HOST_IFINDEX = 0xa0000001;
    add_port();
    // No port is set on this one, which is what leaves its operational state at NONE below.
    add_uplink(DOWN_IFINDEX)->set_admin_state(QDX_IF_STATE_DOWN);
    qdx_if_spec_s host = {};
    host.key = api::impl::obj_key_from_id(HOST_IFINDEX);
    host.type = QDX_IF_TYPE_HOST;
    host.admin_state = QDX_IF_STATE_UP;
    strncpy(host.host.name, "host0", sizeof(host.host.name));
    const uint8_t mac[6] = {0x00, 0xae, 0xcd, 0x01, 0x02, 0x03};
    memcpy(host.host.mac, mac, sizeof(mac));
    auto host_entry = std::make_unique<api::if_entry>(host);
    ASSERT_EQ(state_.if_db()->insert(host_entry), sdk::SDK_RET_OK);

    auto stub = qdx::IfSvc::NewStub(channel_);
    qdx::InterfaceGetResponse all;
    grpc::ClientContext all_ctx;
    ASSERT_TRUE(stub->InterfaceGet(&all_ctx, qdx::InterfaceGetRequest(), &all).ok());
    EXPECT_EQ(all.apistatus(), types::API_STATUS_OK);
    ASSERT_EQ(all.response_size(), 3);
    // The checks go by position: the interfaces are expected in ascending order of index, which
    // here is also the order in which they were added.
    const qdx::Interface &up = all.response(0);
    EXPECT_EQ(up.spec().id(), key_bytes(api::impl::obj_key_from_id(UPLINK_IFINDEX)));
    EXPECT_EQ(up.spec().adminstatus(), qdx::IF_STATUS_UP);
    ASSERT_TRUE(up.spec().has_uplinkspec());
    // The key of the port, which differs from the uplink's own Id checked above.
    EXPECT_EQ(up.spec().uplinkspec().portid(), key_bytes(api::impl::obj_key_from_id(PORT_IFINDEX)));
    EXPECT_EQ(up.status().ifindex(), UPLINK_IFINDEX);
    EXPECT_EQ(up.status().operstatus(), qdx::IF_STATUS_UP);
    // Without a port an uplink has no link state.
    const qdx::Interface &down = all.response(1);
    EXPECT_EQ(down.spec().adminstatus(), qdx::IF_STATUS_DOWN);
    EXPECT_TRUE(down.spec().has_uplinkspec());
    EXPECT_EQ(down.status().ifindex(), DOWN_IFINDEX);
    EXPECT_EQ(down.status().operstatus(), qdx::IF_STATUS_NONE);
    const qdx::Interface &host_if = all.response(2);
    ASSERT_TRUE(host_if.spec().has_hostifspec());
    EXPECT_EQ(host_if.spec().hostifspec().name(), "host0");
    // The address is answered as a number with its first byte highest: 00:ae:cd:01:02:03 becomes
    // 0x00aecd010203.
    EXPECT_EQ(host_if.spec().hostifspec().macaddress(), 0x00aecd010203ull);
    EXPECT_EQ(host_if.status().ifindex(), HOST_IFINDEX);

    // By Id: the answer stops at the first Id without an interface or that
    // is not a key, with the interfaces before it.
    const std::string uplink = key_bytes(api::impl::obj_key_from_id(UPLINK_IFINDEX));
    const std::string host_id = key_bytes(host.key);
    const std::string unknown = key_bytes(api::impl::obj_key_from_id(UPLINK_IFINDEX + 1));
    // The first case asks in the reverse of the store's order and expects the order of the
    // request. In the third and fourth a valid host Id follows the bad one and must not be
    // answered. The last is a key with one byte too many, which is refused and not cut to length.
    const struct {
        std::vector<std::string> ids;
        types::ApiStatus status;
        std::vector<uint32_t> ifindexes;
    } cases[] = {
        {{host_id, uplink}, types::API_STATUS_OK, {HOST_IFINDEX, UPLINK_IFINDEX}},
        {{unknown}, types::API_STATUS_NOT_FOUND, {}},
        {{uplink, unknown, host_id}, types::API_STATUS_NOT_FOUND, {UPLINK_IFINDEX}},
        {{uplink, "abc", host_id}, types::API_STATUS_INVALID_ARG, {UPLINK_IFINDEX}},
        {{uplink + "x"}, types::API_STATUS_INVALID_ARG, {}},
    };
    for (size_t i = 0; i < std::size(cases); i++) {
        SCOPED_TRACE(i);
        qdx::InterfaceGetRequest req;
        for (const std::string &id : cases[i].ids) {
            req.add_id(id);
        }
        qdx::InterfaceGetResponse rsp;
        grpc::ClientContext ctx;
        ASSERT_TRUE(stub->InterfaceGet(&ctx, req, &rsp).ok());
        EXPECT_EQ(rsp.apistatus(), cases[i].status);
        // Comparing the whole list of indexes checks the number of interfaces, which they are and
        // their order at once.
        std::vector<uint32_t> answered;
        for (const qdx::Interface &intf : rsp.response()) {
            answered.push_back(intf.status().ifindex());
        }
        EXPECT_EQ(answered, cases[i].ifindexes);
    }
}

TEST_F(GrpcServerTest, LifGetsAnswerTheLifsOfTheStore)
{
    add_port();
    qdx_lif_spec_s first = add_lif(LIF_ID, "lif65");
    first.pinned_uplink = 0;
    add_lif(LIF_ID + 1, "lif66");

    auto classic = qdx::LifClassicSvc::NewStub(channel_);
    qdx::LifClassicGetRequest req;
    req.add_id(key_bytes(first.key));
    qdx::LifClassicGetResponse rsp;
    grpc::ClientContext ctx;
    ASSERT_TRUE(classic->LifClassicGet(&ctx, req, &rsp).ok());
    EXPECT_EQ(rsp.apistatus(), types::API_STATUS_OK);
    ASSERT_EQ(rsp.response_size(), 1);
    EXPECT_EQ(rsp.response(0).spec().id(), key_bytes(first.key));
    EXPECT_EQ(rsp.response(0).spec().name(), "lif65");
    EXPECT_TRUE(rsp.response(0).status().flags().vlanstrip());
    // The index is the one the key was made from: 0x70000000 + 65 is 0x70000041.
    EXPECT_EQ(rsp.response(0).status().ifindex(), 0x70000000u + LIF_ID);

    auto intf = qdx::IfSvc::NewStub(channel_);
    qdx::LifGetResponse all;
    grpc::ClientContext all_ctx;
    ASSERT_TRUE(intf->LifGet(&all_ctx, qdx::LifGetRequest(), &all).ok());
    // Exactly the two LIFs added above: one left in the store by another test would break the
    // count and the positions used below.
    ASSERT_EQ(all.response_size(), 2);
    EXPECT_EQ(all.response(1).status().name(), "lif66");
    EXPECT_EQ(all.response(0).spec().type(), types::LIF_TYPE_HOST);
    // The last byte, 0x41, is the id 65 that add_lif() put into the address.
    EXPECT_EQ(all.response(0).spec().macaddress(), 0x00aecd000041ull);

    qdx::LifGetRequest unknown;
    // Sixteen bytes are the length of a key, so the Id passes as one and the lookup fails with
    // NOT_FOUND; a shorter text would be an invalid argument.
    unknown.add_id(std::string(16, 'x'));
    qdx::LifGetResponse none;
    grpc::ClientContext none_ctx;
    ASSERT_TRUE(intf->LifGet(&none_ctx, unknown, &none).ok());
    EXPECT_EQ(none.apistatus(), types::API_STATUS_NOT_FOUND);
}

// Every one of the seven services is carried; the calls that would change
// the system or that it cannot answer are UNIMPLEMENTED, as the generated
// bases answer them.
TEST_F(GrpcServerTest, CarriesTheSevenServices)
{
    // The probe's request cannot be parsed, so a handler's own code is not entered: asking for
    // QuiesceStart this way quiesces nothing.
    const char *carried[] = {
        "/qdx.PortSvc/PortGet",          "/qdx.DebugSvc/TraceLevelGet",
        "/qdx.IfSvc/InterfaceGet",       "/qdx.IfSvc/LifGet",
        "/qdx.SystemSvc/SystemGet",
        "/qdx.PipelineSvc/QuiesceStart", "/qdx.QdxTblSvc/lif_mappingGet",
        "/qdx.LifClassicSvc/LifClassicGet",
    };
    for (const char *method : carried) {
        EXPECT_TRUE(agent_test::carries(channel_.get(), method)) << method;
    }
    // A service that the server does not have, to show that the probe does not say yes to
    // everything.
    EXPECT_FALSE(agent_test::carries(channel_.get(), "/qdx.DeviceSvc/DeviceStatsReset"));

    types::Empty empty;
    // These requests are well formed, unlike the probe's, so they get past parsing to the method
    // itself and its UNIMPLEMENTED. That is the same code as for a missing service, which is why
    // the probe has to send something unparsable.
    std::vector<grpc::Status> statuses;
    {
        // Each call has its own context and block, as a ClientContext cannot be used for a second
        // call.
        grpc::ClientContext ctx;
        qdx::TraceLevelGetResponse rsp;
        statuses.push_back(qdx::DebugSvc::NewStub(channel_)->TraceLevelGet(&ctx, empty, &rsp));
    }
    {
        grpc::ClientContext ctx;
        qdx::SystemGetResponse rsp;
        statuses.push_back(qdx::SystemSvc::NewStub(channel_)->SystemGet(&ctx, empty, &rsp));
    }
    {
        grpc::ClientContext ctx;
        types::Empty rsp;
        statuses.push_back(qdx::PipelineSvc::NewStub(channel_)->QuiesceStart(&ctx, empty, &rsp));
    }
    {
        grpc::ClientContext ctx;
        qdx::lif_mappingResponse rsp;
        statuses.push_back(qdx::QdxTblSvc::NewStub(channel_)->lif_mappingCreate(
            &ctx, qdx::lif_mappingRequest(), &rsp));
    }
    for (const grpc::Status &s : statuses) {
        EXPECT_EQ(s.error_code(), grpc::StatusCode::UNIMPLEMENTED) << s.error_message();
    }
}

// A request above the default cap (16 MiB) is refused before any service
// sees it.
TEST_F(GrpcServerTest, RequestsAboveTheCapAreRefused)
{
    auto stub = qdx::PortSvc::NewStub(channel_);
    qdx::PortGetRequest req;
    // A single Id of 16777217 bytes is already over the cap by one, before the few bytes that
    // encode its field are added.
    req.add_id(std::string(core::GRPC_MAX_MSG_SIZE_DEFAULT + 1, 'x'));
    qdx::PortGetResponse rsp;
    grpc::ClientContext ctx;
    grpc::Status s = stub->PortGet(&ctx, req, &rsp);
    EXPECT_EQ(s.error_code(), grpc::StatusCode::RESOURCE_EXHAUSTED) << s.error_message();
    // The status alone does not show where the request was stopped; no recorded port_get shows
    // that the lookup was never reached.
    EXPECT_TRUE(callrecord::calls("port_get").empty());
}

// Each case changes the environment, which the server's and the client's
// gRPC threads of this process read at any time: the cases run in a child,
// which has no other thread, and the first case that differs is its status.
TEST(GrpcMaxMsgSizeTest, SettingInRangeElseTheDefault)
{
    // Static, so that the lambda below can use the table without capturing it. The limit itself,
    // 268435456, is accepted, but one more gives the default of 16 MiB and is not lowered to the
    // limit. A number followed by other text, as in 12k, counts as no number at all.
    static const struct {
        const char *value;    // null: unset
        size_t size;
    } cases[] = {
        {nullptr, 16u << 20}, {"", 16u << 20},        {"1048576", 1u << 20},
        {"268435456", 256u << 20}, {"268435457", 16u << 20}, {"2147483647", 16u << 20},
        {"0", 16u << 20},     {"-5", 16u << 20},      {"12k", 16u << 20},
    };
    const int first_wrong = sdk::test::in_child([] {
        for (size_t i = 0; i < std::size(cases); i++) {
            if (cases[i].value) {
                setenv("QDX_GRPC_MAX_MSG_SIZE", cases[i].value, 1);
            } else {
                unsetenv("QDX_GRPC_MAX_MSG_SIZE");
            }
            if (core::grpc_max_msg_size() != cases[i].size) {
                // Counted from 1, because 0 says that all the cases held; the message below
                // subtracts it again.
                return int(i) + 1;
            }
        }
        return 0;
    });
    // The index is used only when a case failed, and a null value is printed as (unset).
    EXPECT_EQ(first_wrong, 0) << "case " << first_wrong - 1 << ": "
                              << (first_wrong > 0 && cases[first_wrong - 1].value
                                      ? cases[first_wrong - 1].value
                                      : "(unset)");
}

}    // namespace
