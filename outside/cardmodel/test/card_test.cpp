/*
 * Exercises the simulated card through the platform access calls and, for sections and resets,
 * through cardsim::card itself. Registers, memory, sections and locks live in one image file that
 * processes map together, so several tests write in one process and check in another. The fixture
 * clears the card and zeroes the board before each test, but the image's header survives, so
 * sections and locks made earlier keep their places in its tables. Children report through their
 * exit code, where 0 means that what they saw was right.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstddef>
#include <cstring>
#include <string>

#include "cardsim/card.hpp"
#include "sdk/lib/pal/board_state.hpp"
#include "sdk/lib/pal/pal.hpp"
#include "sdk/test/eventually.hpp"
#include "sdk/test/support.hpp"

using namespace sdk::lib;
using sdk::test::in_child;

namespace {

// Every test starts from a cleared card at the image the test runner names,
// on a board with the defaults (which a reset keeps as they were).
class CardTest : public ::testing::Test {
protected:
    // The board needs its own memset because card::reset deliberately skips the board section;
    // without it, settings made by one test would show up in the next.
    void SetUp() override
    {
        card_ = cardsim::card::instance();
        ASSERT_NE(card_, nullptr);
        std::string err;
        ASSERT_TRUE(card_->reset(err)) << err;
        board_state_s *board = pal_board_state();
        ASSERT_NE(board, nullptr);
        memset(board, 0, sizeof(*board));
    }

    // Borrowed from card::instance, which hands out one mapping for the life of the process, so
    // tests must not close it.
    cardsim::card *card_ = nullptr;
};

TEST_F(CardTest, ProcessesSeeEachOthersRegisterAndMemoryWrites)
{
    const uint64_t reg = 0x307C2010, mem = cardsim::HBM_BASE_ADDR + 0x1000;

    // The child writes through the platform access layer...
    ASSERT_EQ(in_child([&] {
                  uint8_t bytes[3] = {0xAB, 0xCD, 0xEF};
                  return pal_reg_wr32(reg, 0x12345678) == PAL_RET_OK &&
                                 pal_mem_wr(mem, bytes, sizeof(bytes), 0) == PAL_RET_OK
                             ? 0
                             : 1;
              }),
              0);
    // ...and this process reads it back, through the calls and the map.
    EXPECT_EQ(pal_reg_rd32(reg), 0x12345678u);
    uint8_t got[3] = {};
    ASSERT_EQ(pal_mem_rd(mem, got, sizeof(got), 0), PAL_RET_OK);
    EXPECT_EQ(got[0], 0xAB);
    EXPECT_EQ(got[2], 0xEF);
    auto *mapped = static_cast<uint8_t *>(pal_mem_map(mem, 4096, 0));
    ASSERT_NE(mapped, nullptr);
    EXPECT_EQ(mapped[1], 0xCD);

    // A write through the map reaches another process too.
    mapped[3] = 0x5A;
    EXPECT_EQ(in_child([&] {
                  uint8_t b = 0;
                  pal_mem_rd(mem + 3, &b, 1, 0);
                  return b == 0x5A ? 0 : 1;
              }),
              0);
}

TEST_F(CardTest, UnwrittenRegistersReadZeroAndWordsArriveLowestAddressFirst)
{
    EXPECT_EQ(pal_reg_rd32(0x1000), 0u);
    ASSERT_EQ(pal_reg_wr64(0x2000, 0x1122334455667788ull), PAL_RET_OK);
    uint32_t w[2] = {};
    // The low half, 0x55667788, lies at 0x2000 and the high half at 0x2004.
    ASSERT_EQ(pal_reg_rd32w(0x2000, w, 2), PAL_RET_OK);
    EXPECT_EQ(w[0], 0x55667788u);
    EXPECT_EQ(w[1], 0x11223344u);
    EXPECT_EQ(pal_reg_rd64(0x2000), 0x1122334455667788ull);
}

TEST_F(CardTest, AccessesOutsideTheCardAreRefused)
{
    const uint64_t span = card_->header().phys_span;
    uint32_t w = 0;
    uint8_t b[8] = {};
    EXPECT_EQ(pal_reg_rd32w(span, &w, 1), PAL_RET_NOK);
    // One word at span - 4 ends exactly at the span and is the last that fits; two words would end
    // 4 bytes past it.
    EXPECT_EQ(pal_reg_rd32w(span - 4, &w, 1), PAL_RET_OK);
    EXPECT_EQ(pal_reg_rd32w(span - 4, &w, 2), PAL_RET_NOK);
    EXPECT_EQ(pal_reg_wr32(0x1002, 1), PAL_RET_NOK);    // unaligned
    EXPECT_EQ(pal_mem_rd(span - 4, b, 8, 0), PAL_RET_NOK);
    // The end address, UINT64_MAX - 2 + 8, wraps around to 5, so a check of the end alone would
    // accept this range.
    EXPECT_EQ(pal_mem_wr(UINT64_MAX - 2, b, 8, 0), PAL_RET_NOK);    // wraps
    EXPECT_EQ(pal_memset(span, 0, 1, 0), PAL_RET_NOK);
    EXPECT_EQ(pal_mem_map(span - 8, 16, 0), nullptr);
    // SIGBUS, or the sanitizer's report of it
    EXPECT_DEATH(pal_reg_rd32(span), "");
}

TEST_F(CardTest, ZeroLengthCopiesNeedNoBuffer)
{
    const uint64_t mem = cardsim::HBM_BASE_ADDR;
    EXPECT_EQ(pal_mem_rd(mem, nullptr, 0, 0), PAL_RET_OK);
    EXPECT_EQ(pal_mem_wr(mem, nullptr, 0, 0), PAL_RET_OK);
    // The address is checked even when nothing is copied, so a start beyond the span still fails.
    EXPECT_EQ(pal_mem_wr(card_->header().phys_span + 1, nullptr, 0, 0), PAL_RET_NOK);
}

TEST_F(CardTest, AccessorTableReachesTheCard)
{
    ASSERT_EQ(pal_init(sdk::platform::PLATFORM_TYPE_HW, nullptr), PAL_RET_OK);
    EXPECT_TRUE(pal_is_asic());
    const auto *raw = reinterpret_cast<const uint8_t *>(&gl_pal_info);
    using reg_wr_fn = int (*)(uint64_t, const uint32_t *, uint32_t);
    using mem_rd_fn = int (*)(uint64_t, uint8_t *, uint32_t, uint32_t);
    reg_wr_fn reg_write;
    mem_rd_fn mem_read;
    // Offsets 12 and 20 are not multiples of 8, so the pointers are copied out bytewise instead of
    // being read in place. The test fixes these positions: moving a field in the table breaks it.
    memcpy(&reg_write, raw + 12, sizeof(reg_write));
    memcpy(&mem_read, raw + 20, sizeof(mem_read));

    uint32_t v = 0xCAFEF00D;
    ASSERT_EQ(reg_write(cardsim::HBM_BASE_ADDR, &v, 1), 0);
    uint8_t bytes[4] = {};
    ASSERT_EQ(mem_read(cardsim::HBM_BASE_ADDR, bytes, 4, 0), 0);
    // The word is stored lowest byte first, so 0xCAFEF00D begins with 0x0D and ends with 0xCA.
    EXPECT_EQ(bytes[0], 0x0D);
    EXPECT_EQ(bytes[3], 0xCA);
}

TEST_F(CardTest, SectionsAreSharedByNameAndSized)
{
    auto *a = static_cast<uint32_t *>(card_->section("chip.tables", 100));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a[0], 0u);
    a[0] = 7;
    EXPECT_EQ(in_child([] {
                  std::string err;
                  // Opening the image again gives the child a second mapping, so it finds the 7 by
                  // the section's name in the file and not through a pointer it inherited.
                  cardsim::card *c = cardsim::card::open(cardsim::card::image_path(), err);
                  auto *s = static_cast<uint32_t *>(c->section("chip.tables", 100));
                  return s && s[0] == 7 ? 0 : 1;
              }),
              0);
    EXPECT_EQ(card_->section("chip.tables", 200), nullptr);    // size differs
    // Sixty characters do not fit NAME_MAX_LEN, which is 48 including the terminating zero.
    EXPECT_EQ(card_->section(std::string(60, 'x').c_str(), 8), nullptr);
    EXPECT_EQ(card_->section("too.big", card_->header().sections_size + 1), nullptr);
}

TEST_F(CardTest, ResetClearsMemoryButKeepsTheBoard)
{
    board_state_s *board = pal_board_state();
    ASSERT_NE(board, nullptr);
    board->env = PAL_ENV_HW;
    board->cpld_id = 0x43;
    board->slot_id = 2;
    board->alom_present = 1;
    board->emmc_size = 32ull << 30;
    board->cpld_regs[0x12] = 0x02;
    board->cpld_regs[0x13] = -1;
    board->fru[0] = 0x01;
    board->fru[511] = 0xFE;
    board->fru_size = 512;
    // A copy by value, because the board pointer leads into the shared image and would show any
    // change on both sides of the comparison.
    const board_state_s before = *board;
    // A section made after the board's lies behind it, and is cleared.
    auto *behind = static_cast<uint8_t *>(card_->section("reset.behind", 8192));
    ASSERT_NE(behind, nullptr);
    // The section spans two pages, and marking its first and last byte shows that both are
    // cleared. The pointer stays valid, since reset punches holes in the file and leaves the
    // mapping and the section directory alone.
    behind[0] = behind[8191] = 7;
    ASSERT_EQ(pal_reg_wr32(0x4000, 9), PAL_RET_OK);

    std::string err;
    ASSERT_TRUE(card_->reset(err)) << err;
    EXPECT_EQ(pal_reg_rd32(0x4000), 0u);
    EXPECT_EQ(behind[0], 0);
    EXPECT_EQ(behind[8191], 0);
    EXPECT_EQ(pal_mem_get_phys_totalsize(), cardsim::DEFAULT_PHYS_MEM_SIZE);
    EXPECT_EQ(pal_get_env(), PAL_ENV_HW);
    EXPECT_EQ(memcmp(pal_board_state(), &before, sizeof(before)), 0)
        << "a board setting changed";
}

TEST_F(CardTest, TheChipIdRegisterReadsTheBoardsChipAndTakesNoWrites)
{
    // SetUp has just zeroed the board, so this is the count given when none is set.
    EXPECT_EQ(intr_count(), BOARD_DEFAULT_INTR_COUNT);
    EXPECT_EQ(pal_reg_rd32(CHIP_ID_REG), 0u);
    board_state_s *board = pal_board_state();
    ASSERT_NE(board, nullptr);
    board->chip_id = chip_id_value(2, 0x31);
    board->intr_count = 1024;
    // Another process reads the board's values, alone and among other words.
    ASSERT_EQ(in_child([] {
                  uint32_t words[3] = {};
                  // Three words starting 4 bytes below the register put it in the middle, at
                  // words[1].
                  bool ok = pal_reg_rd32(CHIP_ID_REG) == 0x312 && intr_count() == 1024 &&
                            pal_reg_rd32w(CHIP_ID_REG - 4, words, 3) == PAL_RET_OK &&
                            words[1] == 0x312;
                  return ok ? 0 : 1;
              }),
              0);
    const struct {
        uint64_t addr;
        // The second write covers the words at -8, -4 and 0 from the register, so only its last
        // word touches it, and the whole write must be refused.
        uint32_t words;
    } writes[] = {{CHIP_ID_REG, 1}, {CHIP_ID_REG - 8, 3}};
    for (const auto &w : writes) {
        uint32_t data[3] = {7, 7, 7};
        EXPECT_EQ(pal_reg_wr32w(w.addr, data, w.words), PAL_RET_NOK) << std::hex << w.addr;
    }
    // The words just below it still take writes.
    uint32_t below[2] = {7, 7};
    EXPECT_EQ(pal_reg_wr32w(CHIP_ID_REG - 8, below, 2), PAL_RET_OK);
    EXPECT_EQ(pal_reg_rd32(CHIP_ID_REG), 0x312u);
}

TEST_F(CardTest, NamedLocksExcludeOtherProcessesAndSurviveADeadHolder)
{
    pal_lock_id_t lock = -1;
    ASSERT_EQ(pal_lock_init("sbus_lock", &lock, 0), PAL_RET_OK);
    pal_lock_id_t again = -1;
    ASSERT_EQ(pal_lock_init("sbus_lock", &again, 0), PAL_RET_OK);
    EXPECT_EQ(lock, again);

    // The child holds the lock while it bumps a shared counter twice; this
    // process, once it gets the lock, must see both bumps.
    auto *counter = static_cast<std::atomic<uint32_t> *>(pal_mem_map(0x8000, 8, 0));
    pid_t pid = fork();
    if (pid == 0) {
        pal_lock(lock);
        // Stored only once the lock is held, so a nonzero counter tells the parent that the child
        // has it. The pause before the second store gives the parent time to run into the held
        // lock.
        counter->store(1);
        usleep(100 * 1000);
        counter->store(2);
        pal_unlock(lock);
        _exit(0);
    }
    // Without this wait the parent could take the lock first and read 0.
    if (!sdk::test::eventually([counter] { return counter->load() != 0; })) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        FAIL() << "the child never took the lock";
    }
    ASSERT_EQ(pal_lock(lock), PAL_RET_OK);
    // Reading 1 here would mean that the lock let the parent in between the two stores.
    EXPECT_EQ(counter->load(), 2u);
    ASSERT_EQ(pal_unlock(lock), PAL_RET_OK);
    waitpid(pid, nullptr, 0);

    // A holder that dies does not leave the lock taken.
    pid = fork();
    if (pid == 0) {
        pal_lock(lock);
        // Exits without unlocking. The card's locks are robust mutexes: the next locker is told
        // that the owner died, and lock_robust marks the mutex consistent and carries on.
        _exit(0);
    }
    // Reaping the child first makes sure that the lock was taken and abandoned before the parent
    // tries it.
    waitpid(pid, nullptr, 0);
    EXPECT_EQ(pal_lock(lock), PAL_RET_OK);
    EXPECT_EQ(pal_unlock(lock), PAL_RET_OK);
}

}    // namespace
