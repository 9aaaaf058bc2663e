// The LIF object: made from its spec, given its description and lport, and
// programmed by its type.
#include "api/impl/lif_impl.hpp"

#include <cstring>
#include <new>

#include "api/impl/if_impl_state.hpp"
#include "api/impl/qdx_impl_state.hpp"
#include "impl_trace.hpp"

namespace api::impl {

namespace {

// The first two host LIFs that are no VF share two lports allocated
// together when the first of them is given its own. Process-wide: the
// device API runs on one thread.
constexpr uint32_t NUM_SHARED_LPORTS = 2;
uint32_t g_shared_lports_taken = 0;
uint32_t g_shared_lport_base = 0;

sdk::lib::rte_indexer *
lport_idxr (void)
{
    return g_qdx_impl_state.if_impl_db()->lport_idxr();
}

}    // namespace

void *
lif_impl::lif_key_func_get (void *entry)
{
    return &static_cast<lif_impl *>(entry)->key_;
}

void *
lif_impl::lif_id_func_get (void *entry)
{
    return &static_cast<lif_impl *>(entry)->id_;
}

lif_impl *
lif_impl::factory (qdx_lif_spec_s *spec)
{
    auto *lif = new (std::nothrow) vamir_lif_impl();
    if (lif == nullptr) {
        return nullptr;
    }
    lif->key_ = spec->key;
    lif->key_byte_ = spec->key_byte;
    lif->id_ = spec->id;
    lif->pinned_uplink_ = spec->pinned_uplink;
    lif->type_ = spec->type;
    lif->is_vf_ = spec->is_vf;
    lif->set_name(spec->name);
    memcpy(lif->mac_, spec->mac, sizeof(lif->mac_));
    lif->ifindex_ = LIF_IFINDEX_BASE + spec->id;
    return lif;
}

void
lif_impl::destroy (lif_impl *lif)
{
    if (lif == nullptr) {
        IMPL_TRACE_ERR("Failed to destroy lif due to dynamic_cast returning NULL");
        return;
    }
    if (auto *vamir_lif = dynamic_cast<vamir_lif_impl *>(lif)) {
        vamir_lif->reset();
    } else {
        IMPL_TRACE_ERR("Failed to destroy lif due to dynamic_cast returning NULL");
    }
    delete lif;
}

lif_impl::~lif_impl () = default;

void
lif_impl::set_name (const char *name)
{
    // The caller's text may be shorter than the field, or fill it.
    strncpy(name_, name, NAME_LEN - 1);
    name_[NAME_LEN - 1] = '\0';
}

sdk::sdk_ret_t
lif_impl::track_pps (api::api_base *, uint32_t)
{
    return sdk::SDK_RET_ERR;
}

void
lif_impl::dump_stats (api::api_base *, uint32_t)
{
}

sdk::sdk_ret_t
lif_impl::reset_stats (void)
{
    return sdk::SDK_RET_ERR;
}

vamir_lif_impl::~vamir_lif_impl () = default;

sdk::sdk_ret_t
vamir_lif_impl::alloc_lport_ (void)
{
    sdk::sdk_ret_t ret = sdk::SDK_RET_OK;
    if (type_ == LIF_TYPE_HOST && !is_vf_ && g_shared_lports_taken < NUM_SHARED_LPORTS) {
        if (g_shared_lports_taken == 0) {
            ret = lport_idxr()->alloc(&g_shared_lport_base, NUM_SHARED_LPORTS);
        }
        if (ret == sdk::SDK_RET_OK) {
            lport_ = g_shared_lport_base + g_shared_lports_taken++;
        }
    } else {
        ret = lport_idxr()->alloc(&lport_);
    }
    if (ret != sdk::SDK_RET_OK) {
        // No lport of another LIF may be left behind to be programmed over.
        lport_ = NO_LPORT;
        IMPL_TRACE_ERR("Failed to alloc lport for lif %u, err %u", id_, ret);
    }
    return ret;
}

sdk::sdk_ret_t
vamir_lif_impl::init_lif_info (sdk::platform::lif_info_s *info)
{
    sdk::sdk_ret_t ret = alloc_lport_();
    if (ret != sdk::SDK_RET_OK) {
        return ret;
    }
    info_ = *info;
    set_name(info->name);
    IMPL_TRACE_INFO("lif %u created with lport %u, pinned_if %u", id_, lport_,
                    pinned_if_index(pinned_uplink_));
    ret = add_vlan(0, true);
    if (ret != sdk::SDK_RET_OK) {
        IMPL_TRACE_ERR("Failed to add native vlan on lif %u, err %u", id_, ret);
    }
    return sdk::SDK_RET_OK;
}

}    // namespace api::impl
