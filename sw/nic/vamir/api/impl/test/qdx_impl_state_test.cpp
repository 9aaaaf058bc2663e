// The implementation state hands its table objects to the table-level API
// while it exists, and takes them back before it goes.
#include <gtest/gtest.h>

#include "api/impl/qdx_impl_state.hpp"
#include "chipprog/fresh_chip.hpp"
#include "vamir/qdx_tbl.hpp"

namespace {

TEST(QdxImplState, TableLevelApiWorksOnTheStateWhileItExists)
{
    ASSERT_EQ(chipprog::fresh_chip(CONF_DIR), "");
    api::impl::qdx_impl_state state;
    ASSERT_EQ(state.init(nullptr), sdk::SDK_RET_OK);
    ASSERT_NE(state.vamir_impl_db(), nullptr);
    EXPECT_EQ(api::impl::qdx_tbl_impl_state_get(), state.vamir_impl_db());

    qdx_tbl_lif_mapping_spec_t spec = {};
    spec.key.lif_id = 7;
    EXPECT_EQ(qdx_tbl_lif_mapping_create(&spec), sdk::SDK_RET_OK);
    EXPECT_EQ(qdx_tbl_lif_mapping_find(&spec.key), sdk::SDK_RET_OK);

    api::impl::qdx_impl_state::destroy(&state);
    EXPECT_EQ(api::impl::qdx_tbl_impl_state_get(), nullptr);
    // No table to work on once the state is gone.
    EXPECT_EQ(qdx_tbl_lif_mapping_find(&spec.key), sdk::SDK_RET_ERR);
    p4pd_cleanup();
}

// After destroy the record answers as before start-up: no state, nothing
// left to destroy a second time, and it starts again.
TEST(QdxImplState, DestroyLeavesTheRecordAsBeforeStartUp)
{
    ASSERT_EQ(chipprog::fresh_chip(CONF_DIR), "");
    api::impl::qdx_impl_state state;
    ASSERT_EQ(state.init(nullptr), sdk::SDK_RET_OK);
    api::impl::qdx_impl_state::destroy(&state);
    EXPECT_EQ(state.vamir_impl_db(), nullptr);
    EXPECT_EQ(api::impl::qdx_impl_state::destroy(&state), sdk::SDK_RET_OK);

    ASSERT_EQ(state.init(nullptr), sdk::SDK_RET_OK);
    EXPECT_NE(state.vamir_impl_db(), nullptr);
    EXPECT_EQ(api::impl::qdx_tbl_impl_state_get(), state.vamir_impl_db());
    api::impl::qdx_impl_state::destroy(&state);
    EXPECT_EQ(state.vamir_impl_db(), nullptr);
    p4pd_cleanup();
}

}    // namespace
