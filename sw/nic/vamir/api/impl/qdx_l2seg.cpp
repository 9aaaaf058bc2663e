// The L2 segment entries over the segment objects and their store.
#include "api/qdx_l2seg.hpp"

#include <cstdio>
#include <cstring>
#include <string>

#include "api/impl/l2seg_impl_state.hpp"
#include "api/impl/qdx_impl_state.hpp"
#include "api/qdx_obj_key.hpp"
#include "impl_trace.hpp"

namespace {

using api::impl::l2seg_impl;
using api::impl::l2seg_impl_db;

// The text of an interface in log lines: the low 24 bits of its index.
std::string
intf_text (const qdx_l2seg_intf_s &intf)
{
    char text[32];
    // Index 0x12345678 prints as 00345678: the mask drops the top byte and the width pads with
    // zeros. The text is 27 characters at most, so it fits the buffer with its terminating zero.
    snprintf(text, sizeof(text), "(if:%08x,vlan:%08x)", intf.ifindex & 0xFFFFFF, intf.vlan);
    return text;
}

void
log_insert_failure (l2seg_impl *seg, sdk::sdk_ret_t ret)
{
    // The store's key is the object key and a key byte; the text is the
    // object key's.
    qdx_obj_key_s obj_key;
    memcpy(obj_key.id, seg->key(), sizeof(obj_key.id));
    const char *key = obj_key.str();
    // Segments keyed by object key or by id are logged with their segment id, the remaining type
    // with its interface.
    switch (seg->key_type()) {
    case QDX_L2SEG_KEY_TYPE_OBJ_KEY:
        IMPL_TRACE_ERR("Failed to insert key l2seg %s, id %u to l2seg db, err %u", key,
                       seg->seg_id(), ret);
        break;
    case QDX_L2SEG_KEY_TYPE_ID:
        IMPL_TRACE_ERR("Failed to insert id l2seg %s, id %u to l2seg db, err %u", key,
                       seg->seg_id(), ret);
        break;
    // The create entry lets only the three known key types through, so on that path this is the
    // interface type.
    default:
        IMPL_TRACE_ERR("Failed to insert intf l2seg %s, intf %s to l2seg db, err %u",
                       key, intf_text(seg->intf()).c_str(), ret);
        break;
    }
    IMPL_TRACE_ERR("Could not insert l2seg in db, err %u", ret);
}

// A type added here also needs its own case in log_insert_failure, whose default branch would log
// it as an interface segment.
bool
key_type_known (uint32_t key_type)
{
    return key_type == QDX_L2SEG_KEY_TYPE_INTF || key_type == QDX_L2SEG_KEY_TYPE_OBJ_KEY ||
           key_type == QDX_L2SEG_KEY_TYPE_ID;
}

// Shared by update, read and delete, so that a miss leaves the same log line in each; the callers
// only have to turn the null into an error code.
l2seg_impl *
find_logged (const qdx_l2seg_spec_s *key)
{
    l2seg_impl *seg = l2seg_impl_db()->find(&key->key.intf);
    if (seg == nullptr) {
        IMPL_TRACE_ERR("Could not find l2seg if %u, vlan %u in db", key->key.intf.ifindex,
                       key->key.intf.vlan);
    }
    return seg;
}

}    // namespace

extern "C" {

// Builds the segment first and enters it in the store second. A null spec, a failed allocation and
// any other failure each have their own return code; the store's own code goes only to the log.
sdk::sdk_ret_t
qdx_l2seg_create (qdx_l2seg_spec_s *spec)
{
    if (spec == nullptr) {
        IMPL_TRACE_ERR("spec is null");
        return sdk::SDK_RET_INVALID_ARG;
    }
    // A segment that no table could hold would stay programmed out of
    // reach: it is refused before anything is taken.
    if (!key_type_known(spec->key_type)) {
        IMPL_TRACE_ERR("Invalid key type %u", spec->key_type);
        // The same code as for a failed insert, so only the log tells the two apart.
        return sdk::SDK_RET_HW_PROGRAM_ERR;
    }
    l2seg_impl *seg = l2seg_impl::factory(spec);
    if (seg == nullptr) {
        IMPL_TRACE_ERR("Failed to allocate l2seg");
        return sdk::SDK_RET_MAX;
    }
    // Once this succeeds the segment lives on in the store until qdx_l2seg_delete takes it out;
    // until then this function has to give it back on failure.
    sdk::sdk_ret_t ret = l2seg_impl_db()->insert(seg);
    if (ret != sdk::SDK_RET_OK) {
        log_insert_failure(seg, ret);
        // Given back, so that repeated failures do not drain the ids and
        // the lists; only what this segment wrote is removed.
        seg->cleanup_hw();
        // Comes after the cleanup, which still works on the segment object.
        l2seg_impl::destroy(seg);
        return sdk::SDK_RET_HW_PROGRAM_ERR;
    }
    return sdk::SDK_RET_OK;
}

// The spec names two things: key finds the segment, and intf is the member interface to add or
// remove. The three traffic flags are handed on unchanged to the segment.
sdk::sdk_ret_t
qdx_l2seg_update (qdx_l2seg_spec_s *spec)
{
    if (spec == nullptr) {
        IMPL_TRACE_ERR("spec is null");
        return sdk::SDK_RET_INVALID_ARG;
    }
    l2seg_impl *seg = find_logged(spec);
    if (seg == nullptr) {
        return sdk::SDK_RET_HW_PROGRAM_ERR;
    }
    sdk::sdk_ret_t ret;
    switch (spec->oper) {
    case QDX_L2SEG_OPER_ADD:
        ret = seg->insert_replication(&spec->intf, spec->bcast, spec->unknown_mcast,
                                      spec->unknown_ucast);
        if (ret != sdk::SDK_RET_OK) {
            IMPL_TRACE_ERR("Could not add replication if %u, vlan %u, err %u",
                           spec->intf.ifindex, spec->intf.vlan, ret);
            return sdk::SDK_RET_HW_PROGRAM_ERR;
        }
        break;
    case QDX_L2SEG_OPER_DEL:
        ret = seg->remove_replication(&spec->intf, spec->bcast, spec->unknown_mcast,
                                      spec->unknown_ucast);
        if (ret != sdk::SDK_RET_OK) {
            IMPL_TRACE_ERR("Could not remove replication if %u, vlan %u, err %u",
                           spec->intf.ifindex, spec->intf.vlan, ret);
            return sdk::SDK_RET_HW_PROGRAM_ERR;
        }
        break;
    default:
        break;
    }
    return sdk::SDK_RET_OK;
}

// A miss or a null key logs nothing here, unlike in the other entries, because absence is an
// ordinary answer to this question.
bool
qdx_l2seg_exists (qdx_l2seg_spec_s *key)
{
    return key != nullptr && l2seg_impl_db()->find(&key->key.intf) != nullptr;
}

sdk::sdk_ret_t
qdx_l2seg_read (qdx_l2seg_spec_s *key, qdx_l2seg_info_s *info)
{
    if (key == nullptr) {
        IMPL_TRACE_ERR("key is null");
        return sdk::SDK_RET_INVALID_ARG;
    }
    if (info == nullptr) {
        IMPL_TRACE_ERR("spec is null");
        return sdk::SDK_RET_INVALID_ARG;
    }
    // Nothing is written to info before the segment is found, so a failed read leaves the caller's
    // record as it was.
    l2seg_impl *seg = find_logged(key);
    if (seg == nullptr) {
        return sdk::SDK_RET_HW_PROGRAM_ERR;
    }
    info->seg_id = seg->seg_id();
    info->num_intfs = seg->num_intfs();
    return sdk::SDK_RET_OK;
}

sdk::sdk_ret_t
qdx_l2seg_delete (qdx_l2seg_spec_s *key)
{
    if (key == nullptr) {
        IMPL_TRACE_ERR("key is null");
        return sdk::SDK_RET_INVALID_ARG;
    }
    l2seg_impl *seg = find_logged(key);
    if (seg == nullptr) {
        return sdk::SDK_RET_HW_PROGRAM_ERR;
    }
    // Each failed step is logged; the segment goes whatever they report.
    seg->cleanup_hw();
    // Taken out of the store before it is destroyed, so that no later lookup can return a freed
    // segment.
    l2seg_impl_db()->remove(seg);
    l2seg_impl::destroy(seg);
    return sdk::SDK_RET_OK;
}

}
