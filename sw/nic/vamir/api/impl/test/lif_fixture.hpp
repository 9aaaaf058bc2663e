// LIFs made as the device API makes them, on a pipeline brought up on the
// simulated card: spec from the description, factory, recording in the LIF
// store, description and lport.
#pragma once

#include <gtest/gtest.h>

#include <cstring>

#include "api/impl/lif_impl.hpp"
#include "api/impl/lif_impl_state.hpp"
#include "api/impl/qdx_impl_state.hpp"
#include "api/qdx_global_init.hpp"
#include "pipeline_fixture.hpp"
#include "vamir/qdx_tbl.hpp"

namespace lif_test {

struct lif_args_s {
    uint16_t id;
    uint32_t type;
    uint8_t is_vf = 0;
    uint16_t peer_id = 0;
    uint32_t pinned_uplink = 0;
    const char *name = "lif";
    uint8_t vlan_trunk = 0;
};

inline void
bring_up (void)
{
    qdx_global_params_s args = {pipeline_test::impl_trace_keep, 0};
    ASSERT_EQ(qdx_global_init(&args), sdk::SDK_RET_OK);
}

inline sdk::platform::lif_info_s
info_of (const lif_args_s &a)
{
    sdk::platform::lif_info_s info = {};
    info.lif_id = a.id;
    info.peer_lif_id = a.peer_id;
    strncpy(info.name, a.name, sizeof(info.name) - 1);
    info.type = a.type;
    info.is_vf = a.is_vf;
    info.pinned_uplink_port_num = a.pinned_uplink;
    info.vlan_trunk = a.vlan_trunk;
    info.tx_sched_table_offset = sdk::platform::LIF_TX_SCHED_NONE;
    info.tx_sched_qgrp_offset = sdk::platform::LIF_TX_SCHED_NONE;
    return info;
}

// Null, after a failed check, when the LIF could not be made.
inline api::impl::vamir_lif_impl *
made_lif (const lif_args_s &a, qdx_lif_spec_s *spec)
{
    sdk::platform::lif_info_s info = info_of(a);
    api::impl::lif_spec_from_info(spec, &info);
    auto *lif = static_cast<api::impl::vamir_lif_impl *>(api::impl::lif_impl::factory(spec));
    EXPECT_NE(lif, nullptr);
    if (lif == nullptr) {
        return nullptr;
    }
    EXPECT_EQ(api::impl::lif_impl_db()->insert(lif), sdk::SDK_RET_OK);
    EXPECT_EQ(lif->init_lif_info(&info), sdk::SDK_RET_OK);
    return lif;
}

inline api::impl::vamir_impl_state *
tables (void)
{
    return api::impl::g_qdx_impl_state.vamir_impl_db();
}

// The entries of the two tables that LIFs program.
inline uint32_t
mapping_entries (void)
{
    return tables()->lif_mapping_tbl()->num_entries_in_use() +
           tables()->output_mapping_tbl()->num_entries_in_use();
}

inline qdx_tbl_output_mapping_spec_t
output_mapping_at (uint32_t lport)
{
    output_mapping_index_key_t key = {static_cast<uint16_t>(lport)};
    qdx_tbl_output_mapping_spec_t entry = {};
    EXPECT_EQ(qdx_tbl_output_mapping_read(&key, &entry), sdk::SDK_RET_OK) << "lport " << lport;
    return entry;
}

inline qdx_tbl_lif_mapping_spec_t
lif_mapping_at (uint16_t lif_id)
{
    lif_mapping_index_key_t key = {lif_id};
    qdx_tbl_lif_mapping_spec_t entry = {};
    EXPECT_EQ(qdx_tbl_lif_mapping_read(&key, &entry), sdk::SDK_RET_OK) << "lif " << lif_id;
    return entry;
}

}    // namespace lif_test
