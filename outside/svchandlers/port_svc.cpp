// PortSvc's port listing, from the API core's reading of each port.
#include "svc/port_svc.hpp"

#include "api/if_state.hpp"
#include "api/qdx_obj_key.hpp"
#include "api/port_info.hpp"
#include "api/qdx_state.hpp"
#include "if_select.hpp"
#include "lif_select.hpp"
#include "linkmgr/linkmgr.hpp"
#include "sdk/lib/catalog/catalog.hpp"

namespace {

// The link manager's speed codes as the schema numbers them.
constexpr types::PortSpeed SPEEDS[] = {
    types::PORT_SPEED_NONE, types::PORT_SPEED_1G,  types::PORT_SPEED_10G,
    types::PORT_SPEED_25G,  types::PORT_SPEED_40G, types::PORT_SPEED_50G,
    types::PORT_SPEED_100G, types::PORT_SPEED_200G,
};
// The speed code is the index into SPEEDS, so there must be one row for each code up to the 200G
// one. This checks the count alone; the order of the rows has to be kept in step by hand.
static_assert(std::size(SPEEDS) == sdk::linkmgr::PORT_SPEED_200G + 1);

types::PortSpeed
schema_speed (uint32_t speed)
{
    // The bound keeps an unknown code from reading past the table: with eight rows, code 7 gives
    // 200G and code 8 gives PORT_SPEED_NONE.
    return speed < std::size(SPEEDS) ? SPEEDS[speed] : types::PORT_SPEED_NONE;
}

// The spec half takes the port's settings and the status half what the link and transceiver
// report, so speed and FEC type appear in both and may differ.
void
fill_port (uint32_t ifindex, const api::port_if_info_s &info, qdx::Port *port)
{
    qdx::PortSpec *spec = port->mutable_spec();
    spec->set_id(svc::key_bytes(api::impl::obj_key_from_id(ifindex)));
    spec->set_portnumber(sdk::lib::catalog::ifindex_to_phy_port(ifindex));
    spec->set_type(qdx::PORT_TYPE_ETH);
    // A plain cast, as for the other enumerations here except the speeds: it relies on the core
    // and the schema using the same numbers, so a change to either numbering needs a map like
    // SPEEDS.
    spec->set_adminstate(static_cast<qdx::PortAdminState>(info.admin_state));
    spec->set_speed(schema_speed(info.speed));
    spec->set_fectype(static_cast<qdx::PortFecType>(info.fec_type));
    spec->set_autonegen(info.an_enable != 0);
    spec->set_mtu(info.mtu);
    spec->set_pausetype(static_cast<qdx::PortPauseType>(info.pause_type));
    spec->set_txpauseen(info.tx_pause_enable != 0);
    spec->set_rxpauseen(info.rx_pause_enable != 0);
    spec->set_loopbackmode(static_cast<qdx::PortLoopBackMode>(info.loopback_mode));

    qdx::PortStatus *status = port->mutable_status();
    status->set_ifindex(info.ifindex);
    status->mutable_linkstatus()->set_operstate(
        static_cast<qdx::PortOperState>(info.oper_status));
    status->mutable_linkstatus()->set_portspeed(schema_speed(info.oper_speed));
    status->mutable_linkstatus()->set_fectype(static_cast<qdx::PortFecType>(info.oper_fec_type));
    status->mutable_xcvrstatus()->set_state(static_cast<qdx::PortXcvrState>(info.xcvr_state));
    status->mutable_xcvrstatus()->set_pid(static_cast<qdx::PortXcvrPid>(info.xcvr_pid));
    // Built with an explicit length because the contents are binary: zero bytes inside are kept
    // and the whole array is sent.
    status->mutable_xcvrstatus()->set_xcvrsprom(
        std::string(reinterpret_cast<const char *>(info.xcvr_sprom), sizeof(info.xcvr_sprom)));
}

}    // namespace

PortSvcImpl::~PortSvcImpl() = default;

grpc::Status
PortSvcImpl::PortGet (grpc::ServerContext *ctx, const qdx::PortGetRequest *req,
                      qdx::PortGetResponse *rsp)
{
    (void)ctx;
    // answer_ifs_asked needs the core's state, so a get before it exists ends here with an API
    // error inside a successful gRPC reply.
    if (api::g_qdx_state == nullptr) {
        rsp->set_apistatus(types::API_STATUS_ERR);
        return grpc::Status::OK;
    }
    // An interface without a port is passed over when every port is asked
    // for; an Id without a port ends the answer.
    rsp->set_apistatus(svc::answer_ifs_asked(req->id(), [rsp](const qdx_obj_key_s &key) {
        // The key is turned back into an interface index, and port_get alone decides whether a
        // port exists. The row is added after it succeeds, so a failed read adds nothing to the
        // response.
        uint32_t ifindex = api::ifindex_of_key(key);
        api::port_if_info_s info;
        if (api::port_get(&ifindex, &info) != sdk::SDK_RET_OK) {
            return false;
        }
        fill_port(ifindex, info, rsp->add_response());
        return true;
    }));
    return grpc::Status::OK;
}
