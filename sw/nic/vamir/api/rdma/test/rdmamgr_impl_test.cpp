// The RDMA manager of this pipeline answers every LIF and keeps what it was
// given untouched.
#include <gtest/gtest.h>

#include "api/impl/rdmamgr_impl.hpp"

namespace {

using api::impl::rdmamgr_impl;

// Never dereferenced: the stub only keeps them.
auto *const MPART = reinterpret_cast<sdk::platform::utils::mpartition *>(0x1000);
auto *const LIF_MGR = reinterpret_cast<sdk::platform::utils::lif_mgr *>(0x2000);

TEST(RdmamgrImpl, EveryLifSucceedsThroughTheInterface)
{
    sdk::platform::rdmamgr *mgr = rdmamgr_impl::factory(MPART, LIF_MGR);
    ASSERT_NE(mgr, nullptr);
    // LIFs never initialised answer as initialised ones do.
    for (uint32_t lif : {0u, 5u, 2047u, 0xFFFFFFFFu}) {
        EXPECT_EQ(mgr->rdma_get_pt_base_addr(lif), 0u) << lif;
        EXPECT_EQ(mgr->rdma_get_kt_base_addr(lif), 0u) << lif;
        EXPECT_EQ(mgr->lif_init(lif, 1, 2, 3, 4, 5, 6), sdk::SDK_RET_OK) << lif;
    }
    rdmamgr_impl::destroy(mgr);
}

TEST(RdmamgrImpl, TwoFactoriesGiveIndependentObjects)
{
    rdmamgr_impl *a = rdmamgr_impl::factory(MPART, LIF_MGR);
    rdmamgr_impl *b = rdmamgr_impl::factory(nullptr, nullptr);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    EXPECT_EQ(a->mpartition(), MPART);
    EXPECT_EQ(a->lif_mgr(), LIF_MGR);
    EXPECT_EQ(b->mpartition(), nullptr);
    EXPECT_EQ(b->lif_mgr(), nullptr);
    rdmamgr_impl::destroy(a);
    EXPECT_EQ(b->rdma_get_pt_base_addr(1), 0u);
    rdmamgr_impl::destroy(b);
}

// Another kind of manager, which says whether it was destroyed.
class other_rdmamgr : public sdk::platform::rdmamgr {
public:
    explicit other_rdmamgr(bool *destroyed) : destroyed_(destroyed) {}
    ~other_rdmamgr() override { *destroyed_ = true; }
    sdk::sdk_ret_t lif_init(uint32_t, uint32_t, uint32_t, uint32_t, uint64_t, uint32_t,
                            uint32_t) override
    {
        return sdk::SDK_RET_OK;
    }
    uint64_t rdma_get_pt_base_addr(uint32_t) override { return 0; }
    uint64_t rdma_get_kt_base_addr(uint32_t) override { return 0; }

private:
    bool *destroyed_;
};

// Destroy frees only this pipeline's own managers: null and another kind
// (here on the stack, which a free would corrupt) are left alone.
TEST(RdmamgrImpl, DestroyLeavesNullAndOtherManagersAlone)
{
    rdmamgr_impl::destroy(nullptr);
    bool destroyed = false;
    {
        other_rdmamgr other(&destroyed);
        rdmamgr_impl::destroy(&other);
        EXPECT_FALSE(destroyed);
    }
    EXPECT_TRUE(destroyed);
}

}    // namespace
