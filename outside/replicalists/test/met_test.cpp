/*
 * Tests the replication table against a simulated card, mostly by reading lists back from card
 * memory rather than from the table's own copy. The fixture resets the card and builds a fresh
 * table for each test; small helpers turn lport numbers into replications and back. The tests go
 * through blocks, chaining, attached lists, a full table, injected failures and refused sizes or
 * addresses. Some build a second, tiny table over the same region, so the two must not both hold
 * lists in one test.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "callrecord/callrecord.hpp"
#include "cardsim/card.hpp"
#include "chipsim/chipsim.hpp"
#include "sdk/asic/asic.hpp"
#include "sdk/platform/utils/mpartition.hpp"
#include "sdk/table/met.hpp"

using sdk::platform::utils::mpartition;
using sdk::table::met;

namespace {

// One list per entry at most, since each list needs a head; chained entries use up the same
// number.
constexpr uint32_t LISTS = 65536;
constexpr uint64_t LPORT_SHIFT = 50;

// A member's replication: its lport, type "DEFAULT", every other field 0.
uint64_t
member (uint64_t lport)
{
    return lport << LPORT_SHIFT;
}

// The partition map outlives the table in each test: make asks it for the region, and TearDown
// destroys the table first.
class replication_lists : public ::testing::Test {
protected:
    void SetUp() override
    {
        cardsim::card *c = cardsim::card::instance();
        ASSERT_NE(c, nullptr);
        std::string err;
        ASSERT_TRUE(c->reset(err)) << err;
        // Clears failures and state left in the chip simulation by an earlier test.
        chipsim::reset();
        mp_ = mpartition::factory(CONF_DIR "/vamir/8g/hbm_mem.json");
        ASSERT_NE(mp_, nullptr);
        region_ = mp_->start_addr("mcast_repl");
        table_ = make(LISTS);
        ASSERT_NE(table_, nullptr);
    }
    void TearDown() override
    {
        met::destroy(table_);
        mpartition::destroy(mp_);
        chipsim::reset();
        callrecord::reset();
    }

    // Seven replications of 8 bytes and the 6 chain bytes take 62 bytes, so each entry is one
    // 64-byte line. The tests rely on this when they work out addresses and fill entries.
    met *make(uint32_t entries, sdk::table::table_health_monitor_func_t health = nullptr)
    {
        return met::factory("replication_table", 49, region_, mp_->start_offset("mcast_repl"),
                            entries, 7, 8, health, nullptr);
    }
    // What card memory makes of a list, as lports.
    std::vector<uint64_t> lports(met *t, uint32_t list)
    {
        // Includes the replications of attached lists, because the read follows the chain to its
        // end.
        std::vector<std::vector<uint8_t>> reps;
        EXPECT_EQ(t->read_replications(list, &reps), sdk::SDK_RET_OK);
        std::vector<uint64_t> out;
        for (const auto &r : reps) {
            uint64_t v;
            EXPECT_EQ(r.size(), sizeof(v));
            memcpy(&v, r.data(), sizeof(v));
            out.push_back(v >> LPORT_SHIFT);
        }
        return out;
    }
    std::vector<uint64_t> lports(uint32_t list) { return lports(table_, list); }
    // Uses the fixture's table unless another is given. The local value may go out of scope
    // afterwards, since the table copies the bytes.
    sdk::sdk_ret_t add(uint32_t list, uint64_t lport, met *t = nullptr)
    {
        uint64_t data = member(lport);
        return (t ? t : table_)->insert_replication(list, &data);
    }
    sdk::sdk_ret_t drop(uint32_t list, uint64_t lport)
    {
        uint64_t data = member(lport);
        return table_->remove_replication(list, &data);
    }

    mpartition *mp_ = nullptr;
    uint64_t region_ = 0;
    met *table_ = nullptr;
};

// Checks that a block's indexes are consecutive, that a delete is all or nothing, and that freed
// entries are used again.
TEST_F(replication_lists, blocks_are_consecutive_lists)
{
    uint32_t seg_a, seg_b, one, three;
    ASSERT_EQ(table_->create_repl_list_block(&seg_a, 3), sdk::SDK_RET_OK);
    ASSERT_EQ(table_->create_repl_list_block(&seg_b, 3), sdk::SDK_RET_OK);
    EXPECT_EQ(seg_b, seg_a + 3);
    for (uint32_t list = seg_a; list < seg_b + 3; list++) {
        // Each list gets its own index as lport, so a read of the wrong entry would show.
        EXPECT_EQ(add(list, list), sdk::SDK_RET_OK) << list;
    }
    EXPECT_EQ(table_->num_entries_in_use(), 6u);

    // A block is deleted whole or not at all.
    EXPECT_EQ(table_->delete_repl_list_block(seg_b + 1, 3), sdk::SDK_RET_ENTRY_NOT_FOUND);
    // seg_b + 1 and seg_b + 2 are lists but seg_b + 3 is not, so the refused delete must leave the
    // first two as they were.
    EXPECT_EQ(lports(seg_b + 1), std::vector<uint64_t>{seg_b + 1});
    ASSERT_EQ(table_->delete_repl_list_block(seg_a, 3), sdk::SDK_RET_OK);
    EXPECT_EQ(lports(seg_a), std::vector<uint64_t>{});    // written empty
    EXPECT_EQ(add(seg_a, 1), sdk::SDK_RET_ENTRY_NOT_FOUND);

    // A hole of three takes a block of one and then none of three.
    ASSERT_EQ(table_->create_repl_list_block(&one, 1), sdk::SDK_RET_OK);
    EXPECT_EQ(one, seg_a);
    ASSERT_EQ(table_->create_repl_list_block(&three, 3), sdk::SDK_RET_OK);
    // The block of one leaves two free entries at seg_a + 1, too few for three, so this block goes
    // behind seg_b.
    EXPECT_EQ(three, seg_b + 3);

    met *tiny = make(4);
    ASSERT_NE(tiny, nullptr);
    uint32_t base;
    // Five lists cannot fit in four entries. Both calls are refused before any write, so the
    // shared region is untouched.
    EXPECT_EQ(tiny->create_repl_list_block(&base, 5), sdk::SDK_RET_NO_RESOURCE);
    EXPECT_EQ(tiny->create_repl_list_block(&base, 0), sdk::SDK_RET_INVALID_ARG);
    met::destroy(tiny);
}

// Follows one list as it grows into a second entry and shrinks back to its head.
TEST_F(replication_lists, members_live_in_card_memory_and_chain_past_one_entry)
{
    uint32_t list;
    ASSERT_EQ(table_->create_repl_list_block(&list, 1), sdk::SDK_RET_OK);
    std::vector<uint64_t> expect;
    for (uint64_t lport = 1; lport <= 10; lport++) {    // seven per entry: two entries
        ASSERT_EQ(add(list, lport), sdk::SDK_RET_OK);
        expect.push_back(lport);
    }
    EXPECT_EQ(lports(list), expect);
    EXPECT_EQ(table_->num_entries_in_use(), 2u);
    EXPECT_EQ(add(list, 4), sdk::SDK_RET_ENTRY_EXISTS);

    // The list's entry is the region's entry of that index.
    uint64_t first = 0;
    ASSERT_EQ(sdk::asic::asic_mem_read(region_ + uint64_t(list) * 64,
                                       reinterpret_cast<uint8_t *>(&first), 8),
              sdk::SDK_RET_OK);
    EXPECT_EQ(first, member(1));

    // Removing an absent member fails and changes nothing; removals keep
    // the order and give back the chained entry once it is empty.
    EXPECT_NE(drop(list, 11), sdk::SDK_RET_OK);
    // The index after the head belongs to no block, and a chained entry would not count as a list
    // either.
    EXPECT_EQ(drop(list + 1, 1), sdk::SDK_RET_ENTRY_NOT_FOUND);    // not a list
    EXPECT_EQ(lports(list), expect);
    // Ten members less one leave nine, then eight, both still two entries; the third removal
    // leaves seven, which fit in the head alone.
    for (uint64_t lport : {2, 9, 10}) {
        ASSERT_EQ(drop(list, lport), sdk::SDK_RET_OK);
        std::erase(expect, lport);
    }
    EXPECT_EQ(lports(list), expect);
    EXPECT_EQ(table_->num_entries_in_use(), 1u);
    EXPECT_NE(drop(list, 2), sdk::SDK_RET_OK);

    // What the chip sees is card memory, not the table's own copy.
    std::vector<uint8_t> blank(64, 0);
    ASSERT_EQ(sdk::asic::asic_mem_write(region_ + uint64_t(list) * 64, blank.data(), 64),
              sdk::SDK_RET_OK);
    EXPECT_EQ(lports(list), std::vector<uint64_t>{});
}

// Attaches one list to the middle list of a block, grows both, then tries to close a loop and
// deletes the block.
TEST_F(replication_lists, an_attached_list_follows_and_never_loops)
{
    uint32_t seg, mac;
    ASSERT_EQ(table_->create_repl_list_block(&seg, 3), sdk::SDK_RET_OK);
    ASSERT_EQ(table_->create_repl_list_block(&mac, 1), sdk::SDK_RET_OK);
    uint32_t ukmc = seg + 1;
    ASSERT_EQ(add(ukmc, 20), sdk::SDK_RET_OK);
    ASSERT_EQ(add(mac, 5), sdk::SDK_RET_OK);
    ASSERT_EQ(table_->attach_repl_lists(mac, ukmc), sdk::SDK_RET_OK);
    EXPECT_EQ(lports(mac), (std::vector<uint64_t>{5, 20}));

    // Members that join either list later are reached too, also past a
    // chained entry of the multicast list.
    ASSERT_EQ(add(ukmc, 21), sdk::SDK_RET_OK);
    // Together with 5 this makes eight members, one more than an entry holds, so the link to the
    // other list must move to the chained entry.
    for (uint64_t lport = 6; lport <= 12; lport++) {
        ASSERT_EQ(add(mac, lport), sdk::SDK_RET_OK);
    }
    EXPECT_EQ(lports(mac), (std::vector<uint64_t>{5, 6, 7, 8, 9, 10, 11, 12, 20, 21}));
    EXPECT_EQ(lports(ukmc), (std::vector<uint64_t>{20, 21}));

    // ukmc already follows mac, so this link would close a loop; the next call is the shortest
    // loop, a list attached to itself.
    EXPECT_EQ(table_->attach_repl_lists(ukmc, mac), sdk::SDK_RET_INVALID_ARG);
    EXPECT_EQ(table_->attach_repl_lists(mac, mac), sdk::SDK_RET_INVALID_ARG);
    EXPECT_EQ(table_->attach_repl_lists(mac, LISTS - 1), sdk::SDK_RET_ENTRY_NOT_FOUND);

    // Deleting the segment's lists ends the multicast list at its own.
    ASSERT_EQ(table_->delete_repl_list_block(seg, 3), sdk::SDK_RET_OK);
    // Without the rewrite in the delete, the chain would still lead into an entry that may be
    // given to another list.
    EXPECT_EQ(lports(mac), (std::vector<uint64_t>{5, 6, 7, 8, 9, 10, 11, 12}));
}

// Global because the monitor is a plain function without a context pointer; the test that uses it
// clears it first.
std::vector<sdk::table::table_health_state_t> g_health;

// Notes the new state of each change, in order; the old state and the use are not checked.
void
health_cb (uint32_t table_id, const char *, sdk::table::table_health_state_t,
           uint32_t, uint32_t, sdk::table::table_health_state_t *now)
{
    EXPECT_EQ(table_id, 49u);
    g_health.push_back(*now);
}

// Fills a table of two entries, 14 members at seven each, and checks both the refusals and the
// health reports.
TEST_F(replication_lists, a_full_table_refuses_and_keeps_the_list)
{
    g_health.clear();
    met *tiny = make(2, health_cb);
    ASSERT_NE(tiny, nullptr);
    uint32_t list, other;
    ASSERT_EQ(tiny->create_repl_list_block(&list, 1), sdk::SDK_RET_OK);
    // The first seven members stay in the head; the eighth takes the second entry and turns the
    // state red.
    for (uint64_t lport = 1; lport <= 14; lport++) {
        ASSERT_EQ(add(list, lport, tiny), sdk::SDK_RET_OK) << lport;
    }
    EXPECT_EQ(tiny->create_repl_list_block(&other, 1), sdk::SDK_RET_NO_RESOURCE);
    // A fifteenth member needs a third entry. The refusal must take the appended bytes back, hence
    // the count of 14 below.
    EXPECT_EQ(add(list, 15, tiny), sdk::SDK_RET_NO_RESOURCE);
    EXPECT_EQ(lports(tiny, list).size(), 14u);
    // Half full, then full (the chained entry), then back to half.
    for (uint64_t lport = 8; lport <= 14; lport++) {
        uint64_t data = member(lport);
        ASSERT_EQ(tiny->remove_replication(list, &data), sdk::SDK_RET_OK);
    }
    // Two reports in all: one entry of two in use is no change at the start, and refused calls
    // change no use.
    EXPECT_EQ(g_health, (std::vector<sdk::table::table_health_state_t>{
                            sdk::table::TABLE_HEALTH_RED, sdk::table::TABLE_HEALTH_GREEN}));
    met::destroy(tiny);
}

// Fails a memory write inside the call first, then the recorded call itself, and checks the list
// after each.
TEST_F(replication_lists, failures_leave_the_list_as_it_was)
{
    uint32_t list;
    ASSERT_EQ(table_->create_repl_list_block(&list, 1), sdk::SDK_RET_OK);
    ASSERT_EQ(add(list, 1), sdk::SDK_RET_OK);

    // Fails a single write, so the same add succeeds when repeated.
    chipsim::fail_next(chipsim::call_e::MEM_WRITE);
    EXPECT_EQ(add(list, 2), sdk::SDK_RET_HW_PROGRAM_ERR);
    EXPECT_EQ(lports(list), std::vector<uint64_t>{1});
    EXPECT_EQ(add(list, 2), sdk::SDK_RET_OK);    // not kept as a duplicate

    // Arguments are made only while logging is on, so this must come before the calls whose text
    // is checked.
    callrecord::log_start();
    callrecord::fail_next("met::remove_replication", sdk::SDK_RET_ERR);
    EXPECT_EQ(drop(list, 1), sdk::SDK_RET_ERR);
    // Succeeds because the failed call before it never reached the list; the member was still
    // there to remove.
    EXPECT_EQ(drop(list, 1), sdk::SDK_RET_OK);
    auto calls = callrecord::calls("met::remove_replication");
    ASSERT_EQ(calls.size(), 2u);
    // lport 1 shifted by 50 is 0x0004000000000000; its bytes in card order, lowest first, end in
    // 04 00.
    EXPECT_EQ(calls[1].args, "list=" + std::to_string(list) + " data=0000000000000400");
    EXPECT_EQ(lports(list), std::vector<uint64_t>{2});
}

// Each case breaks one argument: an unknown region, no entries, no replications per entry, and 256
// per entry, one more than the count byte holds.
TEST_F(replication_lists, factory_refuses_a_table_outside_card_memory)
{
    EXPECT_EQ(met::factory("replication_table", 49, mp_->start_addr("no_such_region"), 0, LISTS,
                           7, 8),
              nullptr);
    EXPECT_EQ(met::factory("replication_table", 49, region_, 0, 0, 7, 8), nullptr);
    EXPECT_EQ(met::factory("replication_table", 49, region_, 0, LISTS, 0, 8), nullptr);
    EXPECT_EQ(met::factory("replication_table", 49, region_, 0, LISTS, 256, 8), nullptr);
}

}    // namespace
