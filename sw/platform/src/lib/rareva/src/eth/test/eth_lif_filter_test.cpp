// A LIF's receive filters, receive mode and RSS: what reaches the device
// API and the pipeline client, the ids the driver is given, and what an
// untrusted function is refused.
#include <gtest/gtest.h>

#include "eth_lif_fixture.hpp"
#include "filter_devapi_double.hpp"
#include "hostmem/hostmem.hpp"
#include "rareva/vorta_qcmds.hpp"
#include "sdk/lib/indexer/indexer.hpp"

namespace devemu_test {
namespace {

// Sends receive-filter, receive-mode and RSS commands to LIF 0 and checks four things against each
// other: the status returned, the filter id in the completion, the calls recorded by the device
// API double, and the LIF's own record. Filter and mode commands go through CmdHandler with the
// LIF's state set to INIT by hand. The RSS tests put the state back to CREATED and run CmdInit,
// because their table is fetched from host memory by the copy engine. The device starts without
// trust, so a test that adds a foreign MAC sets eth_->trust first. Failures are armed on the
// double by call name just before the command that should meet them.
constexpr uint64_t STATION_MAC = 0x00aecd000077ull;
constexpr uint64_t OTHER_MAC = 0x00aecd000099ull;
constexpr uint64_t GROUP_MAC = 0x01005e000001ull;

class EthLifFilterTest : public EthLifTest {
protected:
    // Needs the base SetUp first, since make_lifs uses the spec, store and pipeline client made
    // there.
    void SetUp() override
    {
        EthLifTest::SetUp();
        make_lifs(&fapi_);
        lif(0).lif_pstate->state = LIF_STATE_INIT;
        // Stores the station MAC in the LIF's config with the highest byte first: i = 0 shifts by
        // 40 and gives 0x00, i = 1 shifts by 32 and gives 0xae, and i = 5 shifts by 0 and gives
        // 0x77. The permission check compares filter MACs with this address.
        for (int i = 0; i < 6; i++) {
            lif(0).lif_config[ETHLIF_CONFIG_MAC_OFFSET + i] = uint8_t(STATION_MAC >> (40 - 8 * i));
        }
        // Drops whatever Init logged, so tests can compare the whole call list exactly.
        fapi_.calls.clear();
    }

    // Lays the command out by byte offset: the match type at 8, then the fields that depend on it.
    // A MAC match has its address at 10, while a MAC and VLAN match has the VLAN at 10 and the
    // address at 12.
    static vorta_dev_cmd filter_add(uint16_t match, uint64_t mac, uint16_t vlan)
    {
        vorta_dev_cmd cmd{};
        cmd.opcode = VORTA_CMD_RX_FILTER_ADD;
        uint8_t *b = reinterpret_cast<uint8_t *>(&cmd);
        memcpy(b + 8, &match, 2);
        // Must come before the MAC bytes: for a plain MAC match the address also starts at 10 and
        // has to overwrite the VLAN.
        memcpy(b + 10, &vlan, 2);
        const uint32_t mac_at = match == RX_FILTER_MATCH_MAC ? 10 : 12;
        for (int i = 0; i < 6; i++) {
            b[mac_at + i] = uint8_t(mac >> (40 - 8 * i));
        }
        return cmd;
    }
    // The status; the filter id the completion carries through *id.
    status_code_t add(uint16_t match, uint64_t mac, uint16_t vlan, uint32_t *id = nullptr)
    {
        vorta_dev_cmd cmd = filter_add(match, mac, vlan);
        vorta_dev_cmd_comp comp;
        memset(&comp, 0xAB, sizeof(comp));    // what an earlier command left
        status_code_t status = lif(0).CmdHandler(&cmd, nullptr, &comp, nullptr);
        if (id != nullptr) {
            // The id is read whatever the status, so after a failure it may still be the
            // 0xABABABAB fill; look at it only when the command succeeded.
            memcpy(id, reinterpret_cast<uint8_t *>(&comp) + 4, sizeof(*id));
        }
        return status;
    }
    status_code_t del(uint32_t id)
    {
        vorta_dev_cmd cmd{};
        cmd.opcode = VORTA_CMD_RX_FILTER_DEL;
        memcpy(cmd.data, &id, sizeof(id));
        vorta_dev_cmd_comp comp{};
        return lif(0).CmdHandler(&cmd, nullptr, &comp, nullptr);
    }
    status_code_t rx_mode(uint16_t mode)
    {
        vorta_dev_cmd cmd{};
        cmd.opcode = VORTA_CMD_RX_MODE_SET;
        memcpy(cmd.data, &mode, sizeof(mode));
        vorta_dev_cmd_comp comp{};
        return lif(0).CmdHandler(&cmd, nullptr, &comp, nullptr);
    }
    // The allocator is a static member of EthLif, so ids come from one pool and not from one per
    // LIF.
    static bool id_taken(uint32_t id) { return EthLif::fltr_allocator->is_index_allocated(id); }

    // The device and its LIFs keep a pointer to this, and TearDown deletes them before the
    // fixture's members are destroyed.
    filter_devapi_double fapi_;
};

TEST_F(EthLifFilterTest, AddedFiltersAreProgrammedAndDeletedByTheirIds)
{
    eth_->trust = 1;
    uint32_t mac_id = 0, vlan_id = 0, mv_id = 0;
    ASSERT_EQ(add(RX_FILTER_MATCH_MAC, OTHER_MAC, 0, &mac_id), VORTA_RC_SUCCESS);
    ASSERT_EQ(add(RX_FILTER_MATCH_VLAN, 0, 12, &vlan_id), VORTA_RC_SUCCESS);
    ASSERT_EQ(add(RX_FILTER_MATCH_MAC_VLAN, OTHER_MAC, 12, &mv_id), VORTA_RC_SUCCESS);
    EXPECT_EQ(fapi_.calls, (std::vector<std::string>{"lif_add_mac(70, 00aecd000099)",
                                                     "lif_add_vlan(70, 12)",
                                                     "lif_add_macvlan(70, 00aecd000099, 12)"}));
    // Zero must not be given out as an id, as it is what a completion carries when no filter was
    // added.
    EXPECT_NE(mac_id, 0u);
    EXPECT_NE(mac_id, vlan_id);
    EXPECT_TRUE(id_taken(mv_id));

    // From here the list holds only the deletes, which must name the address and VLAN though the
    // driver passes nothing but the id.
    fapi_.calls.clear();
    EXPECT_EQ(del(vlan_id), VORTA_RC_SUCCESS);
    EXPECT_EQ(del(mv_id), VORTA_RC_SUCCESS);
    EXPECT_EQ(fapi_.calls, (std::vector<std::string>{"lif_del_vlan(70, 12)",
                                                     "lif_del_macvlan(70, 00aecd000099, 12)"}));
    EXPECT_FALSE(id_taken(vlan_id));
    // The id went back to the allocator with the first delete, so the second finds no filter.
    EXPECT_EQ(del(vlan_id), VORTA_RC_ENOENT);

    // A delete the pipeline answers "not found" still frees the id.
    fapi_.fail_next("lif_del_mac", sdk::SDK_RET_ENTRY_NOT_FOUND);
    EXPECT_EQ(del(mac_id), VORTA_RC_ENOENT);
    EXPECT_FALSE(id_taken(mac_id));
}

// Arms one failure per case and checks how it is translated. The same pipeline code can map
// differently by filter type: SDK_RET_NO_RESOURCE becomes ENOSPC for a VLAN but the general ERROR
// for a MAC.
TEST_F(EthLifFilterTest, PipelineRefusalsAsTheDriverSeesThem)
{
    eth_->trust = 1;
    struct {
        uint16_t match;
        sdk::sdk_ret_t ret;
        status_code_t status;
        const char *call;
    } cases[] = {
        {RX_FILTER_MATCH_MAC, sdk::SDK_RET_ENTRY_EXISTS, VORTA_RC_EEXIST, "lif_add_mac"},
        {RX_FILTER_MATCH_VLAN, sdk::SDK_RET_ENTRY_EXISTS, VORTA_RC_EEXIST, "lif_add_vlan"},
        {RX_FILTER_MATCH_VLAN, sdk::SDK_RET_NO_RESOURCE, VORTA_RC_ENOSPC, "lif_add_vlan"},
        {RX_FILTER_MATCH_MAC, sdk::SDK_RET_NO_RESOURCE, VORTA_RC_ERROR, "lif_add_mac"},
        {RX_FILTER_MATCH_MAC_VLAN, sdk::SDK_RET_HW_PROGRAM_ERR, VORTA_RC_ERROR, "lif_add_macvlan"},
    };
    const uint32_t before = EthLif::fltr_allocator->num_indices_allocated();
    for (const auto &c : cases) {
        fapi_.fail_next(c.call, c.ret);
        EXPECT_EQ(add(c.match, OTHER_MAC, 7), c.status) << c.call << " " << int(c.ret);
    }
    // An id taken for a filter that the pipeline then refused must be given back; a leak would
    // show here as up to five extra ids.
    EXPECT_EQ(EthLif::fltr_allocator->num_indices_allocated(), before);
    EXPECT_TRUE(lif(0).mac_filters.empty());
    // Match type 3 is not one the LIF handles. With trust set, the MAC check does not get in
    // first.
    EXPECT_EQ(add(3, OTHER_MAC, 7), VORTA_RC_ENOSUPP);
}

// The pipeline takes a filter it already has without complaint: a second
// id for it would go dead once the first is deleted.
TEST_F(EthLifFilterTest, AFilterTheLifHasIsRefused)
{
    eth_->trust = 1;
    uint32_t first = 0, vlan = 0;
    ASSERT_EQ(add(RX_FILTER_MATCH_MAC, OTHER_MAC, 0, &first), VORTA_RC_SUCCESS);
    EXPECT_EQ(add(RX_FILTER_MATCH_MAC, OTHER_MAC, 0), VORTA_RC_EEXIST);
    ASSERT_EQ(add(RX_FILTER_MATCH_VLAN, 0, 5, &vlan), VORTA_RC_SUCCESS);
    EXPECT_EQ(add(RX_FILTER_MATCH_VLAN, 0, 5), VORTA_RC_EEXIST);
    // A count of one shows that the duplicate was refused from the LIF's own tables, before any
    // device API call.
    EXPECT_EQ(fapi_.count("lif_add_mac"), 1u);
    EXPECT_EQ(fapi_.count("lif_add_vlan"), 1u);
    EXPECT_EQ(lif(0).mac_filters.size(), 1u);
    // The same MAC on a VLAN is another filter.
    EXPECT_EQ(add(RX_FILTER_MATCH_MAC_VLAN, OTHER_MAC, 5), VORTA_RC_SUCCESS);
}

// Trust stays unset here. A unicast MAC other than the station's is skipped yet answered with
// success, so only the zero id tells the driver that nothing was added; the group address is let
// through.
TEST_F(EthLifFilterTest, AnUntrustedFunctionKeepsToItsStationMac)
{
    struct {
        uint16_t match;
        uint64_t mac;
        status_code_t status;
        bool filtered;
    } cases[] = {
        {RX_FILTER_MATCH_MAC, OTHER_MAC, VORTA_RC_SUCCESS, false},
        {RX_FILTER_MATCH_MAC, STATION_MAC, VORTA_RC_SUCCESS, true},
        {RX_FILTER_MATCH_MAC, GROUP_MAC, VORTA_RC_SUCCESS, true},
        {RX_FILTER_MATCH_MAC_VLAN, OTHER_MAC, VORTA_RC_SUCCESS, false},
        {3, STATION_MAC, VORTA_RC_ENOSUPP, false},    // after the permission check
        {3, OTHER_MAC, VORTA_RC_SUCCESS, false},
    };
    for (const auto &c : cases) {
        uint32_t id = 0;
        EXPECT_EQ(add(c.match, c.mac, 3, &id), c.status) << c.match << " " << c.mac;
        // Since add() fills the completion with 0xAB, a zero id proves that the handler wrote it.
        // The ENOSUPP case is left out because its id has no meaning.
        if (c.status == VORTA_RC_SUCCESS) {
            // A refused filter is answered with no id, not the earlier one.
            EXPECT_EQ(id != 0, c.filtered) << c.match << " " << c.mac;
        }
    }
    // One line for each of the three cases with OTHER_MAC, including match type 3, which is
    // skipped before its type is looked at.
    EXPECT_EQ(log_.count("eth0: Station mac: 00:ae:cd:00:00:77 does not match filter mac: "
                         "00:ae:cd:00:00:99, skipping..."),
              3u);
}

TEST_F(EthLifFilterTest, ResetFreesEveryFilterId)
{
    eth_->trust = 1;
    uint32_t ids[3] = {};
    ASSERT_EQ(add(RX_FILTER_MATCH_MAC, OTHER_MAC, 0, &ids[0]), VORTA_RC_SUCCESS);
    ASSERT_EQ(add(RX_FILTER_MATCH_VLAN, 0, 9, &ids[1]), VORTA_RC_SUCCESS);
    ASSERT_EQ(add(RX_FILTER_MATCH_MAC_VLAN, OTHER_MAC, 9, &ids[2]), VORTA_RC_SUCCESS);
    ASSERT_EQ(lif(0).Reset(), VORTA_RC_SUCCESS);
    // Set by hand again, as in SetUp, so the deletes below are sent to an initialised LIF.
    lif(0).lif_pstate->state = LIF_STATE_INIT;
    for (uint32_t id : ids) {
        EXPECT_FALSE(id_taken(id)) << id;
        EXPECT_EQ(del(id), VORTA_RC_ENOENT) << id;
    }
    // Reset drops the MAC and VLAN filters without a delete call for each, and the deletes of
    // unknown ids above did not reach the device API either.
    EXPECT_EQ(fapi_.count("lif_del_mac") + fapi_.count("lif_del_vlan"), 0u);
}

// Before INIT a VLAN is accepted and queued: the VLAN offload is updated at once, but the filter
// is programmed only when _AddDeferredFilters runs.
TEST_F(EthLifFilterTest, VfVlansBeforeInitAreDeferred)
{
    EthLif &l = lif(0);
    l.lif_pstate->state = LIF_STATE_CREATED;
    EXPECT_EQ(l.AddVFVlanFilter(10), VORTA_RC_SUCCESS);
    EXPECT_EQ(l.AddVFVlanFilter(20), VORTA_RC_SUCCESS);
    EXPECT_EQ(fapi_.count("lif_add_vlan"), 0u);
    EXPECT_EQ(fapi_.count("lif_upd_vlan_offload"), 2u);

    l.lif_pstate->state = LIF_STATE_INIT;
    l._AddDeferredFilters();
    EXPECT_TRUE(l.deferred_filters.empty());
    ASSERT_EQ(l.vlan_filters.size(), 2u);
    // The map is ordered by filter id, so VLAN 10 under the lowest id and 20 under the highest
    // shows that ids were handed out in the order of the requests.
    EXPECT_EQ(l.vlan_filters.begin()->second, 10);
    EXPECT_EQ(l.vlan_filters.rbegin()->second, 20);
    EXPECT_NE(l.vlan_filters.begin()->first, l.vlan_filters.rbegin()->first);
}

// The three 0180c2 addresses are LLDP's multicast groups and 01000ccccccc is CDP's, which is added
// for VLAN 0 and again for VLAN 1. Comparing the full list fixes the order as well.
TEST_F(EthLifFilterTest, LldpAndCdpFilters)
{
    lif(0)._AddLldpCdpFilters();
    EXPECT_EQ(fapi_.calls, (std::vector<std::string>{
                               "lif_add_macvlan(70, 0180c200000e, 0)",
                               "lif_add_macvlan(70, 0180c2000003, 0)",
                               "lif_add_macvlan(70, 0180c2000000, 0)",
                               "lif_add_macvlan(70, 01000ccccccc, 0)",
                               "lif_add_macvlan(70, 01000ccccccc, 1)",
                           }));
    EXPECT_EQ(lif(0).mac_vlan_filters.size(), 5u);
}

TEST_F(EthLifFilterTest, ReceiveModes)
{
    // Without trust either bit is enough to refuse the whole mode, before any call to the device
    // API.
    EXPECT_EQ(rx_mode(0x08), VORTA_RC_EPERM);
    EXPECT_EQ(rx_mode(0x10), VORTA_RC_EPERM);
    EXPECT_EQ(fapi_.count("lif_upd_rx_mode"), 0u);

    eth_->trust = 1;
    // 0x0D has bits 0, 2 and 3 set, and the logged digits 1011 are those bits read from bit 0
    // upwards. The sniffer setting goes out as a separate call, here with 0.
    EXPECT_EQ(rx_mode(0x0D), VORTA_RC_SUCCESS);
    EXPECT_EQ(fapi_.calls, (std::vector<std::string>{"lif_upd_rx_mode(70, 1011)",
                                                     "lif_upd_rdma_sniff(70, 0)"}));
    EXPECT_EQ(lif(0).lif_pstate->rx_mode, 0x0D);

    // A sniffer the pipeline refuses: every other bit stays.
    fapi_.fail_next("lif_upd_rdma_sniff", sdk::SDK_RET_ERR);
    EXPECT_EQ(rx_mode(0x25), VORTA_RC_ERROR);
    // 0x25 is 0x20 for the sniffer plus 0x05. The refused bit is left out of the record, while
    // 0x08 from the earlier 0x0D is gone because the new mode did not ask for it.
    EXPECT_EQ(lif(0).lif_pstate->rx_mode, 0x05);
}

// Adds a started copy engine to the filter fixture, plus helpers that place an indirection table
// in host memory and send an RSS command pointing at it.
class EthLifRssTest : public EthLifFilterTest {
protected:
    static constexpr uint64_t TABLE_ADDR = 0x40000;

    void SetUp() override
    {
        EthLifFilterTest::SetUp();
        // The LIF's copy engine, as LIF_INIT starts it.
        EthLif &l = lif(0);
        // CmdInit is meant for a LIF that is created but not yet initialised, and the parent SetUp
        // has already moved the state on to INIT.
        l.lif_pstate->state = LIF_STATE_CREATED;
        vorta_dev_cmd init{};
        init.opcode = VORTA_CMD_LIF_INIT;
        ASSERT_EQ(l.CmdInit(&init, nullptr, nullptr, nullptr), VORTA_RC_SUCCESS);
        // Restarts the call record so that edma_q_copy counts begin after initialisation.
        callrecord::log_start();
    }
    // Fills the table with one queue number and, when bad_entry is not negative, changes that
    // single entry. The address is tagged with LIF_BASE so the bytes land in the memory of the
    // function whose LIF will read them.
    void host_table(uint8_t fill, int bad_entry = -1, uint8_t bad = 0)
    {
        std::vector<uint8_t> t(ETHLIF_RSS_INDIR_LEN, fill);
        if (bad_entry >= 0) {
            t[bad_entry] = bad;
        }
        ASSERT_EQ(hostmem::write(hostmem::tagged_addr(TABLE_ADDR, LIF_BASE), t.data(), t.size()),
                  sdk::SDK_RET_OK);
    }
    // Calls RssConfig directly and not through CmdHandler. The type mask is at byte 4, the key at
    // 6 and the table's host address at 52; the key is one byte repeated.
    status_code_t rss(uint16_t type, uint8_t key_byte, uint64_t addr = TABLE_ADDR)
    {
        vorta_dev_cmd cmd{};
        cmd.opcode = VORTA_CMD_LIF_SETATTR;
        uint8_t *b = reinterpret_cast<uint8_t *>(&cmd);
        memcpy(b + 4, &type, 2);
        memset(b + 6, key_byte, ETHLIF_RSS_KEY_LEN);
        memcpy(b + 52, &addr, 8);
        return lif(0).RssConfig(&cmd, nullptr, nullptr, nullptr);
    }
};

TEST_F(EthLifRssTest, AValidTableIsProgrammedAndKept)
{
    // Queue 3 is the highest valid entry, as the fixture gives the LIF four receive queues.
    host_table(3);
    ASSERT_EQ(rss(0x15, 0x6D), VORTA_RC_SUCCESS);
    const ethlif_pstate_v1_s *rec = lif(0).lif_pstate;
    EXPECT_EQ(rec->rss_type, 0x15);
    EXPECT_EQ(rec->rss_key[39], 0x6D);
    EXPECT_EQ(rec->rss_indir[127], 3);
    EXPECT_EQ(callrecord::calls("edma_q_copy").size(), 1u);
}

// The record holds what the pipeline was given last (an upgrade programs
// it again): a table that fails its checks changes neither.
TEST_F(EthLifRssTest, ARefusedTableLeavesTheRecord)
{
    host_table(1);
    ASSERT_EQ(rss(0x15, 0x6D), VORTA_RC_SUCCESS);
    // Entry 9 becomes 4, the first queue number out of range when the valid ones are 0 to 3.
    host_table(1, 9, uint8_t(spec_->rxq_count));
    // Type and key differ from the first call too, so a partial update of the record would show in
    // the checks below.
    EXPECT_EQ(rss(0x3F, 0x11), VORTA_RC_ERROR);
    EXPECT_EQ(log_.count("eth0: Invalid indirection table entry index 9 qid 4"), 1u);
    const ethlif_pstate_v1_s *rec = lif(0).lif_pstate;
    EXPECT_EQ(rec->rss_type, 0x15);
    EXPECT_EQ(rec->rss_key[0], 0x6D);
    EXPECT_EQ(rec->rss_indir[9], 1);
}

TEST_F(EthLifRssTest, CopyFailuresAndBadAddresses)
{
    host_table(0);
    callrecord::fail_next("edma_q_copy", sdk::SDK_RET_NO_RESOURCE);
    // A full copy queue is reported as worth retrying, unlike other copy errors, which give ERROR.
    EXPECT_EQ(rss(1, 1), VORTA_RC_EAGAIN);
    callrecord::fail_next("edma_q_copy", sdk::SDK_RET_INVALID_ARG);
    EXPECT_EQ(rss(1, 1), VORTA_RC_ERROR);
    // An address into the LIF tag bits would be copied from another
    // function's memory.
    EXPECT_EQ(rss(1, 1, TABLE_ADDR | (5ull << 52)), VORTA_RC_EINVAL);
    // None of the three failed commands may leave its type of 1 in the record.
    EXPECT_EQ(lif(0).lif_pstate->rss_type, 0);
}

}    // namespace
}    // namespace devemu_test
