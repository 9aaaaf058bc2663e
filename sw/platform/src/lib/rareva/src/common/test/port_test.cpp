// The uplink registry: one port per number, the look-ups by kind, binding
// to the device API, port information and configuration through it, and
// the port signals.
#include <gtest/gtest.h>

#include "devapi_double.hpp"
#include "rareva/port.hpp"
#include "syslog_capture.hpp"

using rareva::Port;
using sdk::platform::port_config_s;
using sdk::platform::port_status_s;

namespace {

// Registered ports live in static state of Port and outlast a single test, so TearDown empties the
// registry; without it a later factory call for the same number would return a port left over from
// an earlier test. The log capture is a member, so it is in place before the test body runs.
class PortTest : public ::testing::Test {
protected:
    void TearDown() override { Port::destroy_all(); }
    devemu_test::syslog_capture log_;
};

// The port number alone is the key. The second call asks for port 1 with uplink id 7 and
// out-of-band, gets the existing pointer back, and its other arguments are dropped: the id stays
// 0x40000001 and the port stays in-band.
TEST_F(PortTest, FactoryKeepsTheFirstPortOfANumber)
{
    Port *first = Port::factory(0x40000001, 1, false);
    EXPECT_EQ(Port::factory(7, 1, true), first);
    EXPECT_EQ(first->uplink_id(), 0x40000001u);
    EXPECT_FALSE(first->oob());
    EXPECT_EQ(Port::GetPortByNo(1), first);
    EXPECT_EQ(Port::GetPortByNo(2), nullptr);
}

// Ports are made in the order 0, 9, 5, 2, 1 so that creation order and number order differ.
// GetAllPorts sorts by number, and GetOOBPort picks 5 although 9 was made first. Port 0 is in-band
// by its flag, yet GetInbandPort does not count it.
TEST_F(PortTest, LookupsByKindInPortOrder)
{
    Port *zero = Port::factory(0, 0, false);
    EXPECT_EQ(Port::GetInbandPort(0), nullptr);
    EXPECT_EQ(Port::GetOOBPort(), nullptr);
    Port *oob9 = Port::factory(9, 9, true);
    Port *oob5 = Port::factory(5, 5, true);
    Port *two = Port::factory(2, 2, false);
    Port *one = Port::factory(1, 1, false);
    EXPECT_EQ(Port::GetOOBPort(), oob5);
    EXPECT_EQ(Port::GetInbandPort(0), one);
    // Ports 1 and 2 are both in-band here, yet argument 1 finds nothing, so the argument must not
    // be used as a plain index into the in-band ports.
    EXPECT_EQ(Port::GetInbandPort(1), nullptr);
    EXPECT_EQ(Port::GetAllPorts(), (std::vector<Port *>{zero, one, two, oob5, oob9}));
}

// Null is accepted and ignored, while a registered port disappears from both the look-up by number
// and the full list. The pointer is not used again after destroy.
TEST_F(PortTest, DestroyLeavesUnregisteredPortsAlone)
{
    Port *one = Port::factory(1, 1, false);
    Port::destroy(nullptr);
    Port::destroy(one);
    EXPECT_EQ(Port::GetPortByNo(1), nullptr);
    EXPECT_TRUE(Port::GetAllPorts().empty());
}

// A null device API is reported in the log rather than by a return value, so callers have to look
// at dev_api() to learn whether the port is bound. The log prints the uplink id in decimal:
// 0x40000001 is 1073741825.
TEST_F(PortTest, InitWithoutDeviceApiLeavesThePortUnbound)
{
    Port *one = Port::factory(0x40000001, 1, false);
    one->Init(nullptr);
    EXPECT_EQ(one->dev_api(), nullptr);
    EXPECT_EQ(log_.count("uplink id 1073741825 port 1: Uninitialized devapi"), 1u);
}

// Port 0 is bound without an uplink_create call; port 9 makes one with its id, number and
// out-of-band flag. That call is made to fail, and the port is still bound and still logs that it
// is initialized, so a binding is no proof that the uplink was created.
TEST_F(PortTest, InitCreatesTheUplinkOfANumberedPort)
{
    devemu_test::devapi_double api;
    Port *zero = Port::factory(0, 0, false);
    Port *oob = Port::factory(0x80000001, 9, true);
    zero->Init(&api);
    api.fail_next("uplink_create", sdk::SDK_RET_ERR);
    oob->Init(&api);
    EXPECT_EQ(api.calls, (std::vector<std::string>{"uplink_create(2147483649, 9, 1)"}));
    EXPECT_EQ(oob->dev_api(), &api);
    EXPECT_EQ(zero->dev_api(), &api);
    EXPECT_EQ(log_.count("uplink id 2147483649 port 9: Initialized"), 1u);
}

// A device API with an in-band port 1 at 25G, down, and an out-of-band
// port 9 at 1G, up; port 0 borrows from one of them.
class PortInfoTest : public PortTest {
protected:
    void SetUp() override
    {
        // The values are positional: speed, MTU, admin state, autoneg, FEC type, pause type,
        // loopback mode, stats reset. The attribute table further down relies on the same order.
        api_.ports[1].config = {25000, 9000, 1, 1, 2, 0, 0, 0};
        api_.ports[1].status.speed = 25000;
        api_.ports[1].status.status = sdk::platform::PORT_OPER_STATUS_DOWN;
        api_.ports[1].status.fec_type = sdk::platform::PORT_FEC_TYPE_RS;
        api_.ports[9].config = {1000, 1500, 2, 0, 0, 0, 0, 0};
        api_.ports[9].status.speed = 1000;
        api_.ports[9].status.status = sdk::platform::PORT_OPER_STATUS_UP;
    }
    // Binding a port other than 0 records an uplink_create in api_.calls, so tests that look at
    // the calls either count by name or clear the list first.
    Port *bound(uint32_t uplink_id, uint32_t port_no, bool oob)
    {
        Port *port = Port::factory(uplink_id, port_no, oob);
        port->Init(&api_);
        return port;
    }

    // Bound ports hold a pointer to this double. TearDown destroys the ports before the fixture's
    // members go, so no port outlives the API it points to.
    devemu_test::devapi_double api_;
    port_config_s config_ = {};
    port_status_s status_ = {};
};

// Nothing is cached in the port: the MTU is changed behind its back from 9000 to 1500, and the
// second read returns 1500 after a second port_get_info. The status id is the port number 1, not
// the uplink id 11.
TEST_F(PortInfoTest, NumberedPortReadsTheDeviceApiEveryTime)
{
    Port *one = bound(11, 1, false);
    ASSERT_EQ(one->GetPortInfo(&config_, &status_, false), sdk::SDK_RET_OK);
    EXPECT_EQ(config_.speed, 25000u);
    EXPECT_EQ(config_.mtu, 9000u);
    EXPECT_EQ(status_.id, 1u);
    EXPECT_EQ(status_.status, sdk::platform::PORT_OPER_STATUS_DOWN);
    api_.ports[1].config.mtu = 1500;
    ASSERT_EQ(one->GetPortInfo(&config_, &status_, false), sdk::SDK_RET_OK);
    EXPECT_EQ(config_.mtu, 1500u);
    EXPECT_EQ(api_.count("port_get_info"), 2u);
}

// An out-of-band reference is asked for and none is registered, so port 0 answers from fixed
// values: speed 1000, admin and operational state up. The MTU keeps the caller's 1234, which shows
// that only some fields are filled and callers must initialise the structure themselves.
TEST_F(PortInfoTest, PortZeroWithoutReferenceGivesTheDefaults)
{
    Port *zero = bound(10, 0, false);
    config_.mtu = 1234;
    ASSERT_EQ(zero->GetPortInfo(&config_, &status_, true), sdk::SDK_RET_OK);
    EXPECT_EQ(config_.speed, 1000u);
    EXPECT_EQ(config_.state, sdk::platform::PORT_ADMIN_STATE_UP);
    EXPECT_EQ(config_.mtu, 1234u);
    EXPECT_EQ(status_.speed, 1000u);
    EXPECT_EQ(status_.status, sdk::platform::PORT_OPER_STATUS_UP);
    EXPECT_EQ(status_.id, 0u);
    // This also depends on port 0 making no uplink_create when it is bound.
    EXPECT_TRUE(api_.calls.empty());
}

// With use_oob false port 0 takes speed 25000 and RS from port 1, with true speed 1000 and no FEC
// from port 9. Port 1 is operationally down, but port 0 still reports up, and the id remains 0
// instead of the lender's.
TEST_F(PortInfoTest, PortZeroBorrowsFromTheChosenPortAsUp)
{
    Port *zero = bound(10, 0, false);
    bound(11, 1, false);
    bound(19, 9, true);
    struct {
        bool use_oob;
        uint32_t speed;
        uint8_t fec_type;
    } cases[] = {{false, 25000, sdk::platform::PORT_FEC_TYPE_RS}, {true, 1000, 0}};
    // Both rounds reuse config_ and status_, so the FEC type 0 expected in the second also proves
    // that the RS left by the first is overwritten.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.use_oob);
        ASSERT_EQ(zero->GetPortInfo(&config_, &status_, c.use_oob), sdk::SDK_RET_OK);
        EXPECT_EQ(config_.speed, c.speed);
        EXPECT_EQ(status_.speed, c.speed);
        EXPECT_EQ(status_.fec_type, c.fec_type);
        EXPECT_EQ(config_.state, sdk::platform::PORT_ADMIN_STATE_UP);
        EXPECT_EQ(status_.status, sdk::platform::PORT_OPER_STATUS_UP);
        EXPECT_EQ(status_.id, 0u);
    }
}

TEST_F(PortInfoTest, FailuresAndAMissingDeviceApi)
{
    Port *zero = bound(10, 0, false);
    Port *one = bound(11, 1, false);
    Port *unbound = Port::factory(12, 2, false);
    // Without a device API the read answers ENTRY_NOT_FOUND while both setters answer ERR; each of
    // the three logs the same line once.
    EXPECT_EQ(unbound->GetPortInfo(&config_, &status_, false), sdk::SDK_RET_ENTRY_NOT_FOUND);
    EXPECT_EQ(unbound->SetPortConfig(&config_), sdk::SDK_RET_ERR);
    EXPECT_EQ(unbound->SetPortAttr(&config_, rareva::PORT_ATTR_MTU), sdk::SDK_RET_ERR);
    EXPECT_EQ(log_.count("uplink id 12 port 2: Uninitialized devapi"), 3u);

    // Port 0 borrows from port 1, so one failed device call is logged twice, by port 1 and then by
    // port 0, and the hardware error reaches the caller as plain SDK_RET_ERR.
    api_.fail_next("port_get_info", sdk::SDK_RET_HW_PROGRAM_ERR);
    EXPECT_EQ(zero->GetPortInfo(&config_, &status_, false), sdk::SDK_RET_ERR);
    EXPECT_EQ(log_.count("uplink id 11 port 1: failed to get port info"), 1u);
    EXPECT_EQ(log_.count("uplink id 10 port 0: failed to get port info"), 1u);
    api_.fail_next("port_set_config", sdk::SDK_RET_HW_PROGRAM_ERR);
    EXPECT_EQ(one->SetPortConfig(&config_), sdk::SDK_RET_ERR);
    // SetPortAttr reads the current configuration before it changes a field. When that read fails
    // nothing is written, so the single port_set_config counted below is the one from
    // SetPortConfig above.
    api_.fail_next("port_get_info", sdk::SDK_RET_HW_PROGRAM_ERR);
    EXPECT_EQ(one->SetPortAttr(&config_, rareva::PORT_ATTR_MTU), sdk::SDK_RET_ERR);
    EXPECT_EQ(log_.count("uplink id 11 port 1: failed to get port config"), 1u);
    EXPECT_EQ(api_.count("port_set_config"), 1u);
}

TEST_F(PortInfoTest, SetPortConfigAppliesTheWholeConfiguration)
{
    Port *one = bound(11, 1, false);
    port_config_s wanted = {10000, 1500, 2, 0, 1, 0x12, 1, 0};
    ASSERT_EQ(one->SetPortConfig(&wanted), sdk::SDK_RET_OK);
    EXPECT_EQ(memcmp(&api_.ports[1].config, &wanted, sizeof(wanted)), 0);
}

// Each attribute changes its own field of the current configuration
// (25000, 9000, down, autoneg, RS, ...) and no other; asking again for an
// equal value makes no call.
TEST_F(PortInfoTest, SetPortAttrChangesOneField)
{
    Port *one = bound(11, 1, false);
    const port_config_s start = api_.ports[1].config;
    // Every field differs from the starting configuration, so copying one field too many would
    // show up in the byte comparison.
    const port_config_s wanted = {10000, 1500, 2, 0, 1, 0x12, 1, 1};
    const struct {
        rareva::port_attr_t attr;
        port_config_s applied;
    } cases[] = {
        {rareva::PORT_ATTR_STATE, {25000, 9000, 2, 1, 2, 0, 0, 0}},
        {rareva::PORT_ATTR_SPEED, {10000, 9000, 1, 1, 2, 0, 0, 0}},
        {rareva::PORT_ATTR_MTU, {25000, 1500, 1, 1, 2, 0, 0, 0}},
        {rareva::PORT_ATTR_AN_ENABLE, {25000, 9000, 1, 0, 2, 0, 0, 0}},
        {rareva::PORT_ATTR_FEC_TYPE, {25000, 9000, 1, 1, 1, 0, 0, 0}},
        {rareva::PORT_ATTR_PAUSE_TYPE, {25000, 9000, 1, 1, 2, 0x12, 0, 0}},
        {rareva::PORT_ATTR_LOOPBACK_MODE, {25000, 9000, 1, 1, 2, 0, 1, 0}},
        {rareva::PORT_ATTR_STATS_RESET, {25000, 9000, 1, 1, 2, 0, 0, 1}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(static_cast<uint32_t>(c.attr));
        // Each case starts again from the same configuration and an empty call list; otherwise
        // changes would pile up and the count of one write would hold only for the first case.
        api_.ports[1].config = start;
        api_.calls.clear();
        port_config_s asked = wanted;
        ASSERT_EQ(one->SetPortAttr(&asked, c.attr), sdk::SDK_RET_OK);
        EXPECT_EQ(memcmp(&api_.ports[1].config, &c.applied, sizeof(c.applied)), 0);
        // The field now equals the value asked for, so this call succeeds without a write and the
        // count stays at 1.
        ASSERT_EQ(one->SetPortAttr(&asked, c.attr), sdk::SDK_RET_OK);
        EXPECT_EQ(api_.count("port_set_config"), 1u);
    }
}

// The cast produces a value outside the known attributes. It is refused with INVALID_OP and one
// log line, and no configuration is written.
TEST_F(PortInfoTest, SetPortAttrRefusesAnUnknownAttribute)
{
    Port *one = bound(11, 1, false);
    EXPECT_EQ(one->SetPortAttr(&config_, static_cast<rareva::port_attr_t>(8)),
              sdk::SDK_RET_INVALID_OP);
    EXPECT_EQ(log_.count("uplink id 11 port 1: unknown attribute 8"), 1u);
    EXPECT_EQ(api_.count("port_set_config"), 0u);
}

// The connection returned for the transceiver signal is dropped and its handler still fires, so a
// subscription lasts until an explicit disconnect. The link handler is disconnected after one
// signal and misses the second. Both lambdas refer to locals, so no signal may be raised once the
// body has ended.
TEST_F(PortTest, SignalsReachTheirSubscribersUntilTheyDisconnect)
{
    Port *one = Port::factory(1, 1, false);
    int links = 0, xcvrs = 0;
    auto link = one->SubscribeLinkEvent([&](sdk::platform::port_status_s *) { links++; });
    one->SubscribeXcvrEvent([&](sdk::platform::port_status_s *) { xcvrs++; });
    one->SignalLinkEvent(nullptr);
    one->SignalXcvrEvent(nullptr);
    link.disconnect();
    one->SignalLinkEvent(nullptr);
    EXPECT_EQ(links, 1);
    EXPECT_EQ(xcvrs, 1);
}

}    // namespace
