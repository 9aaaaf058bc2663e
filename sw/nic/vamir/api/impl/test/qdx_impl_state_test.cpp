// The implementation state hands its table objects to the table-level API
// while it exists, and takes them back before it goes; with it come the
// stores of the LIF, interface and L2 segment objects.
#include <gtest/gtest.h>

#include "api/impl/if_impl_state.hpp"
#include "api/impl/l2seg_impl_state.hpp"
#include "api/impl/lif_impl_state.hpp"
#include "api/impl/met_impl_state.hpp"
#include "api/impl/qdx_impl_state.hpp"
#include "chipprog/fresh_chip.hpp"
#include "sdk/lib/p4/p4plus_api.hpp"
#include "sdk/platform/utils/mpartition.hpp"
#include "sdk/test/expect_assert.hpp"
#include "vamir/qdx_tbl.hpp"

namespace {

using api::impl::g_qdx_impl_state;
using api::impl::qdx_impl_state;

// The chip with the P4 and transmit DMA table maps and the memory
// partition that the states need.
class QdxImplState : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_NE(sdk::platform::utils::mpartition::factory(CONF_DIR "/vamir/8g/hbm_mem.json"),
                  nullptr);
    }
    static void TearDownTestSuite()
    {
        sdk::platform::utils::mpartition::destroy(sdk::platform::utils::mpartition::get_instance());
    }
    void SetUp() override
    {
        ASSERT_EQ(chipprog::fresh_chip(CONF_DIR), "");
        p4pd_cfg_t cfg = {"vamir/txdma_table_map.json", "vamir_p4", "vamir_rxdma",
                          "vamir_txdma", CONF_DIR};
        ASSERT_EQ(p4pluspd_txdma_init(&cfg), P4PD_SUCCESS);
    }
    void TearDown() override
    {
        qdx_impl_state::destroy(&g_qdx_impl_state);
        p4pluspd_txdma_cleanup();
        p4pd_cleanup();
    }

    static uint32_t num_entries(p4pd_error_t (*get)(uint32_t, p4pd_table_properties_t **),
                                uint32_t table_id)
    {
        p4pd_table_properties_t *props = nullptr;
        return get(table_id, &props) == P4PD_SUCCESS ? props->num_entries : 0;
    }
    // The first id an allocator hands out.
    static uint32_t first_id(sdk::lib::rte_indexer *idxr)
    {
        uint32_t id = 0xFFFFFFFF;
        EXPECT_EQ(idxr->alloc(&id), sdk::SDK_RET_OK);
        return id;
    }
};

TEST_F(QdxImplState, TableLevelApiWorksOnTheStateWhileItExists)
{
    qdx_impl_state state;
    ASSERT_EQ(state.init(nullptr), sdk::SDK_RET_OK);
    ASSERT_NE(state.vamir_impl_db(), nullptr);
    EXPECT_EQ(api::impl::qdx_tbl_impl_state_get(), state.vamir_impl_db());

    qdx_tbl_lif_mapping_spec_t spec = {};
    spec.key.lif_id = 7;
    EXPECT_EQ(qdx_tbl_lif_mapping_create(&spec), sdk::SDK_RET_OK);
    EXPECT_EQ(qdx_tbl_lif_mapping_find(&spec.key), sdk::SDK_RET_OK);

    qdx_impl_state::destroy(&state);
    EXPECT_EQ(api::impl::qdx_tbl_impl_state_get(), nullptr);
    // No table to work on once the state is gone.
    EXPECT_EQ(qdx_tbl_lif_mapping_find(&spec.key), sdk::SDK_RET_ERR);
}

// After destroy the record answers as before start-up: no state, nothing
// left to destroy a second time, and it starts again.
TEST_F(QdxImplState, DestroyLeavesTheRecordAsBeforeStartUp)
{
    qdx_impl_state state;
    ASSERT_EQ(state.init(nullptr), sdk::SDK_RET_OK);
    qdx_impl_state::destroy(&state);
    EXPECT_EQ(state.vamir_impl_db(), nullptr);
    EXPECT_EQ(state.lif_impl_db(), nullptr);
    EXPECT_EQ(state.l2seg_impl_db(), nullptr);
    EXPECT_EQ(qdx_impl_state::destroy(&state), sdk::SDK_RET_OK);

    ASSERT_EQ(state.init(nullptr), sdk::SDK_RET_OK);
    EXPECT_NE(state.vamir_impl_db(), nullptr);
    EXPECT_EQ(api::impl::qdx_tbl_impl_state_get(), state.vamir_impl_db());
    qdx_impl_state::destroy(&state);
    EXPECT_EQ(state.vamir_impl_db(), nullptr);
}

TEST_F(QdxImplState, ObjectStoresComeWithTheirTables)
{
    // Nothing before start-up, as in the secondary role.
    EXPECT_EQ(api::impl::lif_impl_db(), nullptr);
    EXPECT_EQ(api::impl::l2seg_impl_db(), nullptr);
    EXPECT_EQ(api::impl::met_impl_db(), nullptr);
    ASSERT_EQ(g_qdx_impl_state.init(nullptr), sdk::SDK_RET_OK);

    auto *lifs = dynamic_cast<api::impl::vamir_lif_impl_state *>(api::impl::lif_impl_db());
    ASSERT_NE(lifs, nullptr);
    EXPECT_EQ(lifs->num_host_lifs(), 0u);
    EXPECT_NE(lifs->lif_ht(), nullptr);
    EXPECT_NE(lifs->lif_id_ht(), nullptr);
    ASSERT_NE(lifs->tx_rate_limiter_tbl(), nullptr);
    EXPECT_EQ(lifs->tx_rate_limiter_tbl()->capacity(),
              num_entries(p4pluspd_txdma_table_properties_get,
                          api::impl::lif_impl_state::TX_RATE_LIMITER_TABLE_ID));

    // Uplinks take hardware ids from 0, logical ports from 1.
    api::impl::if_impl_state *ifs = g_qdx_impl_state.if_impl_db();
    ASSERT_NE(ifs, nullptr);
    EXPECT_EQ(ifs->lif_idxr()->size(), 64u);
    EXPECT_EQ(first_id(ifs->lif_idxr()), 0u);
    EXPECT_EQ(ifs->lport_idxr()->size(), 2048u);
    EXPECT_EQ(first_id(ifs->lport_idxr()), 1u);

    api::impl::l2seg_impl_state *segs = api::impl::l2seg_impl_db();
    ASSERT_NE(segs, nullptr);
    EXPECT_EQ(segs->num_l2segs(), 0u);
    EXPECT_EQ(segs->l2seg_idxr()->size(), 4096u);
    EXPECT_EQ(first_id(segs->l2seg_idxr()), 1u);
    EXPECT_NE(segs->l2seg_ht(), nullptr);
    EXPECT_NE(segs->l2seg_id_ht(), nullptr);
    EXPECT_NE(segs->l2seg_intf_ht(), nullptr);
    ASSERT_NE(segs->l2seg_tbl(), nullptr);
    EXPECT_EQ(segs->l2seg_tbl()->capacity(),
              num_entries(p4pd_table_properties_get,
                          api::impl::l2seg_impl_state::L2SEG_TABLE_ID));

    // The replication table takes lists three at a time, as segments do.
    api::impl::met_impl_state *met = api::impl::met_impl_db();
    ASSERT_NE(met, nullptr);
    ASSERT_NE(met->met_table(), nullptr);
    EXPECT_EQ(met->met_table()->start_offset(),
              sdk::platform::utils::mpartition::get_instance()->start_offset("mcast_repl"));
    uint32_t base = 0;
    EXPECT_EQ(met->met_table()->create_repl_list_block(&base, 3), sdk::SDK_RET_OK);
}

TEST_F(QdxImplState, StartUpStopsWithoutWhatTheStoresNeed)
{
    EXPECT_SDK_ASSERT(
        {
            p4pluspd_txdma_cleanup();
            g_qdx_impl_state.init(nullptr);
        },
        "tx_rate_limiter_tbl_ != nullptr");
    EXPECT_SDK_ASSERT(
        {
            sdk::platform::utils::mpartition::destroy(
                sdk::platform::utils::mpartition::get_instance());
            g_qdx_impl_state.init(nullptr);
        },
        "mpart != nullptr");
}

}    // namespace
