#include "api/impl/qdx_impl_state.hpp"

namespace api::impl {

qdx_impl_state g_qdx_impl_state;

sdk::sdk_ret_t
qdx_impl_state::init (api::vamir_state *state)
{
    (void)state;    // the object states that take it are not part of the pipeline yet
    vamir_impl_state_ = new vamir_impl_state();
    qdx_tbl_impl_state_set(vamir_impl_state_);
    return sdk::SDK_RET_OK;
}

sdk::sdk_ret_t
qdx_impl_state::destroy (qdx_impl_state *s)
{
    qdx_tbl_impl_state_set(nullptr);
    delete s->vamir_impl_state_;
    *s = qdx_impl_state();    // every pointer null again, as before init
    return sdk::SDK_RET_OK;
}

}    // namespace api::impl
