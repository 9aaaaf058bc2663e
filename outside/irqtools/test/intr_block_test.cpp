// The interrupt block as the card asserts interrupts and the host writes
// their control blocks: which asserts send an MSI, what the control words
// keep, and that a pending interrupt is never lost.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "cardsim/card.hpp"
#include "irq/intr.hpp"
#include "irq/intr_block.hpp"
#include "irq/msi.hpp"
#include "sdk/test/support.hpp"

namespace {

constexpr uint32_t INTR = 70;
constexpr uint32_t PORT = 2;
constexpr uint64_t MSG_ADDR = 0xFEE01000;
constexpr uint32_t MSG_DATA = 0x4041;

// The host's socket of a port, drained by hand.
class host_socket {
public:
    explicit host_socket(uint32_t port)
    {
        const std::string path = intr_msi_path(port);
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        unlink(path.c_str());
        sockaddr_un at = {};
        at.sun_family = AF_UNIX;
        memcpy(at.sun_path, path.c_str(), path.size() + 1);
        fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        EXPECT_EQ(bind(fd_, reinterpret_cast<const sockaddr *>(&at), sizeof(at)), 0) << path;
        path_ = path;
    }
    ~host_socket()
    {
        close(fd_);
        unlink(path_.c_str());
    }
    // The messages waiting now.
    std::vector<intr_msi_s> take(void)
    {
        std::vector<intr_msi_s> got;
        intr_msi_s m;
        while (recv(fd_, &m, sizeof(m), MSG_DONTWAIT) == ssize_t(sizeof(m))) {
            got.push_back(m);
        }
        return got;
    }

private:
    int fd_ = -1;
    std::string path_;
};

uint32_t
word (uint32_t intr, intr_drvcfg_word_e w)
{
    uint64_t v = ~0ull;
    EXPECT_EQ(intr_ctrl_read(intr, 4 * w, 4, &v), 0);
    return uint32_t(v);
}

void
host_write (uint32_t intr, intr_drvcfg_word_e w, uint32_t value)
{
    ASSERT_EQ(intr_ctrl_write(intr, 4 * w, 4, value), 0);
}

bool
pending (uint32_t intr)
{
    intr_state_t s{};
    EXPECT_EQ(intr_state_get(intr, &s), 0);
    return s.flags & INTR_STATE_PENDING;
}

class IntrBlock : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string err;
        ASSERT_TRUE(cardsim::card::instance()->reset(err)) << err;
        // An interrupt of LIF 3 on the port, its entry programmed and enabled.
        ASSERT_EQ(intr_fwcfg_msi(INTR, 3, PORT), 0);
        ASSERT_EQ(intr_msixcfg(INTR, MSG_ADDR, MSG_DATA, 0), 0);
        ASSERT_EQ(intr_msix_enable(INTR, 1, true), 0);
        ASSERT_EQ(intr_drvcfg(INTR, 0, 0, 0), 0);
    }

    static intr_msi_counts_s counts(void)
    {
        intr_msi_counts_s c{};
        EXPECT_EQ(intr_msi_counts(PORT, &c), 0);
        return c;
    }

    host_socket host_{PORT};
};

TEST_F(IntrBlock, AnUnmaskedAssertSendsTheEntrysMessage)
{
    ASSERT_TRUE(intr_assert(INTR));
    const auto got = host_.take();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(sdk::test::unpacked(got[0].addr), MSG_ADDR);
    EXPECT_EQ(sdk::test::unpacked(got[0].data), MSG_DATA);
    EXPECT_FALSE(pending(INTR));
    EXPECT_EQ(word(INTR, INTR_DRVCFG_CREDITS), 1u);
    EXPECT_EQ(counts().sent, 1u);
    EXPECT_EQ(counts().lost, 0u);
}

TEST_F(IntrBlock, AMaskedAssertWaitsForTheUnmaskInTheCreditsWord)
{
    host_write(INTR, INTR_DRVCFG_MASK, 1);
    ASSERT_TRUE(intr_assert(INTR));
    ASSERT_TRUE(intr_assert(INTR));
    EXPECT_TRUE(host_.take().empty());
    EXPECT_TRUE(pending(INTR));
    EXPECT_EQ(word(INTR, INTR_DRVCFG_CREDITS), 2u);

    host_write(INTR, INTR_DRVCFG_CREDITS, INTR_CREDITS_UNMASK | 2);
    EXPECT_EQ(host_.take().size(), 1u);    // the two asserts went out as one
    EXPECT_FALSE(pending(INTR));
    EXPECT_EQ(word(INTR, INTR_DRVCFG_MASK), 0u);
    EXPECT_EQ(word(INTR, INTR_DRVCFG_CREDITS), 0u);
}

TEST_F(IntrBlock, MaskOnAssertLetsOneMessageOutUntilTheHostUnmasks)
{
    host_write(INTR, INTR_DRVCFG_MASK_ON_ASSERT, 1);
    ASSERT_TRUE(intr_assert(INTR));
    ASSERT_TRUE(intr_assert(INTR));
    EXPECT_EQ(host_.take().size(), 1u);
    EXPECT_EQ(word(INTR, INTR_DRVCFG_MASK), 1u);
    EXPECT_TRUE(pending(INTR));
    host_write(INTR, INTR_DRVCFG_MASK, 0);
    EXPECT_EQ(host_.take().size(), 1u);
    EXPECT_EQ(word(INTR, INTR_DRVCFG_MASK), 1u);    // masked again by the second send
}

// The vector's own masks keep the interrupt pending; lifting one lets it go.
TEST_F(IntrBlock, AMaskedVectorOrDisabledFunctionHoldsTheMessage)
{
    const struct {
        const char *name;
        void (*hold)();
        void (*release)();
    } cases[] = {
        {"entry masked", [] { intr_msixcfg(INTR, MSG_ADDR, MSG_DATA, INTR_MSIX_VECTOR_MASKED); },
         [] { intr_msixcfg(INTR, MSG_ADDR, MSG_DATA, 0); }},
        {"MSI-X off", [] { intr_msix_enable(INTR, 1, false); },
         [] { intr_msix_enable(INTR, 1, true); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        c.hold();
        ASSERT_TRUE(intr_assert(INTR));
        EXPECT_TRUE(host_.take().empty());
        EXPECT_TRUE(pending(INTR));
        c.release();
        EXPECT_EQ(host_.take().size(), 1u);
        EXPECT_FALSE(pending(INTR));
    }
}

TEST_F(IntrBlock, TheHostsControlWritesAsTheBlockKeepsThem)
{
    const struct {
        const char *name;
        uint32_t asserts;     // with the interrupt masked
        uint32_t off;
        uint8_t size;
        uint64_t written;
        intr_drvcfg_word_e word;
        uint32_t reads;
    } cases[] = {
        {"credits 3 minus 5 is 0", 3, 8, 4, 5, INTR_DRVCFG_CREDITS, 0},
        {"credits 3 minus 2 is 1", 3, 8, 4, 2, INTR_DRVCFG_CREDITS, 1},
        {"the timer bit returns no credit", 3, 8, 4, INTR_CREDITS_RESET_TIMER, INTR_DRVCFG_CREDITS, 3},
        {"coalescing 100 is kept as 63", 0, 0, 4, 100, INTR_DRVCFG_COAL_INIT, 63},
        {"coalescing 20", 0, 0, 4, 20, INTR_DRVCFG_COAL_INIT, 20},
        {"a byte of the credits word", 3, 8, 1, 1, INTR_DRVCFG_CREDITS, 2},
        {"mask-on-assert in the upper half of an 8-byte write", 0, 8, 8, 1ull << 32,
         INTR_DRVCFG_MASK_ON_ASSERT, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        host_write(INTR, INTR_DRVCFG_MASK, 1);
        for (uint32_t i = 0; i < c.asserts; i++) {
            ASSERT_TRUE(intr_assert(INTR));
        }
        ASSERT_EQ(intr_ctrl_write(INTR, c.off, c.size, c.written), 0);
        EXPECT_EQ(word(INTR, c.word), c.reads);
        EXPECT_TRUE(host_.take().empty());
    }
}

TEST_F(IntrBlock, TheSecondHalfOfABlockReadsZeroAndDropsWrites)
{
    ASSERT_EQ(intr_drvcfg(INTR + 1, 1, 9, 1), 0);
    ASSERT_EQ(intr_drvcfg(INTR, 1, 7, 1), 0);
    for (uint32_t off = 16; off < 32; off += 4) {
        ASSERT_EQ(intr_ctrl_write(INTR, off, 4, ~0u), 0);
        uint64_t v = ~0ull;
        ASSERT_EQ(intr_ctrl_read(INTR, off, 4, &v), 0);
        EXPECT_EQ(v, 0u) << off;
    }
    for (uint32_t intr : {INTR, INTR + 1}) {
        intr_state_t s{};
        ASSERT_EQ(intr_state_get(intr, &s), 0);
        EXPECT_EQ(s.coal_init, intr == INTR ? 7u : 9u);
        EXPECT_EQ(s.flags, INTR_STATE_MASKED | INTR_STATE_MASK_ON_ASSERT);
    }
    uint64_t v = 0;
    EXPECT_EQ(intr_ctrl_read(INTR, 32, 4, &v), -1);    // past the block
    EXPECT_EQ(intr_ctrl_read(INTR, 2, 4, &v), -1);     // not aligned
    EXPECT_EQ(intr_ctrl_write(INTR_COUNT, 0, 4, 0), -1);
}

TEST_F(IntrBlock, CreditsSaturate)
{
    host_write(INTR, INTR_DRVCFG_MASK, 1);
    ASSERT_EQ(intr_ctrl_write(INTR, 8, 4, 0), 0);
    for (uint32_t i = 0; i < INTR_CREDITS_MAX + 3; i++) {
        ASSERT_TRUE(intr_assert(INTR));
    }
    EXPECT_EQ(word(INTR, INTR_DRVCFG_CREDITS), INTR_CREDITS_MAX);
}

TEST_F(IntrBlock, AMessageNobodyHearsIsCountedLost)
{
    ASSERT_EQ(intr_fwcfg_msi(INTR, 3, PORT + 1), 0);    // a port without a host socket
    ASSERT_TRUE(intr_assert(INTR));
    intr_msi_counts_s c{};
    ASSERT_EQ(intr_msi_counts(PORT + 1, &c), 0);
    EXPECT_EQ(c.lost, 1u);
    EXPECT_EQ(c.sent, 0u);
    EXPECT_FALSE(pending(INTR));    // the card sent it; the bus lost it
    EXPECT_EQ(intr_msi_counts(8, &c), -1);
}

// A card process asserts while the host serves the interrupt as a driver
// does: on each MSI it takes the outstanding credits and returns them with
// an unmask. Mask-on-assert holds the interrupt between the two, and every
// assert is either counted in credits the host took or sent again after
// the unmask, so that the host ends with no credit outstanding.
TEST_F(IntrBlock, AssertsRacingUnmasksFromAnotherProcessAreNeverLost)
{
    constexpr int ASSERTS = 3000;
    host_write(INTR, INTR_DRVCFG_MASK_ON_ASSERT, 1);
    const pid_t card = fork();
    if (card == 0) {
        for (int i = 0; i < ASSERTS; i++) {
            if (!intr_assert(INTR)) {
                _exit(1);
            }
        }
        _exit(0);
    }
    uint64_t received = 0;
    const auto serve = [&] {
        const size_t n = host_.take().size();
        if (n) {
            received += n;
            intr_ctrl_write(INTR, 8, 4, word(INTR, INTR_DRVCFG_CREDITS) | INTR_CREDITS_UNMASK);
        }
        return n;
    };
    int status = 0;
    while (waitpid(card, &status, WNOHANG) == 0) {
        serve();
    }
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    while (serve()) {
    }
    EXPECT_EQ(word(INTR, INTR_DRVCFG_CREDITS), 0u);
    EXPECT_FALSE(pending(INTR));
    EXPECT_GE(received, 1u);
    EXPECT_EQ(received, counts().sent);
    EXPECT_EQ(counts().lost, 0u);
}

}    // namespace
