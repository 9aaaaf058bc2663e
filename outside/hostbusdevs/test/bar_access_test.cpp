// A host's BAR accesses, which keep what they decoded from the tables:
// each still lands where the tables say at the moment it is made, when the
// places it reaches lie close together and when the tables changed since
// the access before, in this process or in another.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "cardsim/card.hpp"
#include "device_models.hpp"
#include "sdk/asic/pd/asicpd.hpp"
#include "sdk/test/support.hpp"

namespace {

using namespace device_models;
using sdk::test::in_child;

// The card image's word at a card address.
uint32_t
card_word (uint64_t cardpa)
{
    uint32_t v = 0;
    memcpy(&v, cardsim::card::instance()->phys(cardpa, sizeof(v)), sizeof(v));
    return v;
}

constexpr uint64_t k_astray = ~0ull;

// Writes a new word at a host address and tells where the card image took
// it, by what the tables say now: 0 when the host got an unsupported
// request, k_astray when the word is not where they say (or they say it
// goes nowhere).
uint64_t
lands_at (uint64_t addr)
{
    static uint32_t word = 0x1000;
    word++;
    uint64_t cardpa = 0, back = 0;
    if (pciehw_memwr(0, addr, 4, word) != 0) {
        return 0;
    }
    const bool read_back = pciehw_memrd(0, addr, 4, &back) == 0 && back == word;
    return read_back && pciehw_bar_xlate(0, addr, &cardpa) == 0 && card_word(cardpa) == word
               ? cardpa
               : k_astray;
}

TEST_F(DeviceModels, AccessesCloseTogetherEachLandAtTheirOwnPlace)
{
    finalize_port0();
    enable_pf_and_vfs();
    using sdk::asic::pd::asic_hostdb_addr;
    // Each pair lies in one host page; a doorbell page sends each update
    // code to a place of its own.
    const struct {
        const char *what;
        uint64_t addr;
        uint64_t cardpa;
    } cases[] = {
        {"command page", k_bar0, k_regs},
        {"command register block", k_bar0 + 2048, k_regs + 2048},
        {"doorbell of queue type 2, update 3", k_bar2 + (3 << 6 | 2 << 3),
         asic_hostdb_addr(65, 2, 3)},
        {"doorbell of queue type 2, update 4", k_bar2 + (4 << 6 | 2 << 3),
         asic_hostdb_addr(65, 2, 4)},
        {"doorbell of queue type 1, update 4", k_bar2 + (4 << 6 | 1 << 3),
         asic_hostdb_addr(65, 1, 4)},
    };
    for (int pass = 0; pass < 2; pass++) {
        for (const auto &c : cases) {
            EXPECT_EQ(lands_at(c.addr), c.cardpa) << c.what << ", pass " << pass;
        }
    }
    EXPECT_LT(pciehw_memwr(0, k_bar2 + 1024, 4, 1), 0) << "past the update codes";
}

// The BAR's region that holds the command register block, in the device
// table.
pciehbar_region_t *
command_region (void)
{
    pciehwdev_t *hw = pciehwdev_get_by_name("eth0");
    for (pciehbar_region_t &r : hw->bars[0].regions) {
        if (r.kind && r.offset <= 2048 && 2048 - r.offset < r.size) {
            return &r;
        }
    }
    return nullptr;
}

TEST_F(DeviceModels, AnEditOfTheTablesBetweenTwoAccessesIsHonoured)
{
    finalize_port0();
    enable_pf_and_vfs();
    constexpr uint64_t k_moved = 0x88000000;
    ASSERT_NE(command_region(), nullptr);
    const uint64_t cardpa = command_region()->cardpa + 2048 - command_region()->offset;
    // One edit after the other, each made by this process or by another
    // (which shares the region), each between two accesses.
    const struct {
        const char *what;
        bool other_process;
        std::function<void()> edit;
        uint64_t addr;
        uint64_t cardpa;    // 0: an unsupported request
    } steps[] = {
        {"as loaded", false, [] {}, k_bar0 + 2048, cardpa},
        {"the host moves BAR 0", true,
         [] { pciehw_cfgwr(0, 0x100, 0x10, 4, uint32_t(k_moved)); }, k_bar0 + 2048, 0},
        {"at its new address", false, [] {}, k_moved + 2048, cardpa},
        {"the host turns memory decoding off", true,
         [] { pciehw_cfgwr(0, 0x100, PCIEHCFG_COMMAND, 2, 0); }, k_moved + 2048, 0},
        {"and on again", false, [] { pciehw_cfgwr(0, 0x100, PCIEHCFG_COMMAND, 2, 0x6); },
         k_moved + 2048, cardpa},
        {"the region moves in card memory", true,
         [] {
             command_region()->cardpa += 0x10000;
             pciehw_tables_changed(pciehw_get_shmem());
         },
         k_moved + 2048, cardpa + 0x10000},
        {"the BAR's match entry is cleared", true,
         [] {
             const pmt_t empty{};
             pmt_set(pmt_lookup(pmt_bar_key(0, k_moved, false)), &empty);
         },
         k_moved + 2048, 0},
    };
    for (const auto &s : steps) {
        if (s.other_process) {
            ASSERT_EQ(in_child([&] {
                          s.edit();
                          return 0;
                      }),
                      0)
                << s.what;
        } else {
            s.edit();
        }
        EXPECT_EQ(lands_at(s.addr), s.cardpa) << s.what;
    }
}

}    // namespace
