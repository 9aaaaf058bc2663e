// The ipc thread's requests 1 and 2, asked by a client of this process.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "agent/svc/agent_init.hpp"
#include "agent/svc/ipc_server.hpp"
#include "if_store_fixture.hpp"
#include "ipc_client.hpp"
#include "sdk/test/support.hpp"

namespace {

using agent_test::bytes_t;

// The suite starts one ipc thread, which serves all its tests, while each test gets a fresh
// interface store and a client of its own. Client and agent share the process, so after a reply a
// test can also check the stored entry and the recorded if_read and if_update calls. The cases
// cover successful requests, unknown interfaces, an absent API state, short payloads and a failing
// update.
constexpr uint32_t KNOWN_IFINDEX = 0x11010000;
constexpr uint32_t UNKNOWN_IFINDEX = 0x11020000;

// A reply too short to hold a status gives 0xffffffff instead of a read past its end.
uint32_t
status_of (const bytes_t &reply)
{
    uint32_t status = ~0u;
    if (reply.size() >= sizeof(status)) {
        memcpy(&status, reply.data(), sizeof(status));
    }
    return status;
}

class IpcServerTest : public agent_test::IfStoreTest {
protected:
    static void SetUpTestSuite()
    {
        // This static method hides the base's, so gtest would not run that one by itself.
        agent_test::IfStoreTest::SetUpTestSuite();
        // Static, because the ipc thread outlives this function and goes on using the directory.
        static sdk::test::temp_dir run_dir("agent-ipc");
        // Must come before the spawn, as the thread reads the environment while it starts.
        setenv("ZOVIPC_RUN_DIR", run_dir.path().c_str(), 1);
        ASSERT_EQ(spawn_ipc_server_thread(), sdk::SDK_RET_OK);
    }

    // Builds the key just as add_uplink does, so that an update with this spec finds the entry
    // added for the same index.
    qdx_if_spec_s spec_of(uint32_t ifindex, uint32_t admin_state)
    {
        qdx_if_spec_s spec = {};
        spec.key = api::impl::obj_key_from_id(ifindex);
        spec.type = QDX_IF_TYPE_UPLINK;
        spec.admin_state = admin_state;
        return spec;
    }

    agent_test::ipc_client client_;
};

TEST_F(IpcServerTest, ReadLooksUpTheKeyOfTheIndexAndTheCardMac)
{
    add_uplink(KNOWN_IFINDEX);
    const uint32_t ifindex = KNOWN_IFINDEX;
    auto reply = client_.request(core::MSG_ID_PORT_READ, &ifindex, sizeof(ifindex));
    ASSERT_TRUE(reply);
    ASSERT_EQ(reply->size(), sizeof(core::ipc_if_read_reply_s));
    EXPECT_EQ(status_of(*reply), sdk::SDK_RET_OK);

    // The index 0x11010000 comes first in little-endian order (00 00 01 11), then four zero bytes,
    // 42 42 and the six bytes of CARD_MAC. The recorded key below prints the same 16 bytes in
    // order.
    const uint8_t key[16] = {0x00, 0x00, 0x01, 0x11, 0, 0, 0, 0, 0x42, 0x42,
                             0x02, 0x00, 0x00, 0x01, 0x02, 0x03};
    qdx_if_info_s info;
    memcpy(&info, reply->data() + 4, sizeof(info));
    EXPECT_EQ(memcmp(info.spec.key.id, key, sizeof(key)), 0);
    EXPECT_EQ(info.status.ifindex, KNOWN_IFINDEX);
    EXPECT_EQ(info.status.uplink.lif_id, agent_test::UPLINK_LIF_ID);
    auto reads = callrecord::calls("if_read");
    ASSERT_EQ(reads.size(), 1u);
    EXPECT_EQ(reads[0].args, "key=00000111-0000-0000-4242-020000010203");
}

TEST_F(IpcServerTest, ReadOfAnUnknownInterfaceGivesItsStatusAndZeros)
{
    const uint32_t ifindex = UNKNOWN_IFINDEX;
    auto reply = client_.request(core::MSG_ID_PORT_READ, &ifindex, sizeof(ifindex));
    ASSERT_TRUE(reply);
    ASSERT_EQ(reply->size(), 1478u);
    EXPECT_EQ(status_of(*reply), sdk::SDK_RET_ENTRY_NOT_FOUND);
    // The 1478 bytes are a 4-byte status and 1474 bytes of interface record, which must hold no
    // leftovers when nothing was found.
    EXPECT_EQ(std::string(reply->begin() + 4, reply->end()), std::string(1474, '\0'));
}

// Before the pipeline is up there is no card MAC to build a key with.
TEST_F(IpcServerTest, ReadBeforeThePipelineIsUpIsRefused)
{
    // SetUp has already pointed this at the test's state, so it is cleared again before the
    // request.
    api::g_qdx_state = nullptr;
    const uint32_t ifindex = KNOWN_IFINDEX;
    auto reply = client_.request(core::MSG_ID_PORT_READ, &ifindex, sizeof(ifindex));
    ASSERT_TRUE(reply);
    ASSERT_EQ(reply->size(), 1478u);
    EXPECT_EQ(status_of(*reply), sdk::SDK_RET_INVALID_OP);
    EXPECT_TRUE(callrecord::calls("if_read").empty());
}

// A payload shorter than its record is answered INVALID_ARG, in the
// reply's own size, without a read or an update.
TEST_F(IpcServerTest, ShortPayloadsAreRefusedUnread)
{
    // The interface exists, so a refusal can only come from the length and not from a failed
    // lookup.
    add_uplink(KNOWN_IFINDEX);
    const qdx_if_spec_s spec = spec_of(KNOWN_IFINDEX, QDX_IF_STATE_DOWN);
    // Each request is tried with no payload and with one a single byte short: 3 of the 4 bytes of
    // an index, and the spec less its last byte.
    const struct {
        uint32_t msg_id;
        size_t len;
        size_t reply_len;
    } cases[] = {
        {core::MSG_ID_PORT_READ, 0, 1478},
        {core::MSG_ID_PORT_READ, 3, 1478},
        {core::MSG_ID_PORT_UPDATE, 0, 4},
        {core::MSG_ID_PORT_UPDATE, sizeof(qdx_if_spec_s) - 1, 4},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE("request " + std::to_string(c.msg_id) + " of " + std::to_string(c.len));
        auto reply = client_.request(c.msg_id, c.len ? &spec : nullptr, c.len);
        ASSERT_TRUE(reply);
        ASSERT_EQ(reply->size(), c.reply_len);
        EXPECT_EQ(status_of(*reply), sdk::SDK_RET_INVALID_ARG);
        EXPECT_EQ(std::string(reply->begin() + 4, reply->end()),
                  std::string(c.reply_len - 4, '\0'));
    }
    EXPECT_TRUE(callrecord::calls("if_read").empty());
    EXPECT_TRUE(callrecord::calls("if_update").empty());
}

TEST_F(IpcServerTest, UpdateOfAnUnknownInterfaceIsNotFoundWithoutAnUpdate)
{
    const qdx_if_spec_s spec = spec_of(UNKNOWN_IFINDEX, QDX_IF_STATE_DOWN);
    auto reply = client_.request(core::MSG_ID_PORT_UPDATE, &spec, sizeof(spec));
    ASSERT_TRUE(reply);
    ASSERT_EQ(reply->size(), 4u);
    EXPECT_EQ(status_of(*reply), sdk::SDK_RET_ENTRY_NOT_FOUND);
    EXPECT_TRUE(callrecord::calls("if_update").empty());
}

TEST_F(IpcServerTest, UpdateChangesTheInterfaceOrGivesTheUpdatesStatus)
{
    // The store owns the entry; the pointer is kept to see what the ipc thread left in it after
    // each reply.
    api::if_entry *entry = add_uplink(KNOWN_IFINDEX);
    const qdx_if_spec_s down = spec_of(KNOWN_IFINDEX, QDX_IF_STATE_DOWN);
    auto reply = client_.request(core::MSG_ID_PORT_UPDATE, &down, sizeof(down));
    ASSERT_TRUE(reply);
    EXPECT_EQ(status_of(*reply), sdk::SDK_RET_OK);
    EXPECT_EQ(entry->admin_state(), QDX_IF_STATE_DOWN);
    auto updates = callrecord::calls("if_update");
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_NE(updates[0].args.find("upd_bmap=1"), std::string::npos) << updates[0].args;

    // The interface is down by now, so asking for up with a failing update shows that the stored
    // state stays down when the update's error is returned.
    callrecord::fail_next("if_update", sdk::SDK_RET_HW_PROGRAM_ERR);
    const qdx_if_spec_s up = spec_of(KNOWN_IFINDEX, QDX_IF_STATE_UP);
    reply = client_.request(core::MSG_ID_PORT_UPDATE, &up, sizeof(up));
    ASSERT_TRUE(reply);
    EXPECT_EQ(status_of(*reply), sdk::SDK_RET_HW_PROGRAM_ERR);
    EXPECT_EQ(entry->admin_state(), QDX_IF_STATE_DOWN);
}

}    // namespace
