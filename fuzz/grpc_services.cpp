// The gRPC requests of every service the agent serves, handed to the
// service handlers as the server hands them a parsed request: byte 0 picks
// the method (of all the services' methods, in their order), the rest is
// the request's encoding. The card is set up once per process: a cleared
// chip with the pipeline's table objects and a few entries, an uplink on a
// port that is up, a host interface and two LIFs. What must hold: the
// method table has every method of every service; each handler returns a
// status without crashing (a hang is the fuzzer's timeout), and an OK
// answer encodes and parses back.
#include <grpcpp/server_context.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <google/protobuf/descriptor.h>

#include "api/if_state.hpp"
#include "api/impl/impl_base.hpp"
#include "api/qdx_obj_key.hpp"
#include "api/qdx_state.hpp"
#include "chipprog/fresh_chip.hpp"
#include "fuzz/support.hpp"
#include "linkmgr/linkmgr.hpp"
#include "svc/agent_services.hpp"
#include "svc/if_svc.hpp"
#include "svc/lif_classic_svc.hpp"
#include "svc/port_svc.hpp"
#include "svc/tbl_svc.hpp"
#include "svc/unserved_svcs.hpp"
#include "vamir/qdx_tbl.hpp"
#include "vamir/qdx_tbl_impl_state.hpp"

namespace {

// Drives the handlers in-process: no server or channel is created, and each handler is called as a
// member function on a decoded request. The first input builds one card and one set of services;
// later inputs run against that same card, with whatever earlier requests changed in it. Setup
// publishes the card through process-wide pointers instead of passing it to the services, so it
// has to finish before the first call. The method table ties each name to a closure over its
// service, and the names are checked against the protobuf descriptors before the table is used.
constexpr uint32_t k_uplink_ifindex = 0x11010001;
constexpr uint32_t k_port_ifindex = 0x11010000;
constexpr uint32_t k_host_ifindex = 0xa0000001;

class card_state : public api::qdx_state {
public:
    card_state()
    {
        // The 0x02 in the first byte marks a locally administered unicast address.
        const uint8_t mac[6] = {0x02, 0x00, 0x00, 0x01, 0x02, 0x03};
        memcpy(sys_mac_, mac, sizeof(mac));
    }
};

// The interfaces' implementation: reads answer with the interface's index.
class answering_if_impl : public api::impl::impl_base {
public:
    // The caller's info must be a qdx_if_info_s with spec.key already filled in, because the index
    // is worked out from that key. No state is kept, so one instance can serve several interfaces.
    sdk::sdk_ret_t read_hw(api::api_base *, void *, void *info) override
    {
        auto *if_info = static_cast<qdx_if_info_s *>(info);
        if_info->status.ifindex = api::ifindex_of_key(if_info->spec.key);
        return sdk::SDK_RET_OK;
    }
};

// Both names are plain pointers, so they must refer to strings that live as long as the table.
// FUZZ_RPC passes a generated service name and a string literal.
struct method_s {
    const char *service;    // the full name
    const char *name;
    std::function<void(const uint8_t *data, size_t size)> call;
};

// A call of the handler on the request the bytes encode; an undecodable
// request never reaches a handler.
template <typename Svc, typename Req, typename Rsp>
std::function<void(const uint8_t *, size_t)>
handler_call (Svc *svc, grpc::Status (Svc::*handler)(grpc::ServerContext *, const Req *, Rsp *))
{
    // The closure keeps only the service's address, so the service must outlive the method table.
    return [svc, handler](const uint8_t *data, size_t size) {
        Req req;
        if (!req.ParseFromArray(data, int(size))) {
            return;
        }
        grpc::ServerContext ctx;
        Rsp rsp;
        const grpc::Status status = (svc->*handler)(&ctx, &req, &rsp);
        // A response that comes with an error status is not examined. The second parse matters
        // because a proto3 string field holding invalid UTF-8 can be serialized but is refused
        // when parsed.
        if (status.ok()) {
            Rsp again;
            fuzz::expect(again.ParseFromString(rsp.SerializeAsString()));
        }
    };
}

// A method of the service Svc (the generated class), whose handler is the
// member svc of agent_services_s.
#define FUZZ_RPC(svc, Svc, name) \
    {Svc::service_full_name(), #name, handler_call<Svc::Service>(&s.svc, &Svc::Service::name)}

// The order of the entries fixes which method a given first byte picks, so inserting one in the
// middle changes what saved inputs call. FUZZ_RPC refers to the parameter s by name, so renaming
// it breaks the macro.
std::vector<method_s>
methods_of (agent_services_s &s)
{
    using Port = qdx::PortSvc;
    using Debug = qdx::DebugSvc;
    using If = qdx::IfSvc;
    using System = qdx::SystemSvc;
    using Pipeline = qdx::PipelineSvc;
    using Tbl = qdx::QdxTblSvc;
    using LifClassic = qdx::LifClassicSvc;
    // Each P4TBL_API line of the included list expands to four entries, in the order Create,
    // Update, Get, Delete; three tables would add twelve.
    std::vector<method_s> all = {
        FUZZ_RPC(port, Port, PortGet),
        FUZZ_RPC(port, Port, PortUpdate),
        FUZZ_RPC(port, Port, PortStatsReset),
        FUZZ_RPC(debug, Debug, TraceUpdate),
        FUZZ_RPC(debug, Debug, TraceFlush),
        FUZZ_RPC(debug, Debug, TraceLevelGet),
        FUZZ_RPC(debug, Debug, TableStatsGet),
        FUZZ_RPC(debug, Debug, LlcSetup),
        FUZZ_RPC(debug, Debug, LlcStatsGet),
        FUZZ_RPC(debug, Debug, PbStatsGet),
        FUZZ_RPC(debug, Debug, PbStatsReset),
        FUZZ_RPC(debug, Debug, PbDropStatsReset),
        FUZZ_RPC(debug, Debug, PbStatsSummaryGet),
        FUZZ_RPC(debug, Debug, PbStatsSummaryReset),
        FUZZ_RPC(debug, Debug, MemTrackGet),
        FUZZ_RPC(debug, Debug, SlabGet),
        FUZZ_RPC(debug, Debug, HeapGet),
        FUZZ_RPC(debug, Debug, MemoryTrim),
        FUZZ_RPC(debug, Debug, StartAacsServer),
        FUZZ_RPC(debug, Debug, StopAacsServer),
        FUZZ_RPC(debug, Debug, InternalPortGet),
        FUZZ_RPC(debug, Debug, InterfacePpsTrackingEnable),
        FUZZ_RPC(debug, Debug, InterfacePpsTrackingDisable),
        FUZZ_RPC(debug, Debug, LearnDedupIntervalUpdate),
        FUZZ_RPC(debug, Debug, TcpProxySessionGet),
        FUZZ_RPC(debug, Debug, TcpCbGet),
        FUZZ_RPC(debug, Debug, TcpProxyGlobalStatsGet),
        FUZZ_RPC(debug, Debug, TcpProxyGlobalCfgCreate),
        FUZZ_RPC(debug, Debug, ServiceLifEnable),
        FUZZ_RPC(debug, Debug, ServiceLifDisable),
        FUZZ_RPC(debug, Debug, FlowTracer),
        FUZZ_RPC(debug, Debug, AsicPerfGet),
        FUZZ_RPC(debug, Debug, NaclCreate),
        FUZZ_RPC(debug, Debug, NaclDelete),
        FUZZ_RPC(debug, Debug, EepromRead),
        FUZZ_RPC(debug, Debug, EepromWrite),
        FUZZ_RPC(debug, Debug, ElamCaptureGet),
        FUZZ_RPC(debug, Debug, ThreadGet),
        FUZZ_RPC(debug, Debug, DatapathMemoryGet),
        FUZZ_RPC(intf, If, InterfaceCreate),
        FUZZ_RPC(intf, If, InterfaceUpdate),
        FUZZ_RPC(intf, If, InterfaceDelete),
        FUZZ_RPC(intf, If, InterfaceGet),
        FUZZ_RPC(intf, If, LifGet),
        FUZZ_RPC(intf, If, LifStatsReset),
        FUZZ_RPC(system, System, SystemGet),
        FUZZ_RPC(system, System, ClockFrequencyUpdate),
        FUZZ_RPC(system, System, QueueCreditsGet),
        FUZZ_RPC(system, System, ProcessRecoveryEnable),
        FUZZ_RPC(system, System, ProcessRecoveryDisable),
        FUZZ_RPC(system, System, ProcessRecoveryGet),
        FUZZ_RPC(pipeline, Pipeline, MeterStatsGet),
        FUZZ_RPC(pipeline, Pipeline, SessionStatsGet),
        FUZZ_RPC(pipeline, Pipeline, FlowStatsSummaryGet),
        FUZZ_RPC(pipeline, Pipeline, DataPathAssistStatsGet),
        FUZZ_RPC(pipeline, Pipeline, SessionStatisticsEnable),
        FUZZ_RPC(pipeline, Pipeline, SessionStatisticsDisable),
        FUZZ_RPC(pipeline, Pipeline, LifStatisticsEnable),
        FUZZ_RPC(pipeline, Pipeline, LifStatisticsDisable),
        FUZZ_RPC(pipeline, Pipeline, QuiesceStart),
        FUZZ_RPC(pipeline, Pipeline, QuiesceStop),
#define P4TBL_API(table, NAME, engine)                                                    \
    FUZZ_RPC(tbl, Tbl, table##Create), FUZZ_RPC(tbl, Tbl, table##Update),                \
        FUZZ_RPC(tbl, Tbl, table##Get), FUZZ_RPC(tbl, Tbl, table##Delete),
#include "vamir/p4tbl_desc.def"
        FUZZ_RPC(lif_classic, LifClassic, LifClassicGet),
    };
    return all;
}

// Every method of every service is in the table, once.
void
check_complete (const std::vector<method_s> &methods)
{
    // The generated pool knows the services compiled into the program, so the expected count
    // follows the .proto definitions and not a number kept here.
    const auto *pool = google::protobuf::DescriptorPool::generated_pool();
    size_t expected = 0;
    std::vector<std::string> seen;
    for (const method_s &m : methods) {
        const auto *svc = pool->FindServiceByName(m.service);
        fuzz::expect(svc != nullptr && svc->FindMethodByName(m.name) != nullptr);
        const std::string service = m.service;
        // A service's method count is added only when its first entry turns up. Two services with
        // 3 and 2 methods give an expected total of 5, however their entries are interleaved.
        if (std::find(seen.begin(), seen.end(), service) == seen.end()) {
            seen.push_back(service);
            expected += size_t(svc->method_count());
        }
    }
    // A method added to a .proto without an entry here makes expected larger than the table and
    // fails. The 7 matches the service aliases in methods_of and has to grow with them.
    fuzz::expect(seen.size() == 7 && methods.size() == expected);
}

// The card the handlers answer from.
void
set_up_card (card_state &state)
{
    // Both trace hooks are replaced first, so that the setup below already runs with them.
    sdk::lib::logger::trace_cb_ = fuzz::quiet_trace;
    g_trace_cb = fuzz::quiet_trace;
    fuzz::expect(chipprog::fresh_chip(CONF_DIR).empty());
    api::impl::qdx_tbl_impl_state_set(new api::impl::qdx_tbl_impl_state());
    qdx_tbl_lif_mapping_spec_t lif_mapping = {};
    lif_mapping.key.lif_id = 17;
    lif_mapping.action_params.lif_mapping.src_lport = 0x123;
    fuzz::expect(qdx_tbl_lif_mapping_create(&lif_mapping) == sdk::SDK_RET_OK);
    qdx_tbl_registered_mac_spec_t mac = {};
    const uint8_t addr[6] = {0x00, 0xae, 0xcd, 0x01, 0x02, 0x03};
    memcpy(mac.key.hdr_ethernet_1_dstAddr, addr, sizeof(addr));
    mac.action_params.registered_mac.dst_lport = 9;
    fuzz::expect(qdx_tbl_registered_mac_create(&mac) == sdk::SDK_RET_OK);

    // Only the address is stored, so the state must stay alive for as long as handlers run.
    api::g_qdx_state = &state;
    // Static because the interface entries are given its address and are still in use after this
    // function returns.
    static answering_if_impl impl;
    sdk::linkmgr::port_args_s args = {};
    args.port_num = 1;
    args.port_type = sdk::linkmgr::PORT_TYPE_ETH;
    args.port_speed = sdk::linkmgr::PORT_SPEED_100G;
    args.admin_state = sdk::linkmgr::PORT_ADMIN_STATE_UP;
    args.user_admin_state = sdk::linkmgr::PORT_ADMIN_STATE_UP;
    args.num_lanes = 4;
    args.mtu = 9216;
    void *port = sdk::linkmgr::port_create(args);
    fuzz::expect(port != nullptr);
    // The signal is set apart from the admin state above, which only asks for the port to be up.
    sdk::linkmgr::port_signal_set(port, true);

    qdx_if_spec_s uplink = {};
    uplink.key = api::impl::obj_key_from_id(k_uplink_ifindex);
    uplink.type = QDX_IF_TYPE_UPLINK;
    uplink.admin_state = QDX_IF_STATE_UP;
    // The spec names the port by key, while set_port below hands the entry the port object itself.
    uplink.uplink.port = api::impl::obj_key_from_id(k_port_ifindex);
    auto up = std::make_unique<api::if_entry>(uplink);
    // A unique_ptr cannot be copied, so insert gets it by reference and may leave it empty. The
    // implementation and port are therefore set before the insert.
    up->set_impl(&impl);
    up->set_port(port);
    fuzz::expect(state.if_db()->insert(up) == sdk::SDK_RET_OK);
    qdx_if_spec_s host = {};
    host.key = api::impl::obj_key_from_id(k_host_ifindex);
    host.type = QDX_IF_TYPE_HOST;
    host.admin_state = QDX_IF_STATE_UP;
    // The spec was zeroed, so stopping one byte short of the array keeps the name terminated.
    strncpy(host.host.name, "host0", sizeof(host.host.name) - 1);
    auto host_entry = std::make_unique<api::if_entry>(host);
    host_entry->set_impl(&impl);
    fuzz::expect(state.if_db()->insert(host_entry) == sdk::SDK_RET_OK);

    // Key and name both derive from the id: 65 gives the key for 0x70000041 and the name "lif65".
    for (uint16_t id : {65, 66}) {
        qdx_lif_spec_s lif = {};
        lif.key = api::impl::obj_key_from_id(0x70000000u + id);
        lif.id = id;
        snprintf(lif.name, sizeof(lif.name), "lif%u", unsigned(id));
        lif.type = 1;    // host
        state.lif_db()->add(lif);
    }
}

const std::vector<method_s> &
methods (void)
{
    // The state and the services are never deleted, which keeps the published pointer and the
    // closures' service addresses valid until the process ends.
    static card_state *state = new card_state();
    static agent_services_s *services = new agent_services_s();
    // The initializer runs on the first call only. The table is checked before it is returned, so
    // an incomplete one fails before a request is handled.
    static const std::vector<method_s> all = [] {
        set_up_card(*state);
        std::vector<method_s> m = methods_of(*services);
        check_complete(m);
        return m;
    }();
    return all;
}

}    // namespace

extern "C" int
LLVMFuzzerTestOneInput (const uint8_t *data, size_t size)
{
    // Called before the size check, so even an empty input sets up the card and checks the table.
    const std::vector<method_s> &all = methods();
    if (size == 0) {
        return 0;
    }
    // The remainder keeps the index inside the table: with 100 methods, a first byte of 205 picks
    // entry 5. A one-byte input passes an empty encoding, which parses as a request with its
    // fields at their defaults unless some are required.
    all[data[0] % all.size()].call(data + 1, size - 1);
    return 0;
}
