/*
 * Owns the two indexers that uplinks draw their ids from and supplies the memory of interface
 * objects. Blocks are zeroed but not constructed: the caller builds the object in place and must
 * destroy it before giving the block back.
 */
#include "api/impl/if_impl_state.hpp"

#include <cstdlib>

#include "api/impl/if_impl.hpp"
#include "sdk/assert.hpp"

namespace api::impl {

if_impl_state::if_impl_state ()
{
    // Hardware id 0 is an uplink's as any other; lport 0 is none.
    lif_idxr_ = sdk::lib::rte_indexer::factory(NUM_UPLINK_LIFS, true, false);
    SDK_ASSERT(lif_idxr_ != nullptr);
    lport_idxr_ = sdk::lib::rte_indexer::factory(NUM_LPORTS, true, true);
    SDK_ASSERT(lport_idxr_ != nullptr);
}

if_impl_state::~if_impl_state ()
{
    sdk::lib::rte_indexer::destroy(lif_idxr_);
    sdk::lib::rte_indexer::destroy(lport_idxr_);
}

void *
if_impl_state::alloc (void)
{
    return calloc(1, sizeof(if_impl));
}

void
if_impl_state::free (if_impl *impl)
{
    std::free(impl);
}

}    // namespace api::impl
