// The client alone; with a manager listening, outside/hostbus's tests.
#include <gtest/gtest.h>

#include <cstring>

#include "callrecord/callrecord.hpp"
#include "hostbus/pciemgr.hpp"

namespace {

// Relies on no manager listening at the socket path: the constructor's connect fails quietly, and
// each request tries to connect again before it returns -1.
TEST(Pciemgr, WithoutAManagerEveryRequestFailsAndNothingIsKept)
{
    callrecord::reset();
    callrecord::log_start();
    pciemgr client("rareva");
    pciehdevice_resources_s eth{};
    eth.type = PCIEHDEVICE_ETH;
    strcpy(eth.pfres.name, "eth0");
    eth.pfres.lifb = 65;
    eth.pfres.lifc = 1;
    eth.pfres.totalvfs = 4;

    EXPECT_LT(client.initialize(0), 0);
    EXPECT_LT(client.add_devres(&eth), 0);
    EXPECT_LT(client.finalize(0), 0);
    EXPECT_LT(client.powermode(1), 0);
    EXPECT_EQ(client.add_devres(nullptr), -1);
    // A record is kept only after a successful send, so neither add_devres call leaves one.
    EXPECT_TRUE(client.devres().empty());

    const auto log = callrecord::calls("pciemgr::add_devres");
    // Two entries, because the call with a null record is logged as well.
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].args, "name=rareva type=1 dev=eth0 port=0 lifb=65 lifc=1 totalvfs=4");
    EXPECT_EQ(log[0].result, -1);
    callrecord::reset();
}

}    // namespace
