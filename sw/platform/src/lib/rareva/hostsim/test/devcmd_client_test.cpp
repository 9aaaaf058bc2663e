/*
 * Exercises the device-command client and the page search against the simulated card, whose
 * partition gives a "devcmd" region of six pages. The suite writes that partition once; before
 * each test the card is reset, and the test then lays out the information blocks it needs. A test
 * that needs answers starts a fake_card with echo on the page's registers, so client and card meet
 * in the same mailbox memory, while a test of posting or giving up leaves the page unserved. One
 * test repeats the exchange from a child process, through a mapping the child opens itself.
 */
#include "hostsim/devcmd_client.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "cardsim/card.hpp"
#include "hostsim/fake_card.hpp"
#include "hostsim/devcmd_page.hpp"
#include "sdk/platform/utils/mpartition.hpp"
#include "sdk/test/support.hpp"

using sdk::platform::utils::mpartition;

namespace {

constexpr uint32_t PAGE = VORTA_DEV_PAGE_SIZE;
// Has to agree with the "24K" of the partition written below: 6 pages of 4096 bytes.
constexpr uint32_t REGION_PAGES = 6;
// Used where nobody serves the page, so that a wait that must fail costs 20 ms instead of poll()'s
// default limit.
constexpr auto SHORT_WAIT = std::chrono::milliseconds(20);

class DevcmdPage : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir_ = new sdk::test::temp_dir("hostsim_devcmd_test");
        const std::string path = dir_->path() + "/partition.json";
        // The temporary stream closes at the end of this statement, so the file is complete before
        // the factory reads it.
        std::ofstream(path) << R"({"regions": [{"name": "lif_qstate", "size": "8K"},
                                               {"name": "devcmd", "size": "24K"}]})";
        mpart_ = mpartition::factory(path.c_str());
        ASSERT_NE(mpart_, nullptr);
    }
    static void TearDownTestSuite()
    {
        mpartition::destroy(mpart_);
        delete dir_;
    }
    void SetUp() override
    {
        std::string err;
        card_ = cardsim::card::instance();
        ASSERT_NE(card_, nullptr);
        // Pages that an earlier test signed must be gone, since the search tests compare the exact
        // list of pages found.
        ASSERT_TRUE(card_->reset(err)) << err;
        region_ = mpart_->start_addr("devcmd");
    }

    // The page at index i of the region, its information block written as
    // a device writes it.
    hostsim::devcmd_page device_page(uint32_t i, uint8_t version = VORTA_DEV_INFO_VERSION,
                                     uint32_t signature = VORTA_DEV_INFO_SIGNATURE)
    {
        // Page 5, for example, starts 5 x 4096 = 20480 bytes into the region. The returned pair
        // holds the card address and this process's pointer to the same bytes.
        const uint64_t addr = region_ + uint64_t(i) * PAGE;
        auto *regs = reinterpret_cast<vorta_dev_regs *>(card_->phys(addr, PAGE));
        regs->info.signature = signature;
        regs->info.version = version;
        regs->info.fw_status = VORTA_FW_STS_RUNNING;
        regs->info.fw_heartbeat = 7;
        strcpy(regs->info.fw_version, "0.1.0-sim");
        return {addr, regs};
    }

    static vorta_dev_cmd command(uint8_t opcode, uint16_t lif_index = 0)
    {
        vorta_dev_cmd cmd{};
        cmd.opcode = opcode;
        cmd.lif_index = lif_index;
        // The bytes count up from the opcode and wrap at 256: command(200) starts with 200 and
        // reaches 0 at byte 56. Different opcodes thus give different data.
        for (uint32_t i = 0; i < sizeof(cmd.data); i++) {
            cmd.data[i] = static_cast<uint8_t>(opcode + i);
        }
        return cmd;
    }

    // Answers with opcode + 1, a completion byte from the command and the
    // request data reversed.
    static uint8_t echo(const vorta_dev_cmd &cmd, uint8_t *data, vorta_dev_cmd_comp &comp)
    {
        comp.ver = cmd.data[0];
        // Reverses the whole data area, not just the bytes a request filled. The status returned,
        // opcode + 1, shows that the client hands on a status as it stands, whether or not it
        // means success.
        std::reverse(data, data + VORTA_DEV_CMD_DATA_SIZE);
        return static_cast<uint8_t>(cmd.opcode + 1);
    }

    static inline sdk::test::temp_dir *dir_ = nullptr;
    static inline mpartition *mpart_ = nullptr;
    cardsim::card *card_ = nullptr;
    uint64_t region_ = 0;
};

TEST_F(DevcmdPage, ACommandWithDataRoundTripsThroughACardOnAnotherThread)
{
    hostsim::devcmd_page page = device_page(0);
    hostsim::test::fake_card card(page.regs, echo);
    hostsim::devcmd_client client(page, hostsim::poll());

    std::vector<uint8_t> req(VORTA_DEV_CMD_DATA_SIZE);
    for (uint32_t i = 0; i < req.size(); i++) {
        req[i] = static_cast<uint8_t>(i * 7);
    }
    // The expected statuses are 2, 41 and 201. Using one client for the three runs also shows that
    // the done flag left by one command does not end the wait for the next.
    for (uint8_t opcode : {1, 40, 200}) {
        const hostsim::devcmd_answer answer = client.run(command(opcode), req);
        ASSERT_TRUE(answer.done) << int(opcode);
        EXPECT_EQ(answer.comp.status, opcode + 1);
        EXPECT_EQ(answer.comp.ver, command(opcode).data[0]);
        EXPECT_EQ(client.doorbell(), 0u);
        EXPECT_EQ(client.done(), 1u);

        std::vector<uint8_t> data(VORTA_DEV_CMD_DATA_SIZE);
        client.read_data(data);
        // Compares forwards against backwards: the first answer byte has to be the last request
        // byte.
        EXPECT_TRUE(std::equal(data.begin(), data.end(), req.rbegin())) << int(opcode);
    }
    EXPECT_EQ(card.served(), 3);
}

TEST_F(DevcmdPage, APostWritesTheMailboxClearsDoneAndRingsBitZero)
{
    hostsim::devcmd_page page = device_page(0);
    // Done starts out set, so the zero read after the post can come only from the post clearing
    // it.
    page.regs->devcmd.done = 1;
    hostsim::devcmd_client client(page, hostsim::poll(SHORT_WAIT));

    const std::array<uint8_t, 3> req = {9, 8, 7};
    ASSERT_TRUE(client.post(command(5, 2), req));
    EXPECT_EQ(client.doorbell(), VORTA_DEV_DOORBELL_POSTED);
    EXPECT_EQ(client.done(), 0u);
    const vorta_dev_cmd posted = command(5, 2);
    // The mailbox is compared through the raw registers, so the check does not lean on the
    // client's own reading functions.
    EXPECT_EQ(memcmp(&page.regs->devcmd.cmd, &posted, sizeof(posted)), 0);
    EXPECT_EQ(memcmp(page.regs->devcmd.data, req.data(), req.size()), 0);

    // Nobody serves: the wait gives up.
    EXPECT_FALSE(client.wait().done);

    // Request data beyond the data area posts nothing.
    page.regs->devcmd.doorbell = 0;
    const std::vector<uint8_t> too_long(VORTA_DEV_CMD_DATA_SIZE + 1);
    EXPECT_FALSE(client.post(command(6), too_long));
    EXPECT_EQ(client.doorbell(), 0u);
    // Still the opcode of the first post: the length is refused before anything of command 6
    // reaches the mailbox.
    EXPECT_EQ(page.regs->devcmd.cmd.opcode, 5);
}

// The first run leaves done at 1 and the second post keeps it. Command 2 then comes back as
// VORTA_RC_ERROR instead of echo's 3, and served() stays at 1.
TEST_F(DevcmdPage, ADriverThatKeepsDoneSetIsAnsweredWithoutTheCommandRunning)
{
    hostsim::devcmd_page page = device_page(0);
    hostsim::test::fake_card card(page.regs, echo);
    hostsim::devcmd_client client(page, hostsim::poll());

    ASSERT_TRUE(client.run(command(1)).done);
    const hostsim::devcmd_answer stale = client.run(command(2), {}, hostsim::done_on_post::keep);
    ASSERT_TRUE(stale.done);
    EXPECT_EQ(stale.comp.status, VORTA_RC_ERROR);
    EXPECT_EQ(client.done(), 1u);
    EXPECT_EQ(card.served(), 1);
}

TEST_F(DevcmdPage, OnlyWholePagesWithTheSignatureAndVersionOneAreFound)
{
    device_page(0);
    device_page(1);
    device_page(2, 2);                   // another version
    device_page(3, 1, 0x44455648);       // another signature
    device_page(5);
    // A signature that does not start a page is no page.
    auto *inside = reinterpret_cast<vorta_dev_regs *>(card_->phys(region_ + 4 * PAGE + 64, 8));
    inside->info.signature = VORTA_DEV_INFO_SIGNATURE;
    inside->info.version = 1;

    auto addrs = [](const std::vector<hostsim::devcmd_page> &pages) {
        std::vector<uint64_t> out;
        for (const auto &p : pages) {
            out.push_back(p.card_addr);
        }
        return out;
    };
    // Pages 2, 3 and 4 fail on version, signature and position. The next range starts one byte
    // into page 0 and ends one byte short of page 5's end, which leaves page 1 alone.
    EXPECT_EQ(addrs(hostsim::find_pages(*card_, *mpart_)),
              (std::vector<uint64_t>{region_, region_ + PAGE, region_ + 5 * PAGE}));
    // A range that cuts the last page short leaves it out.
    EXPECT_EQ(addrs(hostsim::find_pages(*card_, region_ + 1, REGION_PAGES * PAGE - 2)),
              (std::vector<uint64_t>{region_ + PAGE}));
    // Outside the card's address space there is nothing to find.
    EXPECT_TRUE(hostsim::find_pages(*card_, ~0ull - 2 * PAGE, 2 * PAGE).empty());

    const auto pages = hostsim::find_pages(*card_, *mpart_);
    ASSERT_EQ(pages.size(), 3u);
    // The pointer handed out must be the card's own mapping of the address, so that writes through
    // it reach the card.
    EXPECT_EQ(pages[2].regs, reinterpret_cast<vorta_dev_regs *>(card_->phys(region_ + 5 * PAGE, PAGE)));
}

TEST_F(DevcmdPage, AnotherProcessFindsItsPageInTheCardImageAndPosts)
{
    device_page(0);
    hostsim::devcmd_page second = device_page(1);
    hostsim::test::fake_card card(second.regs, echo);
    const std::string image = card_->path();

    const int status = sdk::test::in_child([&] {
        std::string err;
        cardsim::card *own = cardsim::card::open(image, err);
        if (own == nullptr) {
            return 100;
        }
        const auto pages = hostsim::find_pages(*own, *mpart_);
        // A pointer equal to the parent's would mean that the child used the inherited mapping,
        // and the test would prove nothing about opening the image.
        if (pages.size() != 2 || pages[1].regs == second.regs) {
            return 101;    // not found, or not through a mapping of its own
        }
        hostsim::devcmd_client client(pages[1], hostsim::poll());
        const hostsim::devcmd_answer answer = client.run(command(20));
        cardsim::card::close(own);
        // The codes from 100 up keep the child's own failures apart from the expected status, 20 +
        // 1 = 21.
        return answer.done ? int(answer.comp.status) : 102;
    });
    EXPECT_EQ(status, 21);
    EXPECT_EQ(card.served(), 1);
}

// Needs no fake_card: the information block is read straight from the page, without a command.
TEST_F(DevcmdPage, TheInformationBlockReadsAsTheCardWroteIt)
{
    hostsim::devcmd_page page = device_page(0);
    hostsim::devcmd_client client(page, hostsim::poll());
    EXPECT_EQ(client.signature(), VORTA_DEV_INFO_SIGNATURE);
    EXPECT_EQ(client.fw_status(), VORTA_FW_STS_RUNNING);
    EXPECT_EQ(client.fw_heartbeat(), 7u);
    EXPECT_STREQ(client.info().fw_version, "0.1.0-sim");
}

}    // namespace
