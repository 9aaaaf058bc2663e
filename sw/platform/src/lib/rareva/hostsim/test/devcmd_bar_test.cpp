// The mailbox over the bus: a host in a process of its own finds the
// Ethernet PF, reaches its page through BAR 0 and gets the answers a
// driver using the card's mapping gets.
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "cardsim/card.hpp"
#include "hostsim/fake_card.hpp"
#include "hostbus/pciehdevice.hpp"
#include "hostside/card_side.hpp"
#include "hostside/host.hpp"
#include "hostbus/pciehw.hpp"
#include "hostsim/devcmd_client.hpp"
#include "hostsim/doorbell.hpp"
#include "hostsim/lif_lookup.hpp"

namespace {

using namespace hosttest;

constexpr uint8_t ECHO_OPCODE = 0x42;
constexpr size_t ECHOED = 24;    // an odd length: the bus carries its tail in smaller pieces

// The card answers with the command's version plus one and the request
// data inverted.
uint8_t
echo (const vorta_dev_cmd &cmd, uint8_t *data, vorta_dev_cmd_comp &comp)
{
    comp.ver = uint8_t(cmd.ver + 1);
    for (size_t i = 0; i < ECHOED; i++) {
        data[i] = uint8_t(~data[i]);
    }
    return cmd.opcode == ECHO_OPCODE ? VORTA_RC_SUCCESS : VORTA_RC_EOPCODE;
}

vorta_dev_cmd
echo_cmd (void)
{
    vorta_dev_cmd cmd{};
    cmd.opcode = ECHO_OPCODE;
    cmd.ver = 6;
    return cmd;
}

std::array<uint8_t, ECHOED>
request (void)
{
    std::array<uint8_t, ECHOED> req;
    for (size_t i = 0; i < req.size(); i++) {
        req[i] = uint8_t(i * 7 + 1);
    }
    return req;
}

// The answer every client must see for echo_cmd and request().
bool
is_echo_answer (const hostsim::devcmd_answer &answer, hostsim::devcmd_client &client)
{
    std::array<uint8_t, ECHOED> data{};
    client.read_data(data);
    const auto req = request();
    for (size_t i = 0; i < ECHOED; i++) {
        if (data[i] != uint8_t(~req[i])) {
            return false;
        }
    }
    return answer.done && answer.comp.status == VORTA_RC_SUCCESS && answer.comp.ver == 7 &&
           client.done() == 1 && client.doorbell() == 0;
}

class DevcmdBar : public CardSide {
protected:
    void SetUp() override
    {
        CardSide::SetUp();
        page_ = reinterpret_cast<vorta_dev_regs *>(
            cardsim::card::instance()->phys(ETH_REGS, VORTA_DEV_PAGE_SIZE));
        memset(page_, 0, VORTA_DEV_PAGE_SIZE);
        page_->info.signature = VORTA_DEV_INFO_SIGNATURE;
        page_->info.fw_status = VORTA_FW_STS_RUNNING;
    }

    vorta_dev_regs *page_ = nullptr;
};

TEST_F(DevcmdBar, ThroughBarZeroTheAnswersOfTheCardsMapping)
{
    hostsim::test::fake_card card(page_, echo);
    const int rc = as_host([] {
        hostside::host h({});
        if (h.power_on() != hostside::OK || h.enumerate() != hostside::OK) {
            return 1;
        }
        const hostside::function_s *pf = h.find(VENDOR, PCIEHDEVICE_ETH_PF_ID);
        if (pf == nullptr || pf->bars.empty() || pf->bars[0].index != 0) {
            return 2;
        }
        hostsim::devcmd_client bar({&h, pf->bars[0].addr}, hostsim::poll());
        if (bar.signature() != VORTA_DEV_INFO_SIGNATURE || bar.fw_status() != VORTA_FW_STS_RUNNING) {
            return 3;
        }
        const auto req = request();
        if (!is_echo_answer(bar.run(echo_cmd(), req), bar)) {
            return 4;
        }
        // A second command on the same page, done left from the first.
        return is_echo_answer(bar.run(echo_cmd(), req), bar) ? 0 : 5;
    });
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(card.served(), 2);

    hostsim::devcmd_client mapped({ETH_REGS, page_}, hostsim::poll());
    EXPECT_TRUE(is_echo_answer(mapped.run(echo_cmd(), request()), mapped));
}

TEST_F(DevcmdBar, APageThatStopsAnsweringEndsTheWaitAtOnce)
{
    const int rc = as_host([] {
        hostside::host h({});
        if (h.power_on() != hostside::OK || h.enumerate() != hostside::OK) {
            return 1;
        }
        const hostside::function_s *pf = h.find(VENDOR, PCIEHDEVICE_ETH_PF_ID);
        if (pf == nullptr || pf->bars.empty()) {
            return 2;
        }
        // Nothing serves the page: without the link the bus answers all
        // ones, which must not pass for done.
        hostsim::devcmd_client bar({&h, pf->bars[0].addr}, hostsim::poll(std::chrono::hours(1)));
        if (h.power_off() != hostside::OK) {
            return 3;
        }
        const hostsim::devcmd_answer answer = bar.run(echo_cmd());
        return answer.done ? 4 : 0;
    });
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(page_->devcmd.doorbell, 0u);
}

// A queue's doorbell over the bus is one 8-byte write of the value into
// BAR 2, at the word of the queue's pid and hw_type; the host finds the
// function's LIF in the card's device table.
TEST_F(DevcmdBar, ADoorbellIsOneWriteOfItsValueIntoBarTwo)
{
    constexpr uint16_t PID = 0;
    constexpr uint8_t HW_TYPE = 1;
    constexpr uint32_t HW_INDEX = 5;
    constexpr uint16_t P_INDEX = 7;
    const int rc = as_host([] {
        hostside::host h({});
        if (h.power_on() != hostside::OK || h.enumerate() != hostside::OK) {
            return 1;
        }
        const hostside::function_s *pf = h.find(VENDOR, PCIEHDEVICE_ETH_PF_ID);
        if (pf == nullptr) {
            return 2;
        }
        uint64_t bar2 = 0;
        for (const hostside::bar_s &bar : pf->bars) {
            bar2 = bar.index == 2 ? bar.addr : bar2;
        }
        if (bar2 == 0) {
            return 3;
        }
        if (hostsim::lif_base_of_bdf(PORT, pf->bdf) != std::optional<uint32_t>(65) ||
            hostsim::lif_base_of_bdf(PORT + 1, pf->bdf).has_value()) {
            return 4;
        }
        pciehw_shmem_t *shm = pciehw_get_shmem();
        const uint32_t at = shm->aximst_next[PORT];
        if (!hostsim::bar_doorbell({&h, bar2, PID, HW_TYPE, HW_INDEX})(P_INDEX)) {
            return 5;
        }
        const pciehw_aximst_t &e = shm->aximst[PORT][at % PCIEHW_AXIMST_ENTRIES];
        const bool one_write = shm->aximst_next[PORT] == (at + 1) % PCIEHW_AXIMST_ENTRIES;
        return one_write && e.write && e.status == 0 && e.size == 8 && e.bdf == pf->bdf &&
                       e.addr == bar2 + vorta_db_offset(PID, HW_TYPE) &&
                       e.data == vorta_db_value(P_INDEX, HW_INDEX)
                   ? 0
                   : 6;
    });
    EXPECT_EQ(rc, 0);
    // The card's mapping finds the same LIF by the page's card address.
    EXPECT_EQ(hostsim::lif_base_of_page(ETH_REGS), std::optional<uint32_t>(65));
    EXPECT_FALSE(hostsim::lif_base_of_page(ETH_REGS + 0x10000000).has_value());
}

}    // namespace
