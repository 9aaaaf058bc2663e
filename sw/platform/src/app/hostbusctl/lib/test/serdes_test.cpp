// The SerDes commands: bus access, core interrupts to chosen or ready
// lanes, and the bus lock given back when a signal ends the command.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <string>

#include "card_regs.hpp"
#include "catalog_dir.hpp"
#include "pciesvc/pciesd.hpp"

namespace {

using namespace hostbusctl_test;
using pciesd::lane_sbus_addr;

// Gives the lanes known register contents before each test, so the commands' output can be
// compared as exact text.
class Serdes : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Lanes 0 and 1 of port 0 have firmware, lane 2 has none.
        for (int lane = 0; lane < 16; lane++) {
            const uint32_t addr = lane_sbus_addr(0, lane);
            // A revision of zero marks a lane without firmware. Lanes 0 and 1 get 0x1060 and
            // 0x1061, so that output from the wrong lane would show.
            const uint32_t rev = lane < 2 ? 0x1060 + lane : 0;
            ASSERT_EQ(pciesd_sbus_wr(addr, pciesd::REG_FW_REVISION, rev, 1), 0);
            ASSERT_EQ(pciesd_sbus_wr(addr, pciesd::REG_BUILD, 0x2040, 1), 0);
            ASSERT_EQ(pciesd_sbus_wr(addr, pciesd::REG_ENG_RELEASE, 0x0001, 1), 0);
            // A value the commands under test do not send: a lane that still holds it has had no
            // interrupt.
            ASSERT_EQ(pciesd_sbus_wr(addr, pciesd::REG_INTR_DATA, 0xdead, 1), 0);
        }
    }
    catalog_dir catalog_{{{0, 0, 4, 16}}};
};

TEST_F(Serdes, BusRegistersReadAndWritten)
{
    // The order matters, because the second case reads what the first wrote. The error text is
    // searched for rather than compared, so an empty one matches whatever was printed.
    const struct {
        const char *line;
        const char *out;
        const char *err;
    } cases[] = {
        {"hostbusctl sbus_rw -a 5 -r 0x10 0x1234", "", ""},
        {"hostbusctl sbus_rw -a 5 -r 0x10", "05:0x00000010 0x00001234\n", ""},
        {"hostbusctl sbus_rw -a 5", "", "Usage: sbus_rw -a <addr> -r <register> [<data>]\n"},
        {"hostbusctl sbus_rw -r 1 -x", "", "Usage: sbus_rw -a <addr> -r <register> [<data>]\n"},
    };
    for (const auto &c : cases) {
        const captured_s r = run(c.line);
        EXPECT_EQ(r.status, 0) << c.line;
        EXPECT_EQ(r.out, c.out) << c.line;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << c.line << ": " << r.err;
    }
}

TEST_F(Serdes, InterruptsGoToTheLanesOfTheMask)
{
    captured_s r = run("hostbusctl serdesint -l 0x3 -c 1 -d 2");
    EXPECT_EQ(r.out, "lane0  0x0002\nlane1  0x0002\n");
    // Lane 2 is outside mask 0x3 and keeps the value from SetUp.
    EXPECT_EQ(pciesd_sbus_rd(lane_sbus_addr(0, 2), pciesd::REG_INTR_DATA), 0xdeadu);

    r = run("hostbusctl serdesint -t -c 0 -d 0 -l 0x1");
    EXPECT_EQ(r.out.substr(0, 14), "lane0  0x1060\n");
    // Only the label is compared, since the time differs from run to run.
    EXPECT_EQ(r.out.substr(14, 14), "elapsed time: ") << r.out;

    EXPECT_EQ(run("hostbusctl serdesint -c 1").err,
              "Usage: serdesint [-t][-l <lanemask>] -c <code> -d <data>\n");
    // An unknown option gets a longer usage text that also names the port, and other text may come
    // before it.
    EXPECT_NE(run("hostbusctl serdesint -q").err.find(
                  "Usage: serdesint [-t][-l <lanemask>] -c <code> -d <data> [-p <port>]\n"),
              std::string::npos);
}

TEST_F(Serdes, FirmwareOfReadyLanesOnly)
{
    const captured_s r = run("hostbusctl serdesfw -l 0x7");
    // The three numbers are the revision, build and release registers. Lane 2 is in mask 0x7 but
    // has a zero revision.
    EXPECT_EQ(r.out, "lane0  1060 2040 0001\nlane1  1061 2040 0001\nlane2  not ready\n");
    EXPECT_EQ(pciesd_sbus_rd(lane_sbus_addr(0, 2), pciesd::REG_INTR_DATA), 0xdeadu)
        << "no interrupt to a lane that is not ready";
    EXPECT_EQ(run("hostbusctl serdesfw -z").out, "Usage: serdesfw [-l <lanemask>] [-p <port>]\n");
}

// Whether the process has SIGINT blocked: it waits for the lock.
bool
sigint_blocked (pid_t pid)
{
    // If the process is gone the file does not open, the loop reads nothing and the answer is
    // false.
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("SigBlk:", 0) == 0) {
            // The mask is hexadecimal with signal n at bit n - 1, so SIGINT, number 2, is bit 1.
            return (std::stoull(line.substr(7), nullptr, 16) >> (SIGINT - 1)) & 1;
        }
    }
    return false;
}

TEST_F(Serdes, ASignalWhileTheLockIsHeldGivesItBack)
{
    sdk::lib::pal_lock_id_t lock;
    // The test takes the bus lock before it forks, so the command in the child has to wait for it.
    ASSERT_EQ(sdk::lib::pal_lock_init("pciesbus_lock", &lock, 0), sdk::lib::PAL_RET_OK);
    ASSERT_EQ(sdk::lib::pal_lock(lock), sdk::lib::PAL_RET_OK);
    const pid_t pid = fork();
    if (pid == 0) {
        _exit(freopen("/dev/null", "w", stdout) ? run_line("hostbusctl serdesfw") : 99);
    }
    // An earlier signal could end the child before it has SIGINT blocked. The wait is limited to
    // about ten seconds.
    for (int tries = 0; !sigint_blocked(pid) && tries < 10000; tries++) {
        usleep(1000);
    }
    kill(pid, SIGINT);    // held off until the command has the lock
    // Unlocking only after the kill makes sure the signal is already pending when the command gets
    // the lock.
    ASSERT_EQ(sdk::lib::pal_unlock(lock), sdk::lib::PAL_RET_OK);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // The child must have exited by itself; death by the signal would fail here.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);

    // Released, not left behind by a dead holder.
    cardsim::card *c = cardsim::card::instance();
    pthread_mutex_t *m = const_cast<pthread_mutex_t *>(&c->header().locks[lock].mutex);
    // trylock does not wait. A held mutex gives EBUSY and a robust one whose owner died
    // EOWNERDEAD, so 0 means it was properly released.
    EXPECT_EQ(pthread_mutex_trylock(m), 0);
    pthread_mutex_unlock(m);
}

}    // namespace
