// The API core calls the implementation objects through their virtual
// tables, so every operation keeps its slot (slots 0 and 1 are the
// destructors). On this ABI a pointer to a virtual member holds one more
// than the slot's byte offset.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "api/impl/impl_base.hpp"
#include "api/impl/lif_impl.hpp"
#include "api/impl/pipeline_impl.hpp"
#include "sdk/test/vtable_slot.hpp"

namespace {

using sdk::test::vtable_slot;

using api::impl::impl_base;
using api::impl::pipeline_impl;
using api::impl::pipeline_impl_base;

TEST(VtableSlots, ImplBaseOperations)
{
    // Slots are eight bytes on a 64-bit target, so clone in slot 2 lies at byte offset 16 and its
    // member pointer holds 17. Slots 2 to 17 are all pinned here: a virtual inserted before
    // program_hw would move it to 11 and fail every check from there down.
    EXPECT_EQ(vtable_slot(&impl_base::clone), 2);
    EXPECT_EQ(vtable_slot(&impl_base::backup), 3);
    EXPECT_EQ(vtable_slot(&impl_base::restore), 4);
    EXPECT_EQ(vtable_slot(&impl_base::reserve_resources), 5);
    EXPECT_EQ(vtable_slot(&impl_base::nuke_resources), 6);
    EXPECT_EQ(vtable_slot(&impl_base::release_resources), 7);
    EXPECT_EQ(vtable_slot(&impl_base::restore_resources), 8);
    EXPECT_EQ(vtable_slot(&impl_base::populate_msg), 9);
    EXPECT_EQ(vtable_slot(&impl_base::program_hw), 10);
    EXPECT_EQ(vtable_slot(&impl_base::reprogram_hw), 11);
    EXPECT_EQ(vtable_slot(&impl_base::cleanup_hw), 12);
    EXPECT_EQ(vtable_slot(&impl_base::update_hw), 13);
    EXPECT_EQ(vtable_slot(&impl_base::activate_hw), 14);
    EXPECT_EQ(vtable_slot(&impl_base::reactivate_hw), 15);
    EXPECT_EQ(vtable_slot(&impl_base::read_hw), 16);
    EXPECT_EQ(vtable_slot(&impl_base::reset_stats), 17);
}

TEST(VtableSlots, PipelineOperations)
{
    // Only some slots are named. A gap still fixes how many operations lie between its neighbours,
    // since one more between slots 2 and 6 would push pipeline_init to 7, but it does not fix
    // their order.
    EXPECT_EQ(vtable_slot(&pipeline_impl_base::program_config_init), 2);
    EXPECT_EQ(vtable_slot(&pipeline_impl_base::pipeline_init), 6);
    EXPECT_EQ(vtable_slot(&pipeline_impl_base::pipeline_secondary_init), 8);
    EXPECT_EQ(vtable_slot(&pipeline_impl_base::program_info_dump), 9);
    EXPECT_EQ(vtable_slot(&pipeline_impl_base::transaction_begin), 16);
    EXPECT_EQ(vtable_slot(&pipeline_impl_base::handle_cmd), 19);
    EXPECT_EQ(vtable_slot(&pipeline_impl_base::memory_layout_init), 21);
    // From here the operations are taken through pipeline_impl, and their slots carry on from
    // memory_layout_init at 21.
    EXPECT_EQ(vtable_slot(&pipeline_impl::pipeline_health_check_cb), 22);
    EXPECT_EQ(vtable_slot(&pipeline_impl::flow), 26);
    EXPECT_EQ(vtable_slot(&pipeline_impl::nacl_delete), 35);
    EXPECT_EQ(vtable_slot(&pipeline_impl::handle_zhc_svc_down), 38);
    EXPECT_EQ(vtable_slot(&pipeline_impl::tx_cos), 39);
    EXPECT_EQ(vtable_slot(&pipeline_impl::publish_drop_stats), 40);
    EXPECT_EQ(vtable_slot(&pipeline_impl::subscribe_to_events), 41);
}

TEST(VtableSlots, LifOperations)
{
    // These carry on from the last impl_base slot, reset_stats at 17.
    EXPECT_EQ(vtable_slot(&api::impl::lif_impl::track_pps), 18);
    EXPECT_EQ(vtable_slot(&api::impl::lif_impl::dump_stats), 19);
}

}    // namespace
