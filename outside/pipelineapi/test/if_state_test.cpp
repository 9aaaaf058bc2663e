// The interface store: entries found by key and by index, each index and
// key taken once; and the MACs configured for host-interface names.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "api/host_if.hpp"
#include "api/if_state.hpp"

namespace {

// The key holds the index in its first bytes and tail in its last, so two specs can share an index
// and still differ in key, or repeat both.
qdx_if_spec_s
spec_of (uint32_t ifindex, uint8_t tail, uint32_t type)
{
    qdx_if_spec_s spec = {};
    memcpy(spec.key.id, &ifindex, sizeof(ifindex));
    spec.key.id[15] = tail;
    spec.type = type;
    spec.admin_state = QDX_IF_STATE_UP;
    return spec;
}

TEST(IfStateTest, EntriesByKeyAndIndexOnce)
{
    api::if_state store;
    auto uplink = std::make_unique<api::if_entry>(spec_of(0x40010001, 1, QDX_IF_TYPE_UPLINK));
    qdx_obj_key_s key = uplink->key();
    api::if_entry *kept = uplink.get();
    ASSERT_EQ(store.insert(uplink), sdk::SDK_RET_OK);
    // A successful insert empties the caller's pointer. The object itself does not move, so kept
    // can still be compared with what the lookups return.
    EXPECT_EQ(uplink, nullptr);

    uint32_t ifindex = 0x40010001;
    EXPECT_EQ(store.find(&ifindex), kept);
    EXPECT_EQ(store.find(&key), kept);
    EXPECT_EQ(kept->ifindex(), ifindex);
    uint32_t other = 0x40010002;
    EXPECT_EQ(store.find(&other), nullptr);

    // Another key with the same index, and the same key again, are refused
    // and stay the caller's.
    auto same_index = std::make_unique<api::if_entry>(spec_of(0x40010001, 2, QDX_IF_TYPE_UPLINK));
    // Only tail differs here, so it is the index alone that causes the refusal.
    EXPECT_EQ(store.insert(same_index), sdk::SDK_RET_ENTRY_EXISTS);
    EXPECT_NE(same_index, nullptr);
    auto same_key = std::make_unique<api::if_entry>(spec_of(0x40010001, 1, QDX_IF_TYPE_UPLINK));
    EXPECT_EQ(store.insert(same_key), sdk::SDK_RET_ENTRY_EXISTS);
    EXPECT_EQ(store.count(), 1u);

    // Removal by key hands the same object back to the caller, and the lookup by index must lose
    // it as well.
    std::unique_ptr<api::if_entry> gone = store.remove(&key);
    EXPECT_EQ(gone.get(), kept);
    EXPECT_EQ(store.find(&ifindex), nullptr);
    EXPECT_EQ(store.remove(&key), nullptr);
}

TEST(IfStateTest, HostInterfaceNameEndsInItsField)
{
    qdx_if_spec_s spec = spec_of(0xA0000041, 0, QDX_IF_TYPE_HOST);
    memset(spec.host.name, 'n', sizeof(spec.host.name));    // no terminator
    api::if_entry entry(spec);
    // With the whole field filled, this length is only possible if the entry ends the name in the
    // field's last byte.
    EXPECT_EQ(strlen(entry.name()), QDX_IF_NAME_LEN - 1);
    entry.set_name("eth0");
    EXPECT_STREQ(entry.name(), "eth0");
    // The new name must reach the spec too. The six bytes compared are the four letters and two
    // zeros, so nothing of the old 'n' filling may remain right after the name.
    EXPECT_EQ(memcmp(entry.spec().host.name, "eth0\0\0", 6), 0);
}

TEST(HostIfTest, MacReadOnlyForConfiguredNames)
{
    const uint8_t mac[QDX_MAC_LEN] = {0x00, 0xae, 0xcd, 0x01, 0x02, 0x03};
    api::host_if_mac_configure("host0", mac);
    uint8_t read[QDX_MAC_LEN] = {};
    char host0[] = "host0", host1[] = "host1";
    EXPECT_EQ(api::host_if_mac_read(host0, read), sdk::SDK_RET_OK);
    EXPECT_EQ(memcmp(read, mac, sizeof(mac)), 0);
    uint8_t untouched[QDX_MAC_LEN] = {};
    // A name that was not configured must fail and leave the caller's buffer as it was.
    EXPECT_NE(api::host_if_mac_read(host1, untouched), sdk::SDK_RET_OK);
    EXPECT_EQ(memcmp(untouched, "\0\0\0\0\0\0", sizeof(untouched)), 0);
    api::host_if_mac_clear();
    EXPECT_NE(api::host_if_mac_read(host0, read), sdk::SDK_RET_OK);
}

}    // namespace
