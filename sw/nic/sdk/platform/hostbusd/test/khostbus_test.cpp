// The kernel driver over a FIFO in place of its character device: the
// records it reads, and a start request the FIFO cannot answer.
#include <ev.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <vector>

#include "hostbus/pciehdev.hpp"
#include "hostbusd/drv.hpp"
#include "hostbusd_fixture.hpp"

namespace {

using namespace hostbusd_test;

// Filled by keep_event in order of arrival. It is the process's own and outlives a test, so SetUp
// empties it.
std::vector<uint32_t> g_events;

void
keep_event (const pciehdev_eventdata_s *evd)
{
    g_events.push_back(evd->lif);
}

// The count takes in the descriptor that the directory iterator itself holds, so a single result
// is one too high. Only the comparison of two calls means anything.
size_t
open_descriptors (void)
{
    size_t n = 0;
    for (const auto &entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        (void)entry;
        n++;
    }
    return n;
}

class KhostbusTest : public HostbusdTest {
protected:
    void SetUp() override
    {
        HostbusdTest::SetUp();
        std::filesystem::create_directories(card("/dev"));
        std::filesystem::remove(card("/dev/khostbus"));
        // mkfifo fails on a path that exists, hence the remove just before it.
        ASSERT_EQ(mkfifo(card("/dev/khostbus").c_str(), 0600), 0);
        pciemgrenv_get()->params.cap_gen = 3;
        pciemgrenv_get()->params.cap_width = 4;
        ASSERT_EQ(pciehdev_open(&pciemgrenv_get()->params), 0);
        ASSERT_EQ(pciehdev_register_event_handler(keep_event), 0);
        g_events.clear();
    }
    void TearDown() override
    {
        pciehdev_register_event_handler(nullptr);
        pciehdev_close();
        HostbusdTest::TearDown();
    }
};

TEST_F(KhostbusTest, WholeRecordsReachTheDeviceEventsInOrder)
{
    ASSERT_EQ(drv_khostbus.probe(), 0);
    pciemgrenv_t *env = pciemgrenv_get();
    ASSERT_EQ(drv_khostbus.open(env), 0);
    // -16 is -EBUSY on Linux: a second open is refused while the first still holds the device.
    EXPECT_EQ(drv_khostbus.open(env), -16);

    // Room for three whole records and the first half of a fourth. For i = 3 the std::min below
    // cuts the copy to that half, and lif 103 must not show up among the events.
    std::vector<uint8_t> records(3 * sizeof(pciehdev_kevent_s) + sizeof(pciehdev_kevent_s) / 2);
    for (uint32_t i = 0; i < 4; i++) {
        pciehdev_kevent_s rec = {};
        rec.evd.evtype = PCIEHDEV_EV_MEMWR_NOTIFY;
        rec.evd.lif = 100 + i;
        memcpy(records.data() + i * sizeof(rec), &rec,
               std::min(sizeof(rec), records.size() - i * sizeof(rec)));
    }
    // Opening a FIFO for writing alone blocks until it has a reader, so the driver has to be open
    // by now.
    const int w = open(card("/dev/khostbus").c_str(), O_WRONLY);
    ASSERT_GE(w, 0);
    ASSERT_EQ(write(w, records.data(), records.size()), static_cast<ssize_t>(records.size()));
    ev_run(ev_default_loop(0), EVRUN_NOWAIT);
    close(w);
    EXPECT_EQ(g_events, (std::vector<uint32_t>{100, 101, 102}));
    drv_khostbus.close(env);
}

TEST_F(KhostbusTest, AStartRequestThatFailsClosesTheDevice)
{
    pciemgrenv_t *env = pciemgrenv_get();
    env->enabled_ports = 0x1;
    // Counted before the first open, so a descriptor left behind by the failed start would make
    // the later count one higher.
    const size_t before = open_descriptors();
    EXPECT_EQ(drv_khostbus.open(env), -1);
    EXPECT_TRUE(logged_part("E khostbus_start: "));
    EXPECT_EQ(open_descriptors(), before);
    // Not left half open: a later open tries again.
    EXPECT_EQ(drv_khostbus.open(env), -1);
}

}    // namespace
