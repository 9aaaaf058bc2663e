/*
 * Builds, holds and frees the implementation's state objects and hands them out through one
 * global. The accessor functions at the end give null until init() has run and again after
 * destroy().
 */
#include "api/impl/qdx_impl_state.hpp"

#include "api/impl/if_impl_state.hpp"
#include "api/impl/l2seg_impl_state.hpp"
#include "api/impl/lif_impl_state.hpp"
#include "api/impl/met_impl_state.hpp"

namespace api::impl {

qdx_impl_state g_qdx_impl_state;

sdk::sdk_ret_t
qdx_impl_state::init (api::vamir_state *state)
{
    (void)state;    // none of the states needs the pipeline's API state yet
    vamir_impl_state_ = new vamir_impl_state();
    // Registered separately as well, so the table state can be reached without going through the
    // global.
    qdx_tbl_impl_state_set(vamir_impl_state_);
    lif_impl_state_ = new vamir_lif_impl_state();
    if_impl_state_ = new if_impl_state();
    l2seg_impl_state_ = new l2seg_impl_state();
    met_impl_state_ = new met_impl_state();
    return sdk::SDK_RET_OK;
}

// A second call finds only null pointers, and deleting those does nothing.
sdk::sdk_ret_t
qdx_impl_state::destroy (qdx_impl_state *s)
{
    // Withdrawn before the delete, so that the registered pointer never refers to a freed object.
    qdx_tbl_impl_state_set(nullptr);
    delete s->vamir_impl_state_;
    delete s->lif_impl_state_;
    delete s->if_impl_state_;
    delete s->l2seg_impl_state_;
    delete s->met_impl_state_;
    *s = qdx_impl_state();    // every pointer null again, as before init
    return sdk::SDK_RET_OK;
}

lif_impl_state *
lif_impl_db (void)
{
    return g_qdx_impl_state.lif_impl_db();
}

l2seg_impl_state *
l2seg_impl_db (void)
{
    return g_qdx_impl_state.l2seg_impl_db();
}

met_impl_state *
met_impl_db (void)
{
    return g_qdx_impl_state.met_impl_db();
}

}    // namespace api::impl
