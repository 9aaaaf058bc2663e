// Host LIFs pinned to an uplink that the API core created, programmed as
// the device API programs them, and what their filters and receive modes
// leave on the simulated chip: registered_mac entries, segments and the
// replications of their lists.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <vector>

#include "api/impl/l2seg_impl.hpp"
#include "api/impl/l2seg_impl_state.hpp"
#include "api/impl/met_impl_state.hpp"
#include "if_fixture.hpp"

namespace filter_test {

using api::impl::vamir_lif_impl;

constexpr uint32_t ETH_PORT = 0x11010001;
constexpr uint32_t UPLINK = 0x41010001;
constexpr uint16_t TRUNK_VLAN = 4096;
// LIF ids above the uplinks' logical ports, whose lif_mapping entries the
// uplinks take.
constexpr uint16_t FIRST_LIF = 70;
constexpr uint64_t UCAST_MAC = 0x001122334455;
constexpr uint64_t MCAST_MAC = 0x01005e000001;

// The uplink's lport.
inline uint16_t
create_uplink (void)
{
    qdx_if_spec_s spec = if_test::uplink_spec(UPLINK);
    spec.uplink.port = api::impl::obj_key_from_id(ETH_PORT);
    EXPECT_EQ(api::if_create(&spec), sdk::SDK_RET_OK);
    api::if_entry *entry = if_test::find_if(UPLINK);
    return entry == nullptr ? 0 : if_test::impl_of(entry)->lport();
}

// A programmed LIF of the type pinned to the uplink; null after a failed
// check.
inline vamir_lif_impl *
create_lif (uint16_t id, uint32_t type = api::impl::LIF_TYPE_HOST)
{
    qdx_lif_spec_s spec;
    vamir_lif_impl *lif = lif_test::made_lif({.id = id, .type = type, .pinned_uplink = ETH_PORT},
                                             &spec);
    if (lif != nullptr) {
        EXPECT_EQ(lif->create(&spec), sdk::SDK_RET_OK);
    }
    return lif;
}

inline api::impl::l2seg_impl *
segment (uint16_t vlan)
{
    qdx_l2seg_intf_s intf = {UPLINK, vlan, 0};
    return api::impl::l2seg_impl_db()->find(&intf);
}

// The registered_mac entry of the MAC in the VLAN's segment, if both exist.
inline std::optional<registered_mac_registered_mac_t>
rmac_entry (uint64_t mac, uint16_t vlan)
{
    api::impl::l2seg_impl *seg = segment(vlan);
    if (seg == nullptr) {
        return std::nullopt;
    }
    registered_mac_swkey_t key = {};
    for (uint32_t i = 0; i < sizeof(key.hdr_ethernet_1_dstAddr); i++) {
        key.hdr_ethernet_1_dstAddr[i] = static_cast<uint8_t>(mac >> (8 * i));
    }
    key.metadata_classic_nic_rmac_vrf = seg->seg_id();
    qdx_tbl_registered_mac_spec_t entry = {};
    if (qdx_tbl_registered_mac_read(&key, &entry) != sdk::SDK_RET_OK) {
        return std::nullopt;
    }
    return entry.action_params.registered_mac;
}

inline uint32_t
rmac_entries (void)
{
    return lif_test::tables()->registered_mac_tbl()->num_entries_in_use();
}

inline sdk::table::met *
met_table (void)
{
    return api::impl::met_impl_db()->met_table();
}

// The lports a replication list sends to, in order.
inline std::vector<uint32_t>
list_lports (uint32_t list)
{
    std::vector<std::vector<uint8_t>> reps;
    EXPECT_EQ(met_table()->read_replications(list, &reps), sdk::SDK_RET_OK);
    std::vector<uint32_t> lports;
    for (const auto &r : reps) {
        uint64_t word = 0;
        memcpy(&word, r.data(), sizeof(word));
        lports.push_back(static_cast<uint32_t>(word >> 50) & 0x7FF);
    }
    return lports;
}

inline bool
has_lport (uint32_t list, uint32_t lport)
{
    for (uint32_t l : list_lports(list)) {
        if (l == lport) {
            return true;
        }
    }
    return false;
}

inline std::vector<uint32_t>
vlans_of (vamir_lif_impl *lif)
{
    uint32_t vlans[vamir_lif_impl::MAX_FILTERS + 1], count = 0;
    EXPECT_EQ(lif->vlan_filters(&count, vamir_lif_impl::MAX_FILTERS + 1, vlans),
              sdk::SDK_RET_OK);
    return {vlans, vlans + count};
}

inline std::vector<uint64_t>
macs_of (vamir_lif_impl *lif)
{
    uint64_t macs[vamir_lif_impl::MAX_FILTERS + 1];
    uint32_t count = 0;
    EXPECT_EQ(lif->mac_filters(&count, vamir_lif_impl::MAX_FILTERS + 1, macs), sdk::SDK_RET_OK);
    return {macs, macs + count};
}

// Every case starts the pipeline and the uplink in a process of its own.
class LifFilterTest : public pipeline_test::PipelineTest {
protected:
    template <typename Fn>
    void on_uplink(Fn fn)
    {
        in_own_process([&] {
            lif_test::bring_up();
            uint16_t uplink_lport = create_uplink();
            fn(uplink_lport);
        });
    }
};

}    // namespace filter_test
