// The interface operations: the object lifecycle that the core's batches
// run for each interface.
#include "api/if_api.hpp"

#include <cstring>
#include <memory>
#include <string>

#include "api/api_base.hpp"
#include "api/if_state.hpp"
#include "api/impl/impl_base.hpp"
#include "api/impl_layer.hpp"
#include "api/qdx_state.hpp"
#include "callrecord/callrecord.hpp"
#include "linkmgr/linkmgr.hpp"
#include "sdk/lib/catalog/catalog.hpp"

namespace api {

using api::impl::impl_base;
using api::impl::IMPL_OBJ_ID_IF;

namespace {

// Each operation runs in an epoch of its own.
unsigned long g_epoch = 0;

// Null until the pipeline's state exists; the operations below then return INVALID_ARG.
if_state *
store (void)
{
    return g_qdx_state ? g_qdx_state->if_db() : nullptr;
}

std::string
key_args (const qdx_obj_key_s *key)
{
    return key ? std::string("key=") + key->str() : std::string("(null)");
}

std::string
spec_args (const qdx_if_spec_s *spec)
{
    return spec ? key_args(&spec->key) + " type=" + std::to_string(spec->type) +
                      " admin_state=" + std::to_string(spec->admin_state)
                : std::string("(null)");
}

// Gives back what the implementation object holds, then the object.
IMPL_LAYER_CALLS void
release (if_entry *entry)
{
    impl_base *impl = entry->impl();
    // Only an entry flagged as holding resources gives them back, so this also serves a create
    // whose reservation failed before taking any.
    if (entry->rsvd_rsc()) {
        impl->release_resources(entry);
    }
    // The object is freed after its resources are released, since it is the object that releases
    // them.
    impl_layer()->free(IMPL_OBJ_ID_IF, impl);
    entry->set_impl(nullptr);
}

IMPL_LAYER_CALLS sdk::sdk_ret_t
create (qdx_if_spec_s *spec)
{
    if_state *db = store();
    if (db == nullptr || spec == nullptr) {
        return sdk::SDK_RET_INVALID_ARG;
    }
    // Built before the duplicate check because the check needs the index, which the entry derives
    // from the key. The unique_ptr frees it on the early returns.
    auto entry = std::make_unique<if_entry>(*spec);
    uint32_t ifindex = entry->ifindex();
    // The index comes from the first four bytes of the key alone, so it is checked as well as the
    // key itself.
    if (db->find(&spec->key) || db->find(&ifindex)) {
        return sdk::SDK_RET_ENTRY_EXISTS;
    }
    const impl_layer_s *layer = impl_layer();
    impl_base *impl = layer ? layer->factory(IMPL_OBJ_ID_IF, spec) : nullptr;
    if (impl == nullptr) {
        return sdk::SDK_RET_OOM;
    }
    entry->set_impl(impl);
    // An uplink carries the link manager's port of its number.
    if (spec->type == QDX_IF_TYPE_UPLINK) {
        // Set before the implementation reserves and programs, so those steps can already reach
        // the port through the entry.
        entry->set_port(sdk::linkmgr::port_find(sdk::lib::catalog::ifindex_to_phy_port(ifindex)));
    }

    api_params_s params = {};
    params.if_spec = *spec;
    api_obj_ctxt_s ctxt = {.api_op = API_OP_CREATE, .api_params = &params, .upd_bmap = 0};
    sdk::sdk_ret_t ret = impl->reserve_resources(entry.get(), nullptr, &ctxt);
    if (ret == sdk::SDK_RET_OK) {
        ret = impl->program_hw(entry.get(), &ctxt);
    }
    if (ret != sdk::SDK_RET_OK) {
        // The entry is not in the store yet, so there is nothing to remove; the entry itself goes
        // when the unique_ptr leaves scope.
        release(entry.get());
        return ret;
    }
    // In the store while it activates: what the activation programs finds
    // the interface by its index (a segment member's lport).
    if_entry *added = entry.get();
    // insert empties the unique_ptr only when it succeeds, which is why the plain pointer was
    // taken first: the activation below needs the entry after ownership has moved to the store.
    ret = db->insert(entry);
    if (ret == sdk::SDK_RET_OK) {
        ret = impl->activate_hw(added, nullptr, ++g_epoch, API_OP_CREATE, &ctxt);
        if (ret != sdk::SDK_RET_OK) {
            // Takes ownership back from the store, so that the release below finds the entry in
            // the same place whether the insertion or the activation failed.
            entry = db->remove(&spec->key);
        }
    }
    if (ret != sdk::SDK_RET_OK) {
        release(entry.get());
    }
    return ret;
}

IMPL_LAYER_CALLS sdk::sdk_ret_t
update (qdx_if_spec_s *spec, uint64_t upd_bmap)
{
    if_state *db = store();
    if (db == nullptr || spec == nullptr) {
        return sdk::SDK_RET_INVALID_ARG;
    }
    if_entry *entry = db->find(&spec->key);
    if (entry == nullptr) {
        return sdk::SDK_RET_ENTRY_NOT_FOUND;
    }
    // The object as it is to become; the entry changes once the change is
    // active.
    if_entry curr = *entry;
    // Bits other than the two tested here change nothing in the copy, but the implementation still
    // sees the whole bitmap through the context.
    if (upd_bmap & API_UPD_ADMIN_STATE) {
        curr.set_admin_state(spec->admin_state);
    }
    if ((upd_bmap & API_UPD_MAC) && spec->type == QDX_IF_TYPE_HOST) {
        curr.set_mac(spec->host.mac);
    }
    api_params_s params = {};
    params.if_spec = *spec;
    api_obj_ctxt_s ctxt = {.api_op = API_OP_UPDATE, .api_params = &params, .upd_bmap = upd_bmap};
    impl_base *impl = entry->impl();
    sdk::sdk_ret_t ret = impl->update_hw(entry, &curr, &ctxt);
    if (ret == sdk::SDK_RET_OK) {
        // The implementation gets both the entry as it stands and the changed copy, so it can
        // compare the old state with the new one.
        ret = impl->activate_hw(entry, &curr, ++g_epoch, API_OP_UPDATE, &ctxt);
    }
    if (ret == sdk::SDK_RET_OK) {
        // Both fields are copied back whatever the bitmap says: for a bit that was not set, the
        // copy still has the value it took from the entry. A failed step skips this.
        entry->set_admin_state(curr.admin_state());
        entry->set_mac(curr.mac());
    }
    return ret;
}

IMPL_LAYER_CALLS sdk::sdk_ret_t
delete_if (const qdx_obj_key_s *key)
{
    if_state *db = store();
    if (db == nullptr || key == nullptr) {
        return sdk::SDK_RET_INVALID_ARG;
    }
    if_entry *entry = db->find(key);
    if (entry == nullptr) {
        return sdk::SDK_RET_ENTRY_NOT_FOUND;
    }
    api_params_s params = {};
    // The caller gives only a key, so the spec that the implementation receives is rebuilt from
    // the entry.
    params.if_spec = entry->spec();
    api_obj_ctxt_s ctxt = {.api_op = API_OP_DELETE, .api_params = &params, .upd_bmap = 0};
    impl_base *impl = entry->impl();
    // Cleanup comes before the activation that carries the delete, just as create programs before
    // it activates; a failed cleanup skips the activation.
    sdk::sdk_ret_t ret = impl->cleanup_hw(entry, &ctxt);
    if (ret == sdk::SDK_RET_OK) {
        ret = impl->activate_hw(entry, nullptr, ++g_epoch, API_OP_DELETE, &ctxt);
    }
    // A deletion that the implementation refuses keeps the interface.
    if (ret != sdk::SDK_RET_OK) {
        return ret;
    }
    // Removed only after both steps, so the interface can still be found by key or index while
    // they run. The local unique_ptr keeps the entry alive through release and frees it on return.
    std::unique_ptr<if_entry> gone = db->remove(key);
    release(gone.get());
    return sdk::SDK_RET_OK;
}

IMPL_LAYER_CALLS sdk::sdk_ret_t
read (const qdx_obj_key_s *key, qdx_if_info_s *info)
{
    if_state *db = store();
    if (db == nullptr || key == nullptr || info == nullptr) {
        return sdk::SDK_RET_INVALID_ARG;
    }
    if_entry *entry = db->find(key);
    if (entry == nullptr) {
        return sdk::SDK_RET_ENTRY_NOT_FOUND;
    }
    // Cleared first, so that whatever neither the spec nor the implementation fills reads as zero.
    memset(info, 0, sizeof(*info));
    info->spec = entry->spec();
    // The spec is already in place when read_hw runs, and the result of read_hw is the result of
    // the whole call.
    return entry->impl()->read_hw(entry, &info->spec.key, info);
}

}    // namespace

sdk::sdk_ret_t
if_create (qdx_if_spec_s *spec)
{
    return callrecord::serve("if_create", spec_args(spec), [&] { return create(spec); });
}

sdk::sdk_ret_t
if_update (qdx_if_spec_s *spec, uint64_t upd_bmap)
{
    return callrecord::serve("if_update", spec_args(spec) + " upd_bmap=" + std::to_string(upd_bmap),
                             [&] { return update(spec, upd_bmap); });
}

sdk::sdk_ret_t
if_delete (const qdx_obj_key_s *key)
{
    return callrecord::serve("if_delete", key_args(key), [&] { return delete_if(key); });
}

sdk::sdk_ret_t
if_read (const qdx_obj_key_s *key, qdx_if_info_s *info)
{
    return callrecord::serve("if_read", key_args(key), [&] { return read(key, info); });
}

}    // namespace api
