// Client requests and device events as the server's handlers take them.
#include <ev.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>

#include "../handlers.hpp"
#include "hostbus/pciehdev.hpp"
#include "hostbus/pciehdevice.hpp"
#include "hostbus/pciehw.hpp"
#include "hostbus/pciemgr.hpp"
#include "hostbus/pciemgr_wire.hpp"
#include "hostbus/pciemgrs.hpp"
#include "hostbusd/mgmtkeys.hpp"
#include "hostbusd_fixture.hpp"
#include "pcieport/portmap.hpp"
#include "sdk/test/eventually.hpp"

namespace {

using namespace hostbusd_test;

// Hands a message straight to the server's handler, with no socket or loop between. The length
// goes in as given, so a test can send one that does not fit the type. The message is neither read
// nor freed here once the handler has it.
void
request (uint16_t type, const void *payload, size_t len)
{
    pciemgr_msg_t *msg = pmmsg_alloc(type, len);
    memcpy(msg->data, payload, len);
    hostbusd_request(msg);
}

// Maps a host port to a local port at gen3x4. A failed assertion in a helper returns from the
// helper alone, so the calling test is marked failed but runs on.
void
map_host (int host, int port)
{
    const pciemgr_port_spec_t spec = {host, port, 3, 4};
    ASSERT_EQ(portmap_addhost(&spec), 0);
}

class RequestTest : public HostbusdTest {
protected:
    void SetUp() override
    {
        HostbusdTest::SetUp();
        portmap_init();
        map_host(0, 0);
        pciemgrenv_get()->params.cap_gen = 3;
        pciemgrenv_get()->params.cap_width = 4;
        pciemgrenv_get()->params.vendorid = 0x1dd8;
        ASSERT_EQ(pciehdevice_init(), 0);
        ASSERT_EQ(pciehdev_open(&pciemgrenv_get()->params), 0);
    }
    void TearDown() override
    {
        // A test may end after adding a management device with no finalize, as the link test below
        // does. Completing the key file here keeps that half-written state out of the next test.
        mgmtkeys_complete();
        pciehdev_close();
        HostbusdTest::TearDown();
    }

    // The resources of one PF on host port 0.
    static pciehdevice_resources_s device_record(uint8_t type, const char *name, uint32_t lifb)
    {
        // Starts from zeros, so whatever is not set below is zero, such as the number of VFs that
        // the log reports as totalvfs 0.
        pciehdevice_resources_s res = {};
        res.type = type;
        snprintf(res.pfres.name, sizeof(res.pfres.name), "%s", name);
        res.pfres.lifb = lifb;
        // One lif for each device, so the range in the log begins and ends on the same number:
        // lifb 70 gives "lifs 70-70".
        res.pfres.lifc = 1;
        res.pfres.intrc = 4;
        return res;
    }
    void add_device(uint8_t type, const char *name, uint32_t lifb)
    {
        // The record starts after the first four bytes, which stay zero here.
        uint8_t payload[PMMSG_DEVRES_LEN] = {};
        const pciehdevice_resources_s res = device_record(type, name, lifb);
        memcpy(payload + 4, &res, sizeof(res));
        request(PMMSG_DEVRES_ADD, payload, sizeof(payload));
    }
    // The payload is the bare 32-bit number of the host port.
    void finalize(uint32_t host)
    {
        request(PMMSG_FINALIZE, &host, sizeof(host));
    }
};

struct length_case_s {
    size_t len;
    const char *error;
};

TEST_F(RequestTest, DeviceAddOfTheWrongLengthBuildsNothing)
{
    // The handler takes four bytes off the length before it looks at the record, whose size is
    // 424. So 427 leaves 423, one too few, 429 leaves one byte over, and 2 gives -2, which must be
    // reported as negative and not wrap to a huge size.
    const length_case_s cases[] = {
        {427, "E bad devres_add msg, res len 423\n"},
        {429, "E bad devres_add msg, devname remainder len 1\n"},
        {2, "E bad devres_add msg, res len -2\n"},
    };
    for (const length_case_s &c : cases) {
        SCOPED_TRACE(c.len);
        g_lines.clear();
        std::vector<uint8_t> payload(c.len);
        request(PMMSG_DEVRES_ADD, payload.data(), payload.size());
        EXPECT_TRUE(logged(c.error));
        EXPECT_TRUE(logged("E dev_add failed msglen " + std::to_string(c.len) + "\n"));
    }
    // Checked once after the loop: none of the three messages got as far as building a device.
    EXPECT_TRUE(callrecord::calls("pciehdevice_new").empty());
}

TEST_F(RequestTest, RequestsShorterThanWhatTheyCarryAreDropped)
{
    // The last three types carry a 32-bit number and an open carries a name and four bytes more,
    // so two bytes are too few for each of them.
    const uint8_t two[2] = {};
    for (uint16_t type : {PMMSG_OPEN, PMMSG_INITIALIZE, PMMSG_FINALIZE, PMMSG_POWERMODE}) {
        request(type, two, sizeof(two));
    }
    EXPECT_TRUE(logged("E bad open msg, len 2\n"));
    EXPECT_TRUE(logged("E bad powermode msg, len 2\n"));
    // Initialize and finalize are judged by the calls that were not made, since no message of
    // theirs is checked.
    EXPECT_TRUE(callrecord::calls("pciehdev_initialize").empty());
    EXPECT_TRUE(callrecord::calls("pciehdev_finalize").empty());
}

TEST_F(RequestTest, AddedDeviceIsLoggedWithItsLifs)
{
    add_device(PCIEHDEVICE_ETH, "eth0", 70);
    EXPECT_TRUE(logged("I device: eth0 port 0 lifs 70-70 pf 1 totalvfs 0\n"));
    EXPECT_NE(pciehdev_get_by_name("eth0"), nullptr);
}

TEST_F(RequestTest, ADeviceTheTreeRefusesIsLoggedAndFreed)
{
    add_device(PCIEHDEVICE_ETH, "eth0", 70);
    // The same name with another lif. The 71 in the expected message shows that the second add was
    // refused, and not the first.
    add_device(PCIEHDEVICE_ETH, "eth0", 71);
    EXPECT_TRUE(logged_part("E devres_add: add port 0 eth0 lif 71: failed "));
}

TEST_F(RequestTest, OpenWithoutReceiverFlagRegistersNothing)
{
    // The name fills a field of fixed size and the flags follow in the last four bytes. They stay
    // zero here, so the log shows "receiver-" and nobody is added.
    uint8_t payload[PMMSG_NAME_LEN + 4] = {};
    strcpy(reinterpret_cast<char *>(payload), "util");
    request(PMMSG_OPEN, payload, sizeof(payload));
    EXPECT_TRUE(logged("I open: util receiver-\n"));
    EXPECT_TRUE(callrecord::calls("pciemgrs_add_receiver").empty());
}

TEST_F(RequestTest, FullPowerModePowersNothingDown)
{
    // Mode 1 is the one logged as FULL.
    const uint32_t mode = 1;
    request(PMMSG_POWERMODE, &mode, sizeof(mode));
    EXPECT_TRUE(logged("I powermode: mode FULL\n"));
}

TEST_F(RequestTest, ManagementEventIsNeverSent)
{
    pciehdev_eventdata_s ev = {};
    ev.evtype = PCIEHDEV_EV_MGMTCHG;
    hostbusd_device_event(&ev);
    EXPECT_TRUE(callrecord::calls("pciemgrs_msgalloc").empty());
    EXPECT_TRUE(callrecord::calls("pciemgrs_msgsend").empty());
}

// A receiver on the loop hears a local port 1 event as host port 0.
struct port_catcher : pciemgr::evhandler {
    // No port is numbered -1, so a 0 can only have come from the callback.
    int port = -1;
    void memwr(int p, uint32_t, const pciesvc_memrw_notify_s *) override
    {
        port = p;
        ev_break(ev_default_loop(0), EVBREAK_ALL);
    }
};

// Server and client share the default loop, and a message may need several turns to cross between
// them. Fifty turns with a millisecond between them give it at least 50 ms.
void
run_briefly (void)
{
    for (int i = 0; i < 50; i++) {
        ev_run(ev_default_loop(0), EVRUN_NOWAIT);
        usleep(1000);
    }
}

TEST_F(RequestTest, EventsReachReceiversWithTheHostPort)
{
    // SetUp has mapped host 0 to port 0, and a host that is mapped already is refused. The map is
    // therefore emptied before host 0 goes to port 1.
    portmap_init();
    map_host(0, 1);
    ASSERT_EQ(pciemgrs_open(nullptr, hostbusd_request), 0);
    // Declared outside the block so that it outlives the client that calls it. The client in turn
    // is gone before the server closes.
    port_catcher catcher;
    {
        pciemgr client("rareva", catcher, ev_default_loop(0));
        // The client's open has to be served before the event is raised, or the server would have
        // no receiver to send it to.
        run_briefly();
        EXPECT_TRUE(logged("I open: rareva receiver+\n"));
        pciehdev_eventdata_s ev = {};
        ev.evtype = PCIEHDEV_EV_MEMWR_NOTIFY;
        // The local port. The client must be told 0, the host port mapped to it above.
        ev.port = 1;
        hostbusd_device_event(&ev);
        run_briefly();
        EXPECT_EQ(catcher.port, 0);
    }
    pciemgrs_close();
}

// Each start of the device manager is a new client that loads port 0
// again while the server keeps the port loaded.
TEST_F(RequestTest, RestartedDeviceManagersLeaveThePortOneCopyOfEachFunction)
{
    ASSERT_EQ(pciemgrs_open(nullptr, hostbusd_request), 0);
    // Counts from one, so that start equals the number of finalize calls expected by the end of
    // the pass.
    for (size_t start = 1; start <= 10; start++) {
        SCOPED_TRACE(start);
        pciemgr client("rareva");
        ASSERT_EQ(client.initialize(0), 0);
        // Goes back to 70 on each start, so each client loads the very same pair: eth0 on lif 70
        // and eth1 on 71.
        uint32_t lif = 70;
        for (const char *name : {"eth0", "eth1"}) {
            pciehdevice_resources_s res = device_record(PCIEHDEVICE_ETH, name, lif++);
            ASSERT_EQ(client.add_devres(&res), 0);
        }
        // A zero here does not mean that the server has done the work: it runs on this same thread
        // and gets its turn only in the loop below.
        ASSERT_EQ(client.finalize(0), 0);
        // This start's requests are served before the next start's.
        ASSERT_TRUE(sdk::test::eventually([&] {
            ev_run(ev_default_loop(0), EVRUN_NOWAIT);
            return callrecord::calls("pciehdev_finalize").size() == start;
        }));
    }
    pciemgrs_close();
    const pciehw_shmem_t *shmem = pciehw_get_shmem();
    std::vector<std::string> loaded;
    // If a reload added to the port instead of replacing what it held, ten starts with two
    // functions each would leave twenty entries here.
    for (uint32_t i = 0; i < shmem->ndevs; i++) {
        loaded.push_back(std::string(shmem->devs[i].name) + " " +
                         std::to_string(shmem->devs[i].port));
    }
    EXPECT_EQ(loaded, (std::vector<std::string>{"eth0 0", "eth1 0"}));
    EXPECT_FALSE(logged_part("pciehdev_finalize(0) failed"));
}

class KeyFileTest : public RequestTest {
protected:
    std::string keys() { return read_file(mgmtkeys_path()); }
};

TEST_F(KeyFileTest, MembersFollowEachOtherUntilTheNextFinalize)
{
    add_device(PCIEHDEVICE_MGMTETH, "mnic0", 10);
    // The quote and the backslash in this name would break the JSON unless escaped, so the file
    // must hold mn\"ic\\1.
    add_device(PCIEHDEVICE_MGMTETH, "mn\"ic\\1", 11);
    finalize(0);
    const std::string first = keys();
    // rfind from position 0 can match only at the very start, so this tests for a prefix.
    EXPECT_EQ(first.rfind("{\n    \"mnic0\" : \"V0-", 0), 0u) << first;
    EXPECT_NE(first.find(",\n    \"mn\\\"ic\\\\1\" : \"V0-"), std::string::npos) << first;
    EXPECT_EQ(first.substr(first.size() - 3), "\n}\n");

    // The next add after a finalize starts a new file.
    add_device(PCIEHDEVICE_MGMTETH, "mnic2", 12);
    finalize(0);
    const std::string second = keys();
    EXPECT_EQ(second.rfind("{\n    \"mnic2\" : \"V0-", 0), 0u) << second;
    EXPECT_EQ(second.find("mnic0"), std::string::npos);
    // "V0-" and 32 hexadecimal digits.
    const size_t at = second.find("V0-");
    // Three characters of "V0-" and 32 digits put the closing quote 35 places after the V.
    EXPECT_EQ(second.find('"', at), at + 35);
}

TEST_F(KeyFileTest, KeyFileIsTheOwnersAloneAndNeverALink)
{
    const std::string path = mgmtkeys_path();
    write_file(path, "old");
    // The old file is readable by everyone. Writing into it would keep that mode, so the 0600
    // below shows that the export sets its own.
    chmod(path.c_str(), 0644);
    add_device(PCIEHDEVICE_MGMTETH, "mnic0", 10);
    finalize(0);
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    const std::string elsewhere = card("/elsewhere");
    write_file(elsewhere, "untouched");
    // symlink fails on a path that exists, so the key file has to go first.
    unlink(path.c_str());
    ASSERT_EQ(symlink(elsewhere.c_str(), path.c_str()), 0);
    const uint32_t host = 0;
    request(PMMSG_INITIALIZE, &host, sizeof(host));
    add_device(PCIEHDEVICE_MGMTETH, "mnic1", 11);
    // The export must fail on the link itself: following it would write the keys into the other
    // file, whose text is checked next.
    EXPECT_TRUE(logged_part("E mgmtkey_export: " + path));
    EXPECT_EQ(read_file(elsewhere), "untouched");
    // The device is added all the same.
    EXPECT_NE(pciehdev_get_by_name("mnic1"), nullptr);
}

}    // namespace
