// The operations that a pipeline may leave out (forwarding and micro-
// segmentation modes, a switch channel's reset, accelerator ring groups,
// crypto key slots) are not supported unless the pipeline says otherwise.
#include "sdk/platform/devapi/devapi.hpp"

namespace sdk::platform {

// Under the Itanium C++ ABI the vtable is emitted with the first virtual that is neither pure nor
// inline. That is set_fwd_mode below, so this file must be linked into whatever derives from the
// class.
devapi::~devapi() = default;

sdk_ret_t
devapi::set_fwd_mode (uint32_t)
{
    return SDK_RET_INVALID_OP;
}

sdk_ret_t
devapi::set_micro_seg_en (bool)
{
    return SDK_RET_INVALID_OP;
}

// A bool has no room for the not-supported code, so a caller cannot tell a pipeline without
// micro-segmentation from one that has it switched off.
bool
devapi::get_micro_seg_cfg_en (void)
{
    return false;
}

sdk_ret_t
devapi::swm_reset_channel (uint32_t)
{
    return SDK_RET_INVALID_OP;
}

sdk_ret_t
devapi::accel_rgroup_add (std::string, uint64_t, uint32_t)
{
    return SDK_RET_INVALID_OP;
}

sdk_ret_t
devapi::accel_rgroup_del (std::string)
{
    return SDK_RET_INVALID_OP;
}

// The ring list stays as the caller passed it.
sdk_ret_t
devapi::accel_rgroup_ring_add (std::string, accel_ring_list_t &)
{
    return SDK_RET_INVALID_OP;
}

sdk_ret_t
devapi::accel_rgroup_ring_del (std::string, accel_ring_list_t &)
{
    return SDK_RET_INVALID_OP;
}

sdk_ret_t
devapi::accel_rgroup_reset_set (std::string, uint32_t, bool)
{
    return SDK_RET_INVALID_OP;
}

sdk_ret_t
devapi::accel_rgroup_enable_set (std::string, uint32_t, bool)
{
    return SDK_RET_INVALID_OP;
}

sdk_ret_t
devapi::accel_rgroup_pndx_set (std::string, uint32_t, uint32_t, bool)
{
    return SDK_RET_INVALID_OP;
}

// The callback does not run and the count is not written, so a caller must check the return code
// before it reads the count. The three getters below behave the same way.
sdk_ret_t
devapi::accel_rgroup_info_get (std::string, uint32_t, accel_rgroup_rinfo_cb_t, void *, uint32_t *)
{
    return SDK_RET_INVALID_OP;
}

sdk_ret_t
devapi::accel_rgroup_indices_get (std::string, uint32_t, accel_rgroup_rindices_cb_t, void *,
                                  uint32_t *)
{
    return SDK_RET_INVALID_OP;
}

sdk_ret_t
devapi::accel_rgroup_metrics_get (std::string, uint32_t, accel_rgroup_rmetrics_cb_t, void *,
                                  uint32_t *)
{
    return SDK_RET_INVALID_OP;
}

sdk_ret_t
devapi::accel_rgroup_misc_get (std::string, uint32_t, accel_rgroup_rmisc_cb_t, void *, uint32_t *)
{
    return SDK_RET_INVALID_OP;
}

sdk_ret_t
devapi::crypto_key_index_upd (uint32_t, crypto_key_type_e, void *, uint32_t)
{
    return SDK_RET_INVALID_OP;
}

}    // namespace sdk::platform
