// The interface objects: their blocks, an uplink's ids, the lifecycle slots
// and the read-back.
#include "api/impl/if_impl.hpp"

#include <algorithm>
#include <cstring>
#include <new>

#include "api/impl/if_impl_state.hpp"
#include "api/impl/lif_impl.hpp"
#include "api/impl/lif_impl_state.hpp"
#include "api/impl/qdx_impl_state.hpp"
#include "api/qdx_obj_key.hpp"
#include "impl_trace.hpp"

namespace api::impl {

namespace {

// An interface index of 0x12000005 masked with this leaves 5; the top eight bits are dropped.
constexpr uint32_t LIF_ID_MASK = 0xFFFFFF;

if_impl_state *
if_db (void)
{
    return g_qdx_impl_state.if_impl_db();
}

}    // namespace

if_impl *
if_impl::factory (qdx_if_spec_s *spec)
{
    (void)spec;
    // No interface state (the secondary role) gives no blocks.
    void *block = if_db() ? if_db()->alloc() : nullptr;
    // Running the constructor on the zeroed block matters: it sets both ids to NO_ID. Left at
    // zero, lif_hw_id_ would look like a held id, since 0 is a valid hardware id.
    return block ? new (block) if_impl() : nullptr;
}

void
if_impl::destroy (if_impl *impl)
{
    // The object was built in place, so its destructor is called by hand to release the set's
    // nodes. It has to run before the block goes back, as the state frees raw memory only.
    impl->~if_impl();
    if_db()->free(impl);
}

sdk::sdk_ret_t
if_impl::free (if_impl *impl)
{
    destroy(impl);
    return sdk::SDK_RET_OK;
}

impl_base *
if_impl::clone (void)
{
    // The state is used without a check here, unlike in factory: an object to clone exists only
    // because that state gave it a block.
    void *block = if_db()->alloc();
    if (block == nullptr) {
        return nullptr;
    }
    auto *copy = new (block) if_impl();
    // The copy names the same ids and takes none from the indexers. Original and copy thus share
    // one reservation, which must be released through only one of them.
    copy->lif_hw_id_ = lif_hw_id_;
    copy->lport_ = lport_;
    copy->promisc_lifs_ = promisc_lifs_;
    return copy;
}

sdk::sdk_ret_t
if_impl::reserve_resources (api::api_base *api_obj, api::api_base *, api::api_obj_ctxt_s *obj_ctxt)
{
    qdx_if_spec_s *spec = &obj_ctxt->api_params->if_spec;
    // Other interface types and other operations succeed without taking ids, and their API object
    // is not marked.
    if (spec->type != QDX_IF_TYPE_UPLINK || obj_ctxt->api_op != API_OP_CREATE) {
        return sdk::SDK_RET_OK;
    }
    // Marked first: what a failure below leaves taken is released.
    api_obj->set_rsvd_rsc();
    uint32_t id;
    sdk::sdk_ret_t ret = if_db()->lif_idxr()->alloc(&id);
    if (ret != sdk::SDK_RET_OK) {
        IMPL_TRACE_ERR("Failed to alloc lif hw id for uplink %s, err %u", spec->key.str(), ret);
        return ret;
    }
    // Stored before the lport is tried: if that allocation fails, release_resources finds this id
    // set and lport_ still NO_ID, and gives back just this one.
    lif_hw_id_ = static_cast<uint16_t>(id);
    ret = if_db()->lport_idxr()->alloc(&id);
    if (ret != sdk::SDK_RET_OK) {
        IMPL_TRACE_ERR("Failed to alloc lport for uplink %s, err %u", spec->key.str(), ret);
        return ret;
    }
    lport_ = static_cast<uint16_t>(id);
    return sdk::SDK_RET_OK;
}

sdk::sdk_ret_t
if_impl::nuke_resources (api::api_base *api_obj)
{
    return release_resources(api_obj);
}

sdk::sdk_ret_t
if_impl::release_resources (api::api_base *api_obj)
{
    auto *entry = static_cast<api::if_entry *>(api_obj);
    if (entry->type() != QDX_IF_TYPE_UPLINK) {
        return sdk::SDK_RET_OK;
    }
    // The test is against NO_ID and not zero, so id 0 is freed too. Resetting the field makes a
    // second release do nothing instead of freeing an id that another uplink may hold by then.
    if (lif_hw_id_ != NO_ID) {
        if_db()->lif_idxr()->free(lif_hw_id_);
        lif_hw_id_ = NO_ID;
    }
    if (lport_ != NO_ID) {
        if_db()->lport_idxr()->free(lport_);
        lport_ = NO_ID;
    }
    return sdk::SDK_RET_OK;
}

// An interface has nothing to program but at activation.
sdk::sdk_ret_t
if_impl::program_hw (api::api_base *, api::api_obj_ctxt_s *)
{
    return sdk::SDK_RET_OK;
}

// This and the other empty stages must be overridden even so, because the base class answers
// INVALID_OP.
sdk::sdk_ret_t
if_impl::reprogram_hw (api::api_base *, unsigned long, api::api_obj_ctxt_s *)
{
    return sdk::SDK_RET_OK;
}

sdk::sdk_ret_t
if_impl::cleanup_hw (api::api_base *, api::api_obj_ctxt_s *)
{
    return sdk::SDK_RET_OK;
}

sdk::sdk_ret_t
if_impl::update_hw (api::api_base *, api::api_base *, api::api_obj_ctxt_s *)
{
    return sdk::SDK_RET_OK;
}

sdk::sdk_ret_t
if_impl::reactivate_hw (api::api_base *, unsigned long, api::api_obj_ctxt_s *)
{
    return sdk::SDK_RET_OK;
}

sdk::sdk_ret_t
if_impl::activate_hw (api::api_base *orig_obj, api::api_base *curr_obj, unsigned long epoch,
                      api_op_e api_op, api::api_obj_ctxt_s *obj_ctxt)
{
    // A create passes its interface in orig_obj; curr_obj is used for an update only.
    auto *orig = static_cast<api::if_entry *>(orig_obj);
    switch (api_op) {
    case API_OP_CREATE:
        return activate_create_(epoch, orig, &obj_ctxt->api_params->if_spec);
    case API_OP_DELETE:
        // Nothing is undone here; an uplink's ids go back through release_resources.
        return sdk::SDK_RET_OK;
    case API_OP_UPDATE:
        return activate_update_(epoch, orig, static_cast<api::if_entry *>(curr_obj), obj_ctxt);
    default:
        return sdk::SDK_RET_INVALID_OP;
    }
}

lif_impl *
if_impl::lif_from_host_if (const qdx_obj_key_s &host_if_key)
{
    // The host interface and its LIF share the low 24 bits. For an index ending in 0x000012 the
    // lookup key is built from LIF_IFINDEX_BASE | 0x12, and a failed lookup is passed on as null.
    uint32_t lif_id = api::ifindex_of_key(host_if_key) & LIF_ID_MASK;
    qdx_obj_key_s lif_key = obj_key_from_id(LIF_IFINDEX_BASE | lif_id);
    return lif_impl_db()->find(&lif_key);
}

sdk::sdk_ret_t
if_impl::read_hw (api::api_base *api_obj, void *key, void *info)
{
    (void)key;
    auto *entry = static_cast<api::if_entry *>(api_obj);
    auto *if_info = static_cast<qdx_if_info_s *>(info);
    qdx_if_status_s *status = &if_info->status;
    status->ifindex = entry->ifindex();
    // The type comes from the caller's info, not from the entry, so the spec in it must be filled
    // before this call.
    switch (if_info->spec.type) {
    case QDX_IF_TYPE_UPLINK:
        status->uplink.lif_id = lif_hw_id_;
        break;
    case QDX_IF_TYPE_HOST: {
        // A host interface whose LIF is gone reports no LIF rather than
        // reading through a missing object.
        lif_impl *lif = lif_from_host_if(if_info->spec.key);
        if (lif == nullptr) {
            IMPL_TRACE_ERR("Failed to read host if %s, its lif is not found",
                           if_info->spec.key.str());
            return sdk::SDK_RET_ENTRY_NOT_FOUND;
        }
        status->host.num_lifs = 1;
        status->host.lifs[0] = lif->key();
        // The length counts the terminator, so "eth0" copies 5 bytes, and it is capped at the size
        // of the status field.
        memcpy(status->host.name, entry->name(),
               std::min(sizeof(status->host.name), strlen(entry->name()) + 1));
        memcpy(status->host.mac, entry->mac(), sizeof(status->host.mac));
        break;
    }
    default:
        break;
    }
    return sdk::SDK_RET_OK;
}

}    // namespace api::impl
