// IfSvc's LIF listing.
#include "svc/if_svc.hpp"

#include "api/impl/lif_impl.hpp"
#include "lif_select.hpp"

namespace {

// The pipeline's LIF types as the schema numbers them; the others are none.
struct lif_type_map_s {
    uint32_t pipeline;
    types::LifType schema;
};
constexpr lif_type_map_s LIF_TYPES[] = {
    {api::impl::LIF_TYPE_HOST, types::LIF_TYPE_HOST},
    {api::impl::LIF_TYPE_HOST_MGMT, types::LIF_TYPE_HOST_MGMT},
    {api::impl::LIF_TYPE_OOB_MGMT, types::LIF_TYPE_OOB_MGMT},
    {api::impl::LIF_TYPE_INTERNAL_MGMT, types::LIF_TYPE_INTERNAL_MGMT},
    {api::impl::LIF_TYPE_INBAND_MGMT, types::LIF_TYPE_INBAND_MGMT},
    {api::impl::LIF_TYPE_CONTROL, types::LIF_TYPE_CONTROL},
};

types::LifType
schema_lif_type (uint32_t type)
{
    for (const lif_type_map_s &t : LIF_TYPES) {
        if (t.pipeline == type) {
            return t.schema;
        }
    }
    return types::LIF_TYPE_NONE;
}

}    // namespace

IfSvcImpl::~IfSvcImpl() = default;

grpc::Status
IfSvcImpl::LifGet (grpc::ServerContext *ctx, const qdx::LifGetRequest *req,
                   qdx::LifGetResponse *rsp)
{
    (void)ctx;
    std::vector<qdx_lif_spec_s> lifs;
    rsp->set_apistatus(svc::select_lifs(req->id(), &lifs));
    for (const qdx_lif_spec_s &lif : lifs) {
        qdx::Lif *out = rsp->add_response();
        out->mutable_spec()->set_id(svc::key_bytes(lif.key));
        out->mutable_spec()->set_type(schema_lif_type(lif.type));
        out->mutable_spec()->set_macaddress(svc::mac_to_u64(lif.mac));
        out->mutable_status()->set_ifindex(api::impl::LIF_IFINDEX_BASE + lif.id);
        out->mutable_status()->set_name(svc::lif_name(lif));
    }
    return grpc::Status::OK;
}
