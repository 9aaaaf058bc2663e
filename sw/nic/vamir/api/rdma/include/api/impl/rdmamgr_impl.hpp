// The RDMA manager of a pipeline without RDMA: every operation succeeds and
// does nothing.
#pragma once

#include <cstddef>

#include "sdk/platform/rdmamgr/rdmamgr.hpp"

namespace sdk::platform::utils {
class mpartition;
class lif_mgr;
}    // namespace sdk::platform::utils

namespace api::impl {

class rdmamgr_impl : public sdk::platform::rdmamgr {
public:
    // The object lives in a zero-filled block of this many bytes.
    static constexpr size_t BLOCK_SIZE = 48;

    // Null when no block is left.
    static rdmamgr_impl *factory(sdk::platform::utils::mpartition *mp,
                                 sdk::platform::utils::lif_mgr *lm);
    // Ignores null.
    static void destroy(sdk::platform::rdmamgr *mgr);

    sdk::sdk_ret_t lif_init(uint32_t lif, uint32_t arg1, uint32_t arg2, uint32_t arg3,
                       uint64_t arg4, uint32_t arg5, uint32_t arg6) override;
    uint64_t rdma_get_pt_base_addr(uint32_t lif) override;
    uint64_t rdma_get_kt_base_addr(uint32_t lif) override;

    sdk::platform::utils::mpartition *mpartition(void) const { return mp_; }
    sdk::platform::utils::lif_mgr *lif_mgr(void) const { return lm_; }

private:
    rdmamgr_impl() = default;
    ~rdmamgr_impl() override = default;
    sdk::sdk_ret_t init_(sdk::platform::utils::mpartition *mp, sdk::platform::utils::lif_mgr *lm);

    // Kept for the RDMA support a later pipeline may have; unused here.
    sdk::platform::utils::mpartition *mp_ = nullptr;
    sdk::platform::utils::lif_mgr *lm_ = nullptr;
};

}    // namespace api::impl
