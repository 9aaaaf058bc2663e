// The device manager calls the device API through its virtual table, so
// every operation keeps its slot: the 80 operations in order, the two
// destructors last. On this ABI a pointer to a virtual member holds one
// more than the slot's byte offset.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "sdk/platform/devapi/devapi.hpp"
#include "sdk/test/vtable_slot.hpp"

namespace {

using sdk::test::vtable_slot;

using sdk::platform::devapi;

TEST(DevapiSlots, OperationsKeepTheirOrder)
{
    EXPECT_EQ(vtable_slot(&devapi::lif_create), 0);
    EXPECT_EQ(vtable_slot(&devapi::lif_reset), 3);
    EXPECT_EQ(vtable_slot(&devapi::lif_add_mac), 4);
    EXPECT_EQ(vtable_slot(&devapi::lif_upd_rx_mode), 11);
    EXPECT_EQ(vtable_slot(&devapi::lif_upd_name), 15);
    EXPECT_EQ(vtable_slot(&devapi::lif_upd_state), 17);
    EXPECT_EQ(vtable_slot(&devapi::lif_get_max_tx_rate), 24);
    EXPECT_EQ(vtable_slot(&devapi::eth_dev_provider_admin_status), 27);
    EXPECT_EQ(vtable_slot(&devapi::qos_class_get), 28);
    EXPECT_EQ(vtable_slot(&devapi::qos_tx_iq), 37);
    EXPECT_EQ(vtable_slot(&devapi::uplink_create), 38);
    EXPECT_EQ(vtable_slot(&devapi::port_get_info), 42);
    EXPECT_EQ(vtable_slot(&devapi::set_fwd_mode), 43);
    EXPECT_EQ(vtable_slot(&devapi::max_encap_hdr_len), 46);
    EXPECT_EQ(vtable_slot(&devapi::swm_enable), 47);
    EXPECT_EQ(vtable_slot(&devapi::swm_reset_channel), 64);
    EXPECT_EQ(vtable_slot(&devapi::swm_upd_vlan_mode), 65);
    EXPECT_EQ(vtable_slot(&devapi::accel_rgroup_add), 66);
    EXPECT_EQ(vtable_slot(&devapi::crypto_key_index_upd), 77);
    EXPECT_EQ(vtable_slot(&devapi::hii_set_uid_led), 78);
    EXPECT_EQ(vtable_slot(&devapi::adminq_quiesce), 79);
}

}    // namespace
