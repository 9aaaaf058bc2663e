// The static entries of the primary role, read back through the table-level
// API and matched by packets as the TCAM would.
#include <gtest/gtest.h>

#include <cstring>

#include "api/qdx_global_init.hpp"
#include "api/impl/qdx_impl_state.hpp"
#include "pipeline_fixture.hpp"
#include "vamir/qdx_tbl.hpp"

namespace {

using pipeline_test::impl_trace_keep;
using pipeline_test::PipelineTest;

// Read it only after bring_up() has succeeded in the same child process: the state is built there,
// and the parent running the test never starts it.
api::impl::vamir_impl_state *
impl_state (void)
{
    return api::impl::g_qdx_impl_state.vamir_impl_db();
}

// Returns void because ASSERT_EQ leaves the function it stands in by a plain return. A failed
// start is still recorded, so the child ends with status 1.
void
bring_up (void)
{
    qdx_global_params_s args = {impl_trace_keep, 0};
    ASSERT_EQ(qdx_global_init(&args), sdk::SDK_RET_OK);
}

// One case type serves both flow key tables: the IP bits go to the _1 headers of the native key
// and to the _2 headers of the tunneled key. The IPv6 bit comes first, so {0, 1, 0, 1} is an IPv4
// packet without tunnel termination that expects action 1.
struct flow_key_case_s {
    uint8_t ipv6_valid, ipv4_valid, tunnel_terminate;
    uint8_t action_id;
};

TEST_F(PipelineTest, StaticEntriesReadBackThroughTheTableApi)
{
    // An ASSERT that fails in here returns from the lambda and skips the remaining checks; the
    // failure reaches the parent as the child's exit status.
    in_own_process([] {
        bring_up();
        EXPECT_EQ(impl_state()->flow_tbl()->max_recircs(), 2u);

        for (const flow_key_case_s c : {flow_key_case_s{0, 1, 0, 1}, {1, 0, 0, 2}, {0, 0, 0, 3}}) {
            qdx_tbl_flow_key_native_spec_t info = {};
            flow_key_native_swkey_t key = {};
            key.ipv6_1_valid = c.ipv6_valid;
            key.ipv4_1_valid = c.ipv4_valid;
            key.tunnel_terminate = c.tunnel_terminate;
            ASSERT_EQ(qdx_tbl_flow_key_native_read(&key, &info), sdk::SDK_RET_OK);
            EXPECT_EQ(info.action_id, c.action_id);
            // The non-IP entry too carries the trace values.
            EXPECT_EQ(info.action_params.native_ipv4_packet.dscp_trace_msk, 0);
            // All three cases are read through the native_ipv4_packet member, whichever action the
            // entry has.
            EXPECT_EQ(info.action_params.native_ipv4_packet.dscp_trace_val, 63);
        }
        for (const flow_key_case_s c : {flow_key_case_s{0, 1, 1, 1}, {1, 0, 1, 2}, {0, 0, 1, 3}}) {
            qdx_tbl_flow_key_tunneled_spec_t info = {};
            flow_key_tunneled_swkey_t key = {};
            key.ipv6_2_valid = c.ipv6_valid;
            key.ipv4_2_valid = c.ipv4_valid;
            key.tunnel_terminate = c.tunnel_terminate;
            ASSERT_EQ(qdx_tbl_flow_key_tunneled_read(&key, &info), sdk::SDK_RET_OK);
            EXPECT_EQ(info.action_id, c.action_id);
        }
        // The reads above found three entries with different actions in each flow key table, so a
        // count of 3 also shows that the tables hold nothing else.
        EXPECT_EQ(impl_state()->flow_key_native_tbl()->num_entries_in_use(), 3u);
        EXPECT_EQ(impl_state()->flow_key_tunneled_tbl()->num_entries_in_use(), 3u);
        EXPECT_EQ(impl_state()->checksum_tbl()->num_entries_in_use(), 22u);

        // The first checksum entry; its mask, which the table-level API does
        // not return, is its key.
        checksum_swkey_t key = {};
        key.ipv4_1_valid = key.udp_1_valid = key.ipv4_2_valid = key.udp_2_valid = 1;
        qdx_tbl_checksum_spec_t csum = {};
        ASSERT_EQ(qdx_tbl_checksum_read(&key, &csum), sdk::SDK_RET_OK);
        EXPECT_EQ(csum.action_id, CHECKSUM_UPDATE_IPV4_OUTER_IPV4_UDP_CHECKSUM_ID);
        // Only the key is input to get(): mask and data start zeroed and are filled from the entry
        // found.
        checksum_swkey_mask_t mask = {};
        checksum_actiondata_t data = {};
        sdk::table::sdk_table_api_params_t params = {};
        params.key = &key;
        params.mask = &mask;
        params.appdata = &data;
        params.swkey = true;
        ASSERT_EQ(impl_state()->checksum_tbl()->get(&params), sdk::SDK_RET_OK);
        // With a mask equal to its key, the entry compares only the four header bits that are set.
        // The bits left 0 are not looked at, so a packet that also has tcp_valid set still
        // matches.
        EXPECT_EQ(memcmp(&mask, &key, sizeof(key)), 0);

        // Applications 1, 7 and 11 only.
        for (uint8_t app = 0; app < 16; app++) {
            SCOPED_TRACE(app);
            p4plus_app_index_key_t index = {app};
            qdx_tbl_p4plus_app_spec_t info = {};
            sdk::sdk_ret_t ret = qdx_tbl_p4plus_app_read(&index, &info);
            if (app == 1 || app == 7 || app == 11) {
                ASSERT_EQ(ret, sdk::SDK_RET_OK);
                EXPECT_EQ(info.action_id, app == 11 ? P4PLUS_APP_P4PLUS_APP_LUMBREL3_KYV_A_ID
                                                    : P4PLUS_APP_P4PLUS_APP_CLASSIC_NIC_A_ID);
            } else {
                // Any error will do for an application without an entry; the test does not fix
                // which code is returned.
                EXPECT_NE(ret, sdk::SDK_RET_OK);
            }
        }
    });
}

// A packet's headers, and the checksum update it gets.
struct packet_case_s {
    const char *what;
    checksum_swkey_t headers;
    uint8_t action_id;
};

// The arguments are positional and all of one type, so swapped ones still compile: outer headers,
// inner headers, then TCP and ICMP. For example, headers(0, 1, 1, 1, 0, 0, 0, 0) sets ipv6_1,
// udp_1 and ipv4_2.
checksum_swkey_t
headers (uint8_t ipv4_1, uint8_t ipv6_1, uint8_t udp_1, uint8_t ipv4_2, uint8_t ipv6_2,
         uint8_t udp_2, uint8_t tcp, uint8_t icmp)
{
    checksum_swkey_t k = {};
    k.ipv4_1_valid = ipv4_1;
    k.ipv6_1_valid = ipv6_1;
    k.udp_1_valid = udp_1;
    k.ipv4_2_valid = ipv4_2;
    k.ipv6_2_valid = ipv6_2;
    k.udp_2_valid = udp_2;
    k.tcp_valid = tcp;
    k.icmp_valid = icmp;
    return k;
}

TEST_F(PipelineTest, PacketsHitTheMostSpecificChecksumEntry)
{
    // A packet can satisfy several entries. IPv4/UDP over IPv4/UDP would also fit an entry that
    // asks for the outer IPv4 header alone, so its expected action shows that the fuller entry
    // wins. The last case sets only the TCP bit, which must not select an update without an IP
    // header.
    const packet_case_s cases[] = {
        {"IPv4/UDP over IPv4/UDP", headers(1, 0, 1, 1, 0, 1, 0, 0),
         CHECKSUM_UPDATE_IPV4_OUTER_IPV4_UDP_CHECKSUM_ID},
        {"IPv4/UDP over IPv6/TCP", headers(1, 0, 1, 0, 1, 0, 1, 0),
         CHECKSUM_UPDATE_IPV4_OUTER_IPV6_TCP_CHECKSUM_ID},
        {"IPv6/UDP over IPv4", headers(0, 1, 1, 1, 0, 0, 0, 0),
         CHECKSUM_UPDATE_IPV6_OUTER_IPV4_CHECKSUM_ID},
        {"IPv6/TCP", headers(0, 1, 0, 0, 0, 0, 1, 0), CHECKSUM_UPDATE_L1_IPV6_TCP_CHECKSUM_ID},
        {"IPv4 alone", headers(1, 0, 0, 0, 0, 0, 0, 0), CHECKSUM_UPDATE_L1_IPV4_CHECKSUM_ID},
        {"no IP header", headers(0, 0, 0, 0, 0, 0, 1, 0), CHECKSUM_UPDATE_NO_CHECKSUM_ID},
    };
    in_own_process([&] {
        bring_up();
        for (const packet_case_s &c : cases) {
            SCOPED_TRACE(c.what);
            checksum_swkey_t key = c.headers;
            checksum_actiondata_t data = {};
            sdk::table::sdk_table_api_params_t params = {};
            params.key = &key;
            params.appdata = &data;
            params.swkey = true;
            // Unlike get() in the test above, match() is given no mask: the key stands for a
            // packet's headers, and the action comes from the entry it hits.
            ASSERT_EQ(impl_state()->checksum_tbl()->match(&params), sdk::SDK_RET_OK);
            EXPECT_EQ(data.action_id, c.action_id);
        }
    });
}

}    // namespace
