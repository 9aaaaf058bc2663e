// The interface read and update: the object lifecycle of if_api.cpp with
// the update's bitmap worked out from what the spec changes.
#include "api/qdx_if.hpp"

#include <cstring>

#include "api/api_base.hpp"
#include "api/if_api.hpp"

sdk::sdk_ret_t
qdx_if_read (const qdx_obj_key_s *key, qdx_if_info_s *info)
{
    return api::if_read(key, info);
}

sdk::sdk_ret_t
qdx_if_update (qdx_if_spec_s *spec, uint64_t bctxt)
{
    if (spec == nullptr) {
        return sdk::SDK_RET_INVALID_ARG;
    }
    // The core runs no batches: a caller that opened one expects the
    // change to wait for its commit, which never comes.
    if (bctxt != 0) {
        return sdk::SDK_RET_INVALID_OP;
    }
    qdx_if_info_s curr;
    sdk::sdk_ret_t ret = api::if_read(&spec->key, &curr);
    if (ret != sdk::SDK_RET_OK) {
        return ret;
    }
    uint64_t upd_bmap = 0;
    if (spec->admin_state != curr.spec.admin_state) {
        upd_bmap |= api::API_UPD_ADMIN_STATE;
    }
    if (curr.spec.type == QDX_IF_TYPE_HOST &&
        memcmp(spec->host.mac, curr.spec.host.mac, QDX_MAC_LEN) != 0) {
        upd_bmap |= api::API_UPD_MAC;
    }
    return api::if_update(spec, upd_bmap);
}
