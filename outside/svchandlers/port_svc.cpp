// PortSvc's port listing, from the API core's reading of each port.
#include "svc/port_svc.hpp"

#include <cstring>
#include <vector>

#include "api/if_state.hpp"
#include "api/impl/qdx_obj_key.hpp"
#include "api/port_info.hpp"
#include "api/qdx_state.hpp"
#include "linkmgr/linkmgr.hpp"
#include "lif_select.hpp"
#include "sdk/lib/catalog/catalog.hpp"

namespace {

// The link manager's speed codes as the schema numbers them.
constexpr types::PortSpeed SPEEDS[] = {
    types::PORT_SPEED_NONE, types::PORT_SPEED_1G,  types::PORT_SPEED_10G,
    types::PORT_SPEED_25G,  types::PORT_SPEED_40G, types::PORT_SPEED_50G,
    types::PORT_SPEED_100G, types::PORT_SPEED_200G,
};
static_assert(std::size(SPEEDS) == sdk::linkmgr::PORT_SPEED_200G + 1);

types::PortSpeed
schema_speed (uint32_t speed)
{
    return speed < std::size(SPEEDS) ? SPEEDS[speed] : types::PORT_SPEED_NONE;
}

void
fill_port (uint32_t ifindex, const api::port_if_info_s &info, qdx::Port *port)
{
    qdx::PortSpec *spec = port->mutable_spec();
    spec->set_id(svc::key_bytes(api::impl::obj_key_from_id(ifindex)));
    spec->set_portnumber(sdk::lib::catalog::ifindex_to_phy_port(ifindex));
    spec->set_type(qdx::PORT_TYPE_ETH);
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
    status->mutable_xcvrstatus()->set_xcvrsprom(
        std::string(reinterpret_cast<const char *>(info.xcvr_sprom), sizeof(info.xcvr_sprom)));
}

// The ports asked for by Id, or every interface's that has one.
types::ApiStatus
ports_asked (const svc::ids_t &ids, std::vector<uint32_t> *ifindexes)
{
    if (ids.empty()) {
        *ifindexes = api::g_qdx_state->if_db()->ifindexes();
        return types::API_STATUS_OK;
    }
    for (const std::string &id : ids) {
        if (id.size() != qdx_obj_key_s::KEY_LEN) {
            return types::API_STATUS_INVALID_ARG;
        }
        qdx_obj_key_s key;
        memcpy(key.id, id.data(), sizeof(key.id));
        ifindexes->push_back(api::ifindex_of_key(key));
    }
    return types::API_STATUS_OK;
}

}    // namespace

PortSvcImpl::~PortSvcImpl() = default;

grpc::Status
PortSvcImpl::PortGet (grpc::ServerContext *ctx, const qdx::PortGetRequest *req,
                      qdx::PortGetResponse *rsp)
{
    (void)ctx;
    if (api::g_qdx_state == nullptr) {
        rsp->set_apistatus(types::API_STATUS_ERR);
        return grpc::Status::OK;
    }
    std::vector<uint32_t> ifindexes;
    const types::ApiStatus asked = ports_asked(req->id(), &ifindexes);
    types::ApiStatus status = types::API_STATUS_OK;
    for (uint32_t ifindex : ifindexes) {
        api::port_if_info_s info;
        if (api::port_get(&ifindex, &info) == sdk::SDK_RET_OK) {
            fill_port(ifindex, info, rsp->add_response());
        } else if (!req->id().empty()) {
            // The first Id without a port ends the answer.
            status = types::API_STATUS_NOT_FOUND;
            break;
        }
    }
    // The answer stops at a missing port, or else after the ports of the Ids
    // before one that is not a key.
    rsp->set_apistatus(status != types::API_STATUS_OK ? status : asked);
    return grpc::Status::OK;
}
