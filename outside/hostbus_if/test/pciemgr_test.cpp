#include <ev.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "callrecord/callrecord.hpp"
#include "hostbus/pciemgr.hpp"
#include "hostbus/pciemgr_events.hpp"

namespace {

// Writes down each event with its arguments and the thread it came on.
class recording_handler : public pciemgr::evhandler {
public:
    void memrd(int port, uint32_t lif, const pciesvc_memrw_notify_s *info) override
    {
        add("memrd " + args(port, lif) + memrw(info));
    }
    void memwr(int port, uint32_t lif, const pciesvc_memrw_notify_s *info) override
    {
        add("memwr " + args(port, lif) + memrw(info));
    }
    void hostup(int port) override { add("hostup " + std::to_string(port)); }
    void hostdn(int port) override { add("hostdn " + std::to_string(port)); }
    void sriov_numvfs(int port, uint32_t lif, uint16_t numvfs) override
    {
        add("sriov_numvfs " + args(port, lif) + " " + std::to_string(numvfs));
    }
    void reset(int port, uint32_t rsttype, uint32_t lifb, uint32_t lifc) override
    {
        add("reset " + args(port, rsttype) + " " + std::to_string(lifb) + " " +
            std::to_string(lifc));
    }

    // What came once count events are in, or after a generous wait.
    std::vector<std::string> wait_for(size_t count)
    {
        std::unique_lock<std::mutex> lock(mu_);
        cv_.wait_for(lock, std::chrono::seconds(10), [&] { return got_.size() >= count; });
        return got_;
    }
    std::vector<std::thread::id> threads(void)
    {
        std::lock_guard<std::mutex> lock(mu_);
        return threads_;
    }

private:
    static std::string args(int port, uint32_t n)
    {
        return std::to_string(port) + " " + std::to_string(n);
    }
    static std::string memrw(const pciesvc_memrw_notify_s *i)
    {
        return " bar " + std::to_string(i->baridx) + " " + std::to_string(i->baraddr) + "+" +
               std::to_string(i->baroffset) + " size " + std::to_string(i->size) + " pa " +
               std::to_string(i->localpa) + " data " + std::to_string(i->data);
    }
    void add(const std::string &line)
    {
        std::lock_guard<std::mutex> lock(mu_);
        got_.push_back(line);
        threads_.push_back(std::this_thread::get_id());
        cv_.notify_all();
    }

    std::mutex mu_;
    std::condition_variable cv_;
    std::vector<std::string> got_;
    std::vector<std::thread::id> threads_;
};

// A libev loop on a thread of its own, with a client that receives on it.
class PciemgrEvents : public ::testing::Test {
protected:
    void SetUp() override
    {
        callrecord::reset();
        loop_ = ev_loop_new(EVFLAG_AUTO);
        client_ = new pciemgr("rareva", handler_, loop_);
        ev_async_init(&stop_, [](struct ev_loop *l, ev_async *, int) { ev_break(l, EVBREAK_ALL); });
        ev_async_start(loop_, &stop_);
        thread_ = std::thread([this] { ev_run(loop_); });
    }
    void TearDown() override
    {
        ev_async_send(loop_, &stop_);
        thread_.join();
        delete client_;
        ev_async_stop(loop_, &stop_);
        ev_loop_destroy(loop_);
    }

    recording_handler handler_;
    struct ev_loop *loop_ = nullptr;
    pciemgr *client_ = nullptr;
    ev_async stop_;
    std::thread thread_;
};

TEST_F(PciemgrEvents, EachEventReachesItsSlotOnTheClientsLoopInOrder)
{
    using namespace pciemgr_events;
    const pciesvc_memrw_notify_s info = {2, 0x80000000, 0x10, 4, 0xc0001010, 0xdeadbeef};
    const struct {
        event_s event;
        const char *seen;
    } cases[] = {
        {{MEMRD, 1, 66, info, 0, 0, 0, 0},
         "memrd 1 66 bar 2 2147483648+16 size 4 pa 3221229584 data 3735928559"},
        {{MEMWR, 0, 67, info, 0, 0, 0, 0},
         "memwr 0 67 bar 2 2147483648+16 size 4 pa 3221229584 data 3735928559"},
        {{HOSTUP, 3, 0, {}, 0, 0, 0, 0}, "hostup 3"},
        {{HOSTDN, 3, 0, {}, 0, 0, 0, 0}, "hostdn 3"},
        {{SRIOV_NUMVFS, 0, 65, {}, 4, 0, 0, 0}, "sriov_numvfs 0 65 4"},
        {{RESET, 0, 0, {}, 0, 2, 65, 5}, "reset 0 2 65 5"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(send(c.event), 1);
    }
    const auto got = handler_.wait_for(std::size(cases));
    ASSERT_EQ(got.size(), std::size(cases));
    for (size_t i = 0; i < got.size(); i++) {
        EXPECT_EQ(got[i], cases[i].seen);
    }
    for (const std::thread::id id : handler_.threads()) {
        EXPECT_EQ(id, thread_.get_id());
    }
}

TEST_F(PciemgrEvents, ARequestOnlyClientReceivesNothing)
{
    pciemgr requests("hostbusctl");
    EXPECT_EQ(pciemgr_events::send({pciemgr_events::HOSTUP, 0, 0, {}, 0, 0, 0, 0}), 1);
}

TEST(Pciemgr, ADestroyedClientIsNoLongerSentEvents)
{
    struct ev_loop *loop = ev_loop_new(EVFLAG_AUTO);
    recording_handler handler;
    const pciemgr_events::event_s hostup = {pciemgr_events::HOSTUP, 0, 0, {}, 0, 0, 0, 0};
    {
        pciemgr client("rareva", handler, loop);
        EXPECT_EQ(pciemgr_events::send(hostup), 1);    // queued, the loop not run yet
    }
    EXPECT_EQ(pciemgr_events::send(hostup), 0);
    ev_run(loop, EVRUN_NOWAIT);
    EXPECT_TRUE(handler.wait_for(0).empty());
    ev_loop_destroy(loop);
}

TEST(Pciemgr, DevresKeepsEachRecordSentAndTheRequestsAreLogged)
{
    callrecord::reset();
    callrecord::log_start();
    pciemgr client("rareva");
    pciehdevice_resources_s eth{}, mgmt{};
    eth.type = PCIEHDEVICE_ETH;
    strcpy(eth.pfres.name, "eth0");
    eth.pfres.lifb = 65;
    eth.pfres.lifc = 1;
    eth.pfres.totalvfs = 4;
    eth.vfres.lifb = 66;
    eth.vfres.barstride = 4096;
    mgmt.type = PCIEHDEVICE_MGMTETH;
    memset(mgmt.pfres.name, 'm', sizeof(mgmt.pfres.name));    // fills the field, no NUL

    EXPECT_EQ(client.initialize(0), 0);
    EXPECT_EQ(client.add_devres(&eth), 0);
    EXPECT_EQ(client.add_devres(nullptr), -1);
    callrecord::fail_next("pciemgr::add_devres", -5);
    EXPECT_EQ(client.add_devres(&eth), -5);
    EXPECT_EQ(client.add_devres(&mgmt), 0);
    EXPECT_EQ(client.finalize(0), 0);

    const auto kept = client.devres();
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(memcmp(&kept[0], &eth, sizeof(eth)), 0);
    EXPECT_EQ(memcmp(&kept[1], &mgmt, sizeof(mgmt)), 0);

    const auto log = callrecord::calls("pciemgr::add_devres");
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[0].args, "name=rareva type=1 dev=eth0 port=0 lifb=65 lifc=1 totalvfs=4");
    EXPECT_EQ(log[3].args, "name=rareva type=2 dev=" + std::string(32, 'm') +
                               " port=0 lifb=0 lifc=0 totalvfs=0");
    const auto init = callrecord::calls("pciemgr::initialize");
    ASSERT_EQ(init.size(), 1u);
    EXPECT_EQ(init[0].args, "name=rareva port=0");
    callrecord::reset();
}

}    // namespace
