// Host interfaces: their admin-state updates become the host device's up
// and down broadcasts, their MAC updates reach the API core, and a read
// reports the LIF behind them.
#include <gtest/gtest.h>
#include <ev.h>

#include <cstring>
#include <vector>

#include "api/host_if.hpp"
#include "callrecord/callrecord.hpp"
#include "if_fixture.hpp"
#include "ipc_events.hpp"
#include "ipc/ipc.hpp"
#include "sdk/test/support.hpp"

namespace {

using if_test::HOST_IF_BASE;
using if_test::logged;
using pipeline_test::PipelineTest;

// Ties three things together: the LIF the tests make, the interface key HOST_IF_BASE | LIF_ID =
// 0xA0000041, and the byte expected at offset 8 of a broadcast. It fits in one byte, so the
// expected payload can set it with a single assignment.
constexpr uint16_t LIF_ID = 0x41;

// The host device events that the pipeline broadcasts, as the device
// manager's thread receives them.
class host_dev_events : public ipc_test::ipc_events {
public:
    host_dev_events()
        : ipc_events({api::impl::HOST_DEV_EVENT_UP, api::impl::HOST_DEV_EVENT_DOWN})
    {}
};

qdx_obj_key_s
host_if_key (void)
{
    return api::impl::obj_key_from_id(HOST_IF_BASE | LIF_ID);
}

// The name and the MAC ending in 01 are what the read test compares later. A failed ASSERT here
// returns from this helper alone, and the calling test goes on.
void
create_host_if (void)
{
    api::qdx_host_if_spec_s spec = {};
    spec.key = host_if_key();
    strcpy(spec.name, "host0");
    const uint8_t mac[QDX_MAC_LEN] = {0x00, 0xae, 0xcd, 0x00, 0x00, 0x01};
    memcpy(spec.mac, mac, sizeof(mac));
    ASSERT_EQ(api::qdx_host_if_create(&spec), sdk::SDK_RET_OK);
}

// Fields left at zero are not meant as new values: the bitmap that the caller gives to if_update
// says which field the update is about.
qdx_if_spec_s
host_if_update (uint32_t admin_state)
{
    qdx_if_spec_s spec = {};
    spec.key = host_if_key();
    spec.type = QDX_IF_TYPE_HOST;
    spec.admin_state = admin_state;
    return spec;
}

TEST_F(PipelineTest, HostInterfaceAdminStateBroadcastsWhatTheLifIsNot)
{
    in_own_process([] {
        lif_test::bring_up();
        qdx_lif_spec_s lif_spec;
        api::impl::vamir_lif_impl *lif = lif_test::made_lif({.id = LIF_ID, .type = 1}, &lif_spec);
        ASSERT_NE(lif, nullptr);
        create_host_if();
        // Subscribed before the first update, so that no broadcast of the rows below goes by
        // unheard.
        host_dev_events events;

        struct admin_case_s {
            sdk::types::lif_state_e lif_state;
            uint32_t admin_state;
            uint32_t broadcast;    // 0: none
        };
        // A broadcast goes out only where the LIF's state differs from the one asked for.
        // LIF_STATE_NONE is not down, so asking for DOWN still sends the down event; an admin
        // state of NONE is treated as up, so a LIF that is down gets the up event.
        const admin_case_s cases[] = {
            {sdk::types::LIF_STATE_DOWN, QDX_IF_STATE_DOWN, 0},
            {sdk::types::LIF_STATE_UP, QDX_IF_STATE_DOWN, api::impl::HOST_DEV_EVENT_DOWN},
            {sdk::types::LIF_STATE_NONE, QDX_IF_STATE_DOWN, api::impl::HOST_DEV_EVENT_DOWN},
            {sdk::types::LIF_STATE_DOWN, QDX_IF_STATE_UP, api::impl::HOST_DEV_EVENT_UP},
            {sdk::types::LIF_STATE_DOWN, QDX_IF_STATE_NONE, api::impl::HOST_DEV_EVENT_UP},
            {sdk::types::LIF_STATE_UP, QDX_IF_STATE_UP, 0},
        };
        for (const auto &c : cases) {
            SCOPED_TRACE(testing::Message() << "lif " << c.lif_state << " admin " << c.admin_state);
            // Set afresh for each row, because the update leaves the LIF's state alone and the
            // previous row's value would still be there.
            lif->set_admin_state(c.lif_state);
            qdx_if_spec_s spec = host_if_update(c.admin_state);
            EXPECT_EQ(api::if_update(&spec, api::API_UPD_ADMIN_STATE), sdk::SDK_RET_OK);
            // Taking the events also empties the queue, so an event counted here belongs to this
            // row's update.
            std::vector<ipc_test::ipc_events::event_s> got = events.take();
            if (c.broadcast == 0) {
                EXPECT_TRUE(got.empty());
                continue;
            }
            // An ASSERT, since the checks below index got[0].
            ASSERT_EQ(got.size(), 1u);
            EXPECT_EQ(got[0].msg_id, c.broadcast);
            // The whole payload is compared, which fixes its length too: the event id in the first
            // four bytes in host order, the LIF id 0x41 at offset 8, and zero everywhere else.
            std::vector<uint8_t> expected(api::impl::HOST_DEV_EVENT_LEN, 0);
            memcpy(expected.data(), &c.broadcast, sizeof(c.broadcast));
            expected[8] = LIF_ID;
            EXPECT_EQ(got[0].payload, expected);
            // The LIF's state is the device manager's to change.
            EXPECT_EQ(lif->admin_state(), c.lif_state);
        }

        // A MAC change alone sends nothing and reaches the API core.
        callrecord::log_start();
        // The last row left the LIF up, and this spec says DOWN. Were the admin state acted on
        // although only API_UPD_MAC is given, the down event would arrive, as it does in the
        // second row.
        qdx_if_spec_s spec = host_if_update(QDX_IF_STATE_DOWN);
        const uint8_t mac[QDX_MAC_LEN] = {0x00, 0xae, 0xcd, 0x00, 0x00, 0x02};
        memcpy(spec.host.mac, mac, sizeof(mac));
        EXPECT_EQ(api::if_update(&spec, api::API_UPD_MAC), sdk::SDK_RET_OK);
        EXPECT_TRUE(events.take().empty());
        EXPECT_EQ(callrecord::calls("qdx_host_if_mac_update").size(), 1u);
        qdx_obj_key_s key = host_if_key();
        EXPECT_EQ(memcmp(api::g_qdx_state->if_db()->find(&key)->mac(), mac, sizeof(mac)), 0);
        callrecord::reset();
    });
}

TEST_F(PipelineTest, HostInterfaceReadsItsLif)
{
    in_own_process([] {
        lif_test::bring_up();
        // Made before its LIF on purpose: the interface can exist alone, and the first half of the
        // test needs it that way.
        create_host_if();
        qdx_obj_key_s key = host_if_key();
        qdx_if_info_s info;

        // Without its LIF a host interface reports no LIF, and its updates
        // are refused.
        EXPECT_EQ(api::if_read(&key, &info), sdk::SDK_RET_ENTRY_NOT_FOUND);
        EXPECT_TRUE(logged(std::string("Failed to read host if ") + key.str()));
        qdx_if_spec_s spec = host_if_update(QDX_IF_STATE_DOWN);
        EXPECT_EQ(api::if_update(&spec, api::API_UPD_ADMIN_STATE), sdk::SDK_RET_ENTRY_NOT_FOUND);
        EXPECT_TRUE(logged("activate host if if-" + std::string(key.str()) +
                           " failed, lif of host if " + key.str() + " not found"));
        // The spec of the creation names no admin state, so UP is what the interface starts with;
        // the refused DOWN has not replaced it.
        EXPECT_EQ(api::g_qdx_state->if_db()->find(&key)->admin_state(), QDX_IF_STATE_UP);

        qdx_lif_spec_s lif_spec;
        // The LIF has the id found in the low bits of the interface's key. No further call joins
        // the two, yet the read that failed above now succeeds.
        api::impl::vamir_lif_impl *lif = lif_test::made_lif({.id = LIF_ID, .type = 1}, &lif_spec);
        ASSERT_NE(lif, nullptr);
        ASSERT_EQ(api::if_read(&key, &info), sdk::SDK_RET_OK);
        EXPECT_EQ(info.status.ifindex, HOST_IF_BASE | LIF_ID);
        EXPECT_EQ(info.status.host.num_lifs, 1);
        EXPECT_EQ(memcmp(&info.status.host.lifs[0], &lif->key(), sizeof(qdx_obj_key_s)), 0);
        EXPECT_STREQ(info.status.host.name, "host0");
        const uint8_t mac[QDX_MAC_LEN] = {0x00, 0xae, 0xcd, 0x00, 0x00, 0x01};
        EXPECT_EQ(memcmp(info.status.host.mac, mac, sizeof(mac)), 0);

        // The API core's own record of the host interface.
        qdx_if_state_e state;
        EXPECT_EQ(api::qdx_host_if_admin_state(&key, &state), sdk::SDK_RET_OK);
        EXPECT_EQ(state, QDX_IF_STATE_UP);
        // The new name has 18 characters and the reads below report its first 15, so a longer name
        // is cut and not refused.
        EXPECT_EQ(api::qdx_host_if_update_name(&key, "a-much-longer-name"), sdk::SDK_RET_OK);
        ASSERT_EQ(api::if_read(&key, &info), sdk::SDK_RET_OK);
        EXPECT_STREQ(info.status.host.name, "a-much-longer-n");
        // Created again, the host interface stays as it is.
        create_host_if();
        ASSERT_EQ(api::if_read(&key, &info), sdk::SDK_RET_OK);
        EXPECT_STREQ(info.status.host.name, "a-much-longer-n");
        EXPECT_EQ(api::qdx_host_if_create_notify(&key), sdk::SDK_RET_OK);
        EXPECT_TRUE(api::host_if_notified(&key));
        // Key 0xA0000007, for which no host interface was made.
        qdx_obj_key_s unknown = api::impl::obj_key_from_id(HOST_IF_BASE | 7);
        EXPECT_EQ(api::qdx_host_if_admin_state(&unknown, &state), sdk::SDK_RET_ENTRY_NOT_FOUND);
    });
}

}    // namespace
