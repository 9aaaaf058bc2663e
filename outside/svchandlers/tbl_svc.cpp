// The P4 table API's Get calls, one per table of the table-level API.
#include "svc/tbl_svc.hpp"

#include "tbl_desc.hpp"
#include "tbl_fields.hpp"
#include "vamir/qdx_tbl.hpp"

namespace {

// The entry of each key, read into its spec. The read gives the entry's
// action and its data, not a TCAM entry's key mask, which is left out.
template <typename KeyMsgs, typename Rsp, typename Key, typename Spec>
types::ApiStatus
get_entries (const KeyMsgs &keys, Rsp *rsp, const svc::tbl_desc_s &desc,
             sdk::sdk_ret_t (*read)(Key *, Spec *))
{
    if (keys.empty()) {
        return types::API_STATUS_INVALID_ARG;
    }
    for (const auto &key : keys) {
        // A fresh zeroed record for each key, so nothing of the previous entry shows through.
        Spec info = {};
        if (!svc::fields_to_record(key, desc.key, &info.key)) {
            return types::API_STATUS_INVALID_ARG;
        }
        // The key goes in from the same record that the read fills, so info.key must be complete
        // before this call.
        sdk::sdk_ret_t ret = read(&info.key, &info);
        if (ret == sdk::SDK_RET_INVALID_ARG) {
            return types::API_STATUS_INVALID_ARG;
        }
        if (ret != sdk::SDK_RET_OK) {
            // Failures other than an invalid argument are all reported as not found.
            return types::API_STATUS_NOT_FOUND;
        }
        // The response grows only after a successful read. A failing key ends the call and adds
        // nothing, but the answers to the keys before it stay in rsp.
        auto *spec = rsp->add_response()->mutable_spec();
        spec->set_actionid(info.action_id);
        svc::fields_from_record(&info.key, desc.key, spec->mutable_key());
        auto action = desc.actions.find(info.action_id);
        if (action != desc.actions.end() && !action->second.fields.empty()) {
            const auto *fd = spec->GetDescriptor()->FindFieldByName(action->second.name);
            // MutableMessage marks the action's message as present even if all its data is zero.
            // The field offsets count from the start of action_params.
            svc::fields_from_record(&info.action_params, action->second.fields,
                                    spec->GetReflection()->MutableMessage(spec, fd));
        }
    }
    return types::API_STATUS_OK;
}

}    // namespace

QdxTblSvcImpl::~QdxTblSvcImpl() = default;

// Expands to one Get method per table: lif_mapping gives lif_mappingGet, which looks up the
// description "lif_mapping" and reads through qdx_tbl_lif_mapping_read. The gRPC status is OK even
// for a refused key, so callers must look at apistatus.
#define P4TBL_API(table, NAME, engine)                                                    \
    grpc::Status QdxTblSvcImpl::table##Get(grpc::ServerContext *ctx,                      \
                                           const qdx::table##GetRequest *req,             \
                                           qdx::table##GetResponse *rsp)                  \
    {                                                                                     \
        (void)ctx;                                                                        \
        rsp->set_apistatus(                                                               \
            get_entries(req->key(), rsp, svc::tbl_desc(#table), qdx_tbl_##table##_read));  \
        return grpc::Status::OK;                                                          \
    }
#include "vamir/p4tbl_desc.def"
