/*
 * Creates and destroys an RDMA manager that keeps its two pointers but does no RDMA work: LIF
 * setup succeeds and both table bases are zero. The object is built inside a calloc block, so
 * factory and destroy must be used as a pair.
 */
#include "api/impl/rdmamgr_impl.hpp"

#include <cstdlib>
#include <new>

namespace api::impl {

// Stops the build if added members outgrow the block.
static_assert(sizeof(rdmamgr_impl) <= rdmamgr_impl::BLOCK_SIZE);

rdmamgr_impl *
rdmamgr_impl::factory (sdk::platform::utils::mpartition *mp, sdk::platform::utils::lif_mgr *lm)
{
    void *block = calloc(1, BLOCK_SIZE);
    if (block == nullptr) {
        return nullptr;
    }
    auto *mgr = new (block) rdmamgr_impl();
    if (mgr->init_(mp, lm) != sdk::SDK_RET_OK) {
        destroy(mgr);
        return nullptr;
    }
    return mgr;
}

void
rdmamgr_impl::destroy (sdk::platform::rdmamgr *mgr)
{
    auto *impl = dynamic_cast<rdmamgr_impl *>(mgr);
    if (impl == nullptr) {
        return;
    }
    // Placement new calls for an explicit destructor call, then free for the calloc block; delete
    // would not match.
    impl->~rdmamgr_impl();
    free(impl);
}

sdk::sdk_ret_t
rdmamgr_impl::init_ (sdk::platform::utils::mpartition *mp, sdk::platform::utils::lif_mgr *lm)
{
    mp_ = mp;
    lm_ = lm;
    return sdk::SDK_RET_OK;
}

sdk::sdk_ret_t
rdmamgr_impl::lif_init (uint32_t, uint32_t, uint32_t, uint32_t, uint64_t, uint32_t, uint32_t)
{
    return sdk::SDK_RET_OK;
}

uint64_t
rdmamgr_impl::rdma_get_pt_base_addr (uint32_t)
{
    return 0;
}

uint64_t
rdmamgr_impl::rdma_get_kt_base_addr (uint32_t)
{
    return 0;
}

}    // namespace api::impl
