// The uplink registry: one port per number, the look-ups by kind, binding
// to the device API and the port signals.
#include <gtest/gtest.h>

#include "rareva/port.hpp"
#include "syslog_capture.hpp"

using rareva::Port;

namespace {

// Checks the port registry, which belongs to the Port class and so outlasts a single test. Tests
// fill it through the factory, then look ports up or signal them. TearDown() empties it, since a
// port left behind would be returned to the next test asking for the same number.
class PortTest : public ::testing::Test {
protected:
    void TearDown() override { Port::destroy_all(); }
    devemu_test::syslog_capture log_;
};

TEST_F(PortTest, FactoryKeepsTheFirstPortOfANumber)
{
    Port *first = Port::factory(0x40000001, 1, false);
    // The different uplink ID and kind are ignored: the number alone decides, and the first port
    // keeps its values.
    EXPECT_EQ(Port::factory(7, 1, true), first);
    EXPECT_EQ(first->uplink_id(), 0x40000001u);
    EXPECT_FALSE(first->oob());
    EXPECT_EQ(Port::GetPortByNo(1), first);
    EXPECT_EQ(Port::GetPortByNo(2), nullptr);
}

TEST_F(PortTest, LookupsByKindInPortOrder)
{
    Port *zero = Port::factory(0, 0, false);
    // Port 0 is not out-of-band, yet it does not count as an in-band port either.
    EXPECT_EQ(Port::GetInbandPort(0), nullptr);
    EXPECT_EQ(Port::GetOOBPort(), nullptr);
    Port *oob9 = Port::factory(9, 9, true);
    Port *oob5 = Port::factory(5, 5, true);
    Port *two = Port::factory(2, 2, false);
    Port *one = Port::factory(1, 1, false);
    // The lowest number wins, although port 9 was registered first.
    EXPECT_EQ(Port::GetOOBPort(), oob5);
    EXPECT_EQ(Port::GetInbandPort(0), one);
    EXPECT_EQ(Port::GetInbandPort(1), nullptr);
    EXPECT_EQ(Port::GetAllPorts(), (std::vector<Port *>{zero, one, two, oob5, oob9}));
}

TEST_F(PortTest, DestroyLeavesUnregisteredPortsAlone)
{
    Port *one = Port::factory(1, 1, false);
    Port::destroy(nullptr);
    Port::destroy(one);
    EXPECT_EQ(Port::GetPortByNo(1), nullptr);
    EXPECT_TRUE(Port::GetAllPorts().empty());
}

TEST_F(PortTest, InitWithoutDeviceApiLeavesThePortUnbound)
{
    Port *one = Port::factory(0x40000001, 1, false);
    one->Init(nullptr);
    EXPECT_EQ(one->dev_api(), nullptr);
    // 0x40000001 appears in decimal in the message.
    EXPECT_EQ(log_.count("uplink id 1073741825 port 1: Uninitialized devapi"), 1u);
}

TEST_F(PortTest, SignalsReachTheirSubscribersUntilTheyDisconnect)
{
    Port *one = Port::factory(1, 1, false);
    int links = 0, xcvrs = 0;
    auto link = one->SubscribeLinkEvent([&](sdk::platform::port_status_s *) { links++; });
    // The returned connection is dropped, yet the subscription stays, as the count of 1 below
    // shows.
    one->SubscribeXcvrEvent([&](sdk::platform::port_status_s *) { xcvrs++; });
    one->SignalLinkEvent(nullptr);
    one->SignalXcvrEvent(nullptr);
    link.disconnect();
    one->SignalLinkEvent(nullptr);
    EXPECT_EQ(links, 1);
    EXPECT_EQ(xcvrs, 1);
}

}    // namespace
