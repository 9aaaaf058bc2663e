// The table objects: one per table of the API, in the API's order, made
// from the table map and the engines' defaults.
#include "qdx_tbl_fixture.hpp"
#include "sdk/test/expect_assert.hpp"

namespace {

using qdx_tbl_test::QdxTblTest;

TEST_F(QdxTblTest, EveryTableOfTheApiHasItsObjectInApiOrder)
{
    api::impl::qdx_tbl_impl_state *tables = state();
    // Behind the virtual table pointer, one object pointer per table.
    auto *slots = reinterpret_cast<void *const *>(tables) + 1;
    size_t row = 0;
#define P4TBL_API(name, NAME, engine)                                                     \
    EXPECT_NE(tables->name##_tbl(), nullptr) << #name;                                    \
    EXPECT_EQ(slots[row++], static_cast<void *>(tables->name##_tbl())) << #name;
#include "vamir/p4tbl_desc.def"
    EXPECT_EQ(row, 35u);
    EXPECT_EQ(sizeof(api::impl::qdx_tbl_impl_state), (1 + row) * sizeof(void *));
}

TEST_F(QdxTblTest, IndexTablesTakeTheirSizesFromTheTableMap)
{
    EXPECT_EQ(state()->lif_mapping_tbl()->capacity(), 2048u);
    EXPECT_EQ(state()->validate_packet_qzn_tbl()->capacity(), 8u);
    EXPECT_EQ(state()->flow_info_tbl()->capacity(), 2097152u);
}

TEST_F(QdxTblTest, FlowTableRunsWithItsDefaultsAndTakesTwoRecirculations)
{
    sdk::table::flow_hash *flow = state()->flow_tbl();
    EXPECT_EQ(flow->table_id(), uint32_t(P4TBL_ID_FLOW));
    EXPECT_EQ(flow->num_hints(), 8u);
    EXPECT_EQ(flow->max_recircs(), 8u);
    // What the pipeline's table set-up asks of the flow table.
    EXPECT_EQ(flow->set_max_recircs(2), sdk::SDK_RET_OK);
    EXPECT_EQ(flow->max_recircs(), 2u);
    flow->set_max_recircs(8);
}

TEST_F(QdxTblTest, TableThatCannotBeCreatedStopsTheProcess)
{
    p4pd_table_properties_t *p = nullptr;
    ASSERT_EQ(p4pd_table_properties_get(P4TBL_ID_L2SEG, &p), P4PD_SUCCESS);
    EXPECT_SDK_ASSERT(
        {
            p->num_entries = 0;
            new api::impl::qdx_tbl_impl_state();
        },
        "ASSERT FAILURE\\(\\(l2seg_tbl\\(\\) != __null\\)\\)");
}

}    // namespace
