// IfSvc's interface and LIF listings, from the API core's stores.
#include "svc/if_svc.hpp"

#include <cstring>
#include <iterator>

#include "api/if_state.hpp"
#include "api/impl/lif_impl.hpp"
#include "api/port_info.hpp"
#include "api/qdx_state.hpp"
#include "if_select.hpp"
#include "lif_select.hpp"
#include "linkmgr/linkmgr.hpp"

namespace {

// The core's numbers of a kind of value as the schema numbers them; the
// others are the schema's none.
template <typename Schema>
struct schema_map_s {
    uint32_t core;
    Schema schema;
};

// Tries the rows in order and takes the first match. N is deduced from the array, so a map can
// gain rows without a change here or in its callers.
template <typename Schema, size_t N>
Schema
schema_value (const schema_map_s<Schema> (&map)[N], uint32_t core)
{
    for (const schema_map_s<Schema> &m : map) {
        if (m.core == core) {
            return m.schema;
        }
    }
    return static_cast<Schema>(0);
}

constexpr schema_map_s<types::LifType> LIF_TYPES[] = {
    {api::impl::LIF_TYPE_HOST, types::LIF_TYPE_HOST},
    {api::impl::LIF_TYPE_HOST_MGMT, types::LIF_TYPE_HOST_MGMT},
    {api::impl::LIF_TYPE_OOB_MGMT, types::LIF_TYPE_OOB_MGMT},
    {api::impl::LIF_TYPE_INTERNAL_MGMT, types::LIF_TYPE_INTERNAL_MGMT},
    {api::impl::LIF_TYPE_INBAND_MGMT, types::LIF_TYPE_INBAND_MGMT},
    {api::impl::LIF_TYPE_CONTROL, types::LIF_TYPE_CONTROL},
};
// Kept apart from OPER_STATES although both give qdx::IfStatus: these core numbers come from the
// interface spec, the others from the link manager's port status.
constexpr schema_map_s<qdx::IfStatus> ADMIN_STATES[] = {
    {QDX_IF_STATE_UP, qdx::IF_STATUS_UP},
    {QDX_IF_STATE_DOWN, qdx::IF_STATUS_DOWN},
};
constexpr schema_map_s<qdx::IfStatus> OPER_STATES[] = {
    {sdk::linkmgr::PORT_OPER_STATUS_UP, qdx::IF_STATUS_UP},
    {sdk::linkmgr::PORT_OPER_STATUS_DOWN, qdx::IF_STATUS_DOWN},
};

// An uplink with the key of the port it carries and that port's link
// state; a host interface with its name and MAC address.
void
fill_interface (const api::if_entry &entry, qdx::Interface *out)
{
    // A local copy, so every spec field below comes from one reading of the entry.
    const qdx_if_spec_s spec = entry.spec();
    qdx::InterfaceSpec *out_spec = out->mutable_spec();
    out_spec->set_id(svc::key_bytes(spec.key));
    out_spec->set_adminstatus(schema_value(ADMIN_STATES, spec.admin_state));
    qdx::InterfaceStatus *status = out->mutable_status();
    status->set_ifindex(entry.ifindex());
    // The type decides whether spec.uplink or spec.host is read. An interface of another type is
    // answered with its Id, admin status and index alone.
    if (spec.type == QDX_IF_TYPE_UPLINK) {
        out_spec->mutable_uplinkspec()->set_portid(svc::key_bytes(spec.uplink.port));
        uint32_t ifindex = entry.ifindex();
        api::port_if_info_s port;
        // A port that cannot be read leaves the operational status unset, and the interface is
        // still answered; PortGet takes the same failure as no port.
        if (api::port_get(&ifindex, &port) == sdk::SDK_RET_OK) {
            status->set_operstatus(schema_value(OPER_STATES, port.oper_status));
        }
    } else if (spec.type == QDX_IF_TYPE_HOST) {
        qdx::HostIfSpec *host = out_spec->mutable_hostifspec();
        // The length is bounded by the field, so a name that fills it without a terminating zero
        // is taken whole and nothing after it is read.
        host->set_name(std::string(spec.host.name, strnlen(spec.host.name, sizeof(spec.host.name))));
        host->set_macaddress(svc::mac_to_u64(spec.host.mac));
    }
}

}    // namespace

IfSvcImpl::~IfSvcImpl() = default;

grpc::Status
IfSvcImpl::InterfaceGet (grpc::ServerContext *ctx, const qdx::InterfaceGetRequest *req,
                         qdx::InterfaceGetResponse *rsp)
{
    (void)ctx;
    // Must come before the walk, as answer_ifs_asked uses g_qdx_state without a check. The failure
    // travels in the response's API status while the gRPC call itself succeeds.
    if (api::g_qdx_state == nullptr) {
        rsp->set_apistatus(types::API_STATUS_ERR);
        return grpc::Status::OK;
    }
    const api::if_state *store = api::g_qdx_state->if_db();
    // The walk calls the lambda only before it returns, so capturing locals by reference holds. A
    // response row is added only once the entry is found, so an unknown Id leaves no blank row.
    rsp->set_apistatus(svc::answer_ifs_asked(req->id(), [&](const qdx_obj_key_s &key) {
        const api::if_entry *entry = store->find(&key);
        if (entry != nullptr) {
            fill_interface(*entry, rsp->add_response());
        }
        return entry != nullptr;
    }));
    return grpc::Status::OK;
}

grpc::Status
IfSvcImpl::LifGet (grpc::ServerContext *ctx, const qdx::LifGetRequest *req,
                   qdx::LifGetResponse *rsp)
{
    (void)ctx;
    std::vector<qdx_lif_spec_s> lifs;
    rsp->set_apistatus(svc::select_lifs(req->id(), &lifs));
    // Runs whatever the status: after NOT_FOUND, `lifs` still holds those matched before the
    // failing Id, and they are answered along with the error.
    for (const qdx_lif_spec_s &lif : lifs) {
        qdx::Lif *out = rsp->add_response();
        out->mutable_spec()->set_id(svc::key_bytes(lif.key));
        out->mutable_spec()->set_type(schema_value(LIF_TYPES, lif.type));
        out->mutable_spec()->set_macaddress(svc::mac_to_u64(lif.mac));
        out->mutable_status()->set_ifindex(api::impl::LIF_IFINDEX_BASE + lif.id);
        out->mutable_status()->set_name(svc::lif_name(lif));
    }
    return grpc::Status::OK;
}
