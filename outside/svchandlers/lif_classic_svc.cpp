// LifClassicSvc: the LIFs with their pinned uplink and VLAN stripping.
#include "svc/lif_classic_svc.hpp"

#include "api/impl/lif_impl.hpp"
#include "api/qdx_obj_key.hpp"
#include "lif_select.hpp"

LifClassicSvcImpl::~LifClassicSvcImpl() = default;

grpc::Status
LifClassicSvcImpl::LifClassicGet (grpc::ServerContext *ctx, const qdx::LifClassicGetRequest *req,
                                  qdx::LifClassicGetResponse *rsp)
{
    (void)ctx;
    std::vector<qdx_lif_spec_s> lifs;
    // The status is set first and the loop follows regardless, so a failed selection still answers
    // the LIFs it had gathered.
    rsp->set_apistatus(svc::select_lifs(req->id(), &lifs));
    for (const qdx_lif_spec_s &lif : lifs) {
        qdx::LifClassic *out = rsp->add_response();
        qdx::LifClassicSpec *spec = out->mutable_spec();
        spec->set_id(svc::key_bytes(lif.key));
        spec->set_name(svc::lif_name(lif));
        // Zero means no pinned uplink: the field then stays unset instead of carrying a key built
        // from zero. Otherwise the key comes from obj_key_from_id, as a port's Id does in PortGet.
        if (lif.pinned_uplink != 0) {
            spec->set_pinnedinterface(svc::key_bytes(
                api::impl::obj_key_from_id(api::impl::pinned_if_index(lif.pinned_uplink))));
        }
        out->mutable_status()->mutable_flags()->set_vlanstrip(lif.vlan_strip_en != 0);
        out->mutable_status()->set_ifindex(api::impl::LIF_IFINDEX_BASE + lif.id);
    }
    return grpc::Status::OK;
}
