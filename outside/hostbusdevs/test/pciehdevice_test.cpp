// The device models loaded into the hardware state region, seen as the
// host sees them: configuration accesses and BAR accesses through the
// match table.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cardsim/card.hpp"
#include "device_models.hpp"
#include "hostbus/pciehdevice.hpp"
#include "hostbus/pciehw.hpp"
#include "hostbus/sample_device_record.hpp"
#include "irq/intr.hpp"
#include "sdk/asic/pd/asicpd.hpp"
#include "sdk/card_root.hpp"
#include "sdk/test/support.hpp"

namespace {

using namespace device_models;

TEST_F(DeviceModels, KindsOneToTenAreBuiltWithTheirIds)
{
    // Kinds 0 and 11 lie just outside the range and must give a null device. Kinds 1 and 10 share
    // one device id.
    const struct {
        uint8_t type;
        uint16_t deviceid;    // 0: no device
    } kinds[] = {
        {0, 0},      {1, 0x1002}, {2, 0x1004}, {3, 0x1007}, {4, 0x1008}, {5, 0x1009},
        {6, 0x100a}, {7, 0x100b}, {8, 0x100c}, {9, 0x100d}, {10, 0x1002}, {11, 0},
    };
    for (const auto &k : kinds) {
        SCOPED_TRACE(int(k.type));
        const auto res = sample_device_record(k.type, "dev", k_regs, 0);
        pciehdev_t *dev = pciehdevice_new(&res);
        ASSERT_EQ(dev != nullptr, k.deviceid != 0);
        if (dev) {
            uint32_t ids = 0;
            // Read from the device's own configuration space, before anything is loaded. The
            // device id is in the upper half: kind 1 reads 0x10021ab0.
            ASSERT_EQ(pciehcfg_read(&dev->cfg, 0, 4, &ids), 0);
            EXPECT_EQ(ids, uint32_t(k.deviceid) << 16 | k_vendor);
            ASSERT_EQ(pciehdev_add(dev), 0);    // the tree frees it
            // Emptying the port's tree lets the next round add another device called "dev"; a port
            // refuses a name it already has.
            ASSERT_EQ(pciehdev_initialize(0), 0);
        }
    }
}

TEST_F(DeviceModels, PassThroughEthernetPfHasItsVfsAsAnEthernetPfDoes)
{
    const auto res = sample_device_record(PCIEHDEVICE_ETH_KYV, "eth1", k_regs, 2);
    pciehdev_t *pf = pciehdevice_new(&res);
    ASSERT_NE(pf, nullptr);
    ASSERT_EQ(pciehdev_add(pf), 0);
    // With two VFs the PF's first child must have a peer, and the child must point back to its PF.
    ASSERT_NE(pciehdev_get_child(pf), nullptr);
    EXPECT_NE(pciehdev_get_peer(pciehdev_get_child(pf)), nullptr);
    EXPECT_EQ(pciehdev_get_parent(pciehdev_get_child(pf)), pf);
    uint32_t vfid = 0;
    // In the SR-IOV capability the VF device id is the 16-bit field at 0x1a.
    ASSERT_EQ(pciehcfg_read(&pf->cfg, PCIEHCFG_SRIOV_CAP + 0x1a, 2, &vfid), 0);
    EXPECT_EQ(vfid, PCIEHDEVICE_ETH_VF_ID);
}

TEST_F(DeviceModels, WritesKeepReadOnlyBitsAndBarSizingReadsTheSizeMaskBack)
{
    auto res = sample_device_record(PCIEHDEVICE_ETH, "eth0", k_regs, 0);
    // BAR sizes are powers of two, so 3 pages of 4 KiB round up to 16 KiB, and below, a 40000-byte
    // ROM to 64 KiB.
    res.pfres.lifc = 3;          // doorbells: 3 pages, a 16 KiB BAR
    res.pfres.romsz = 40000;     // a 64 KiB ROM BAR
    res.pfres.rompa = 0x200000;
    pciehdev_t *dev = pciehdevice_new(&res);
    ASSERT_NE(dev, nullptr);
    // A host sizes a BAR by writing all ones: the address bits below the size stay 0. For 32 KiB
    // that is 0xffff8000, and the 64-bit type adds 4; the upper half at 0x14 reads all ones. The
    // ROM's low bit is its writable enable. The MSI-X table size is stored less one, so 4 vectors
    // read as 3 beneath the enable and mask bits 0xc000.
    const struct {
        uint16_t offset;
        uint8_t size;
        uint32_t write;
        uint32_t reads;
    } cases[] = {
        {0x00, 4, 0xffffffff, uint32_t(PCIEHDEVICE_ETH_PF_ID) << 16 | k_vendor},    // ids
        {0x04, 2, 0xffff, 0x0546},        // command: its writable bits only
        {0x06, 2, 0xffff, 0x0010},        // status
        {0x10, 4, 0xffffffff, 0xffff8004},    // BAR 0, 32 KiB, 64-bit
        {0x14, 4, 0xffffffff, 0xffffffff},
        {0x18, 4, 0xffffffff, 0xffffc004},    // BAR 2, 16 KiB
        {0x20, 4, 0xffffffff, 0},             // no CMB
        {0x30, 4, 0xffffffff, 0xffff0001},    // ROM, 64 KiB
        {0x3c, 1, 0x5a, 0x5a},                // interrupt line
        {0x34, 1, 0x00, 0x40},                // capability pointer
        {0x72, 2, 0xffff, 0xc003},            // MSI-X: 4 vectors, enable and mask
    };
    // Each write is read back at the same offset and size, so the expected value covers just that
    // field.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.offset);
        ASSERT_EQ(pciehcfg_write(&dev->cfg, c.offset, c.size, c.write), 0);
        uint32_t v = 0;
        ASSERT_EQ(pciehcfg_read(&dev->cfg, c.offset, c.size, &v), 0);
        EXPECT_EQ(v, c.reads);
    }
    uint32_t v = 0;
    EXPECT_LT(pciehcfg_read(&dev->cfg, 0x11, 2, &v), 0);      // unaligned
    EXPECT_LT(pciehcfg_write(&dev->cfg, 4094, 4, 0), 0);      // past the end
    // Accesses are 1, 2 or 4 bytes wide; 3 is refused even at an aligned offset.
    EXPECT_LT(pciehcfg_read(&dev->cfg, 0, 3, &v), 0);
    // Hands the device over to the tree, which owns it from here on, so the test does not delete
    // it.
    ASSERT_EQ(pciehdev_add(dev), 0);
}

TEST_F(DeviceModels, TheMatchTableAnswersConfigurationAndBarAccesses)
{
    finalize_port0();
    uint32_t unseen = 0;
    // The VFs are part of the loaded port, but they answer only once the PF's SR-IOV control
    // enables them.
    EXPECT_LT(pciehw_cfgrd(0, 0x200, 0, 4, &unseen), 0);    // no VFs yet
    enable_pf_and_vfs();

    // A bdf is bus << 8 | device << 3 | function, so 0x108 is bus 1, device 1, function 0. The VFs
    // sit one bus further, from 0x200, and since the host enabled two, 0x202 must not answer.
    const struct {
        const char *what;
        int port;
        uint16_t bdf;
        uint32_t ids;    // 0: unsupported request
    } cfg_cases[] = {
        {"PF", 0, 0x100, uint32_t(PCIEHDEVICE_ETH_PF_ID) << 16 | k_vendor},
        {"management", 0, 0x108, uint32_t(PCIEHDEVICE_MGMT_ID) << 16 | k_vendor},
        {"VF 0", 0, 0x200, uint32_t(PCIEHDEVICE_ETH_VF_ID) << 16 | k_vendor},
        {"VF 1", 0, 0x201, uint32_t(PCIEHDEVICE_ETH_VF_ID) << 16 | k_vendor},
        {"no VF 2", 0, 0x202, 0},
        {"no function", 0, 0x110, 0},
        {"another port", 1, 0x100, 0},
        {"port 8, whose low bits are port 0's", 8, 0x100, 0},
    };
    for (const auto &c : cfg_cases) {
        SCOPED_TRACE(c.what);
        uint32_t v = 0;
        const int rc = pciehw_cfgrd(c.port, c.bdf, 0, 4, &v);
        EXPECT_EQ(rc == 0, c.ids != 0);
        if (rc == 0) {
            EXPECT_EQ(v, c.ids);
        }
    }

    using sdk::asic::pd::asic_hostdb_addr;
    // Interrupt control blocks are 32 bytes each from 8192 and MSI-X entries 16 bytes each from
    // 0x6000, so with 4 interrupts the first addresses past them are +128 and +64. The doorbell
    // offset for update 3 and type 2 is 0xc0 | 0x10 = 0xd0. Each VF takes one BAR-sized slot of
    // host addresses, but its card page is only 4096 bytes after the one before: VF 0 at k_regs +
    // 4096, VF 1 at k_regs + 8192.
    const struct {
        const char *what;
        uint64_t addr;
        uint64_t cardpa;    // 0: unsupported request
    } bar_cases[] = {
        {"command page", k_bar0, k_regs},
        {"command register block", k_bar0 + 2048, k_regs + 2048},
        {"past the command page", k_bar0 + 4096, 0},
        {"interrupt 1's control", k_bar0 + 8192 + 32 + 4, intr_drvcfg_addr(1) + 4},
        {"past the PF's 4 interrupts", k_bar0 + 8192 + 128, 0},
        {"interrupt 3's MSI-X entry", k_bar0 + 0x6000 + 48, intr_msixcfg_addr(3)},
        {"past the PF's 4 MSI-X entries", k_bar0 + 0x6000 + 64, 0},
        {"doorbell of queue type 2, update 3", k_bar2 + (3 << 6 | 2 << 3),
         asic_hostdb_addr(65, 2, 3)},
        {"past the update codes", k_bar2 + 1024, 0},
        {"past BAR 0", k_bar0 + PCIEHDEVICE_REGS_BAR_SIZE, 0},
        {"below BAR 0", k_bar0 - 4, 0},
        {"VF 0's page", k_vfbar0 + 16, k_regs + 4096 + 16},
        {"VF 1's page", k_vfbar0 + PCIEHDEVICE_REGS_BAR_SIZE, k_regs + 8192},
    };
    for (const auto &c : bar_cases) {
        SCOPED_TRACE(c.what);
        uint64_t pa = 0;
        const int rc = pciehw_bar_xlate(0, c.addr, &pa);
        // Success and address are checked apart, so a refused access in a case that should land
        // fails here rather than on a stale address.
        EXPECT_EQ(rc == 0, c.cardpa != 0);
        if (rc == 0) {
            EXPECT_EQ(pa, c.cardpa);
        }
    }

    // An entry made invalid matches nothing any more.
    const int pmti = pmt_lookup(pmt_bar_key(0, k_bar0, false));
    ASSERT_GE(pmti, 0);
    pmt_t entry;
    ASSERT_EQ(pmt_get(pmti, &entry), 0);
    pmt_kv_t kv;
    pmt_entry_dec(&entry, &kv);
    // Only the valid bit in the key's value is cleared. The mask stays as it was, so the entry is
    // still filled in but no longer equals any access's key.
    kv.v &= ~1ull;
    pmt_entry_enc(&entry, &kv);
    ASSERT_EQ(pmt_set(pmti, &entry), 0);
    uint64_t pa = 0;
    EXPECT_LT(pciehw_bar_xlate(0, k_bar0 + 2048, &pa), 0);
}

TEST_F(DeviceModels, MemoryDecodingOffRemovesTheBarsEntries)
{
    finalize_port0();
    enable_pf_and_vfs();
    uint64_t pa = 0;
    ASSERT_EQ(pciehw_bar_xlate(0, k_bar0, &pa), 0);
    // Of the 0x6 written before, this keeps bus mastering (0x4) and drops memory decoding (0x2).
    ASSERT_EQ(pciehw_cfgwr(0, 0x100, PCIEHCFG_COMMAND, 2, 0x4), 0);
    EXPECT_LT(pciehw_bar_xlate(0, k_bar0, &pa), 0);
    // VF decoding is governed by the memory enable in the PF's SR-IOV control, not by the PF's
    // command register.
    EXPECT_EQ(pciehw_bar_xlate(0, k_vfbar0, &pa), 0);    // the VFs decode on their own
}

TEST_F(DeviceModels, AnotherProcessAttachesToTheLoadedRegion)
{
    finalize_port0();
    enable_pf_and_vfs();
    // The child's return value names the step that failed: 1 for attaching, 2 for the tables, 3
    // for the parameters.
    const int rc = sdk::test::in_child([] {
        pciehdev_close();    // forget what the fork copied
        // Opening without parameters attaches to the region that the parent has loaded; it does
        // not make a fresh one.
        if (pciehdev_open(nullptr) != 0) {
            return 1;
        }
        const pciehwdev_t *mgmt = pciehwdev_get_by_id(0, k_vendor, PCIEHDEVICE_MGMT_ID);
        uint64_t pa = 0;
        if (mgmt == nullptr || pciehwdev_get_hostbdf(mgmt) != 0x108 ||
            pciehw_bar_xlate(0, k_bar0 + 2048, &pa) != 0 || pa != k_regs + 2048) {
            return 2;
        }
        // The subdevice id was given only to the parent's open, so finding it here shows that the
        // parameters live in the shared region.
        return pciehw_get_params()->subdeviceid == 0x4001 ? 0 : 3;
    });
    EXPECT_EQ(rc, 0);
}

// Runs without the fixture, whose SetUp would create the region that has to be absent here.
TEST(DeviceTree, AttachingWithoutARegionFails)
{
    // The card root is changed in a child process so that the environment of the other tests stays
    // as it is.
    const int rc = sdk::test::in_child([] {
        sdk::test::temp_dir empty("hostbus-root");
        setenv(sdk::CARD_ROOT_ENV, empty.path().c_str(), 1);
        return pciehdev_open(nullptr) < 0 ? 0 : 1;
    });
    EXPECT_EQ(rc, 0);
}

TEST_F(DeviceModels, TheTreeRefusesBadAddsAndOnlyPortsItKnows)
{
    const auto eth = sample_device_record(PCIEHDEVICE_ETH, "eth0", k_regs, 0);
    ASSERT_EQ(pciehdev_add(pciehdevice_new(&eth)), 0);
    pciehdev_t *again = pciehdevice_new(&eth);
    // A refused add leaves the device with the caller, which is why the test deletes it itself,
    // here and for the port out of range below.
    EXPECT_LT(pciehdev_add(again), 0);    // the port has that name
    delete again;
    auto far = sample_device_record(PCIEHDEVICE_ETH, "eth9", k_regs, 0);
    // Ports run from 0 to 7, so 8 is the first one out of range.
    far.pfres.port = 8;
    pciehdev_t *nowhere = pciehdevice_new(&far);
    EXPECT_LT(pciehdev_add(nowhere), 0);
    delete nowhere;
    EXPECT_LT(pciehdev_add(nullptr), 0);
    EXPECT_LT(pciehdev_finalize(8), 0);
    EXPECT_EQ(pciehdev_finalize(0), 0);
    // The port's first function is placed on bus 1 as device 0, function 0.
    EXPECT_EQ(pciehdev_get_bdf(pciehdev_get_by_name("eth0")), 0x100);
}

TEST_F(DeviceModels, ABusChangeMovesThePortsFunctionsToTheNewBus)
{
    finalize_port0();
    enable_pf_and_vfs();
    // Functions keep their device and function numbers and their distance in buses: 0x108 becomes
    // 0x508, and VF 1 goes from 0x201 to 0x601. The old addresses stop answering.
    ASSERT_EQ(pciehw_event_buschg(0, 5), 0);
    uint32_t v = 0;
    EXPECT_LT(pciehw_cfgrd(0, 0x100, 0, 4, &v), 0);
    EXPECT_EQ(pciehw_cfgrd(0, 0x508, 0, 4, &v), 0);
    EXPECT_EQ(v, uint32_t(PCIEHDEVICE_MGMT_ID) << 16 | k_vendor);
    EXPECT_EQ(pciehw_cfgrd(0, 0x601, 0, 4, &v), 0);    // VF 1, a bus further
    EXPECT_EQ(v, uint32_t(PCIEHDEVICE_ETH_VF_ID) << 16 | k_vendor);
    EXPECT_EQ(pciehwdev_get_hostbdf(pciehwdev_get_by_name("eth0")), 0x500);
    ASSERT_EQ(pciehw_event_buschg(0, 1), 0);    // and back
    EXPECT_EQ(pciehw_cfgrd(0, 0x100, 0, 4, &v), 0);
    EXPECT_LT(pciehw_event_buschg(8, 1), 0);
}

// Events as "type port" strings. It is a global because the handlers are lambdas that capture
// nothing; each test that uses it clears it first.
std::vector<std::string> g_events;

TEST_F(DeviceModels, LinkEventsReachTheRegisteredHandler)
{
    g_events.clear();
    ASSERT_EQ(pciehdev_register_event_handler([](const pciehdev_eventdata_s *evd) {
        g_events.push_back(std::to_string(evd->evtype) + " " + std::to_string(evd->port));
    }), 0);
    EXPECT_EQ(pciehw_event_hostup(3, 4, 16, 0, 0), 0);
    EXPECT_EQ(pciehw_event_hostdn(3), 0);
    EXPECT_LT(pciehw_event_hostdn(9), 0);
    // One string for each accepted event, in order; the refused event on port 9 leaves none.
    EXPECT_EQ(g_events, (std::vector<std::string>{"2 3", "3 3"}));
    // A null handler unregisters. The next event is still accepted, but nothing is recorded and
    // the count stays at 2.
    ASSERT_EQ(pciehdev_register_event_handler(nullptr), 0);
    EXPECT_EQ(pciehw_event_hostdn(3), 0);
    EXPECT_EQ(g_events.size(), 2u);
}

TEST_F(DeviceModels, KernelRecordsAndTheManagementFunctionsDecodingRaiseEvents)
{
    finalize_port0();
    g_events.clear();
    ASSERT_EQ(pciehdev_register_event_handler([](const pciehdev_eventdata_s *evd) {
        g_events.push_back(std::to_string(evd->evtype) + " " + std::to_string(evd->port));
    }), 0);
    // The management-change type is the last one a record may carry, so the number after it is
    // refused, as is a good type on port 8.
    const struct {
        uint32_t type;
        uint8_t port;
        bool taken;
    } records[] = {{PCIEHDEV_EV_RESET, 3, true}, {PCIEHDEV_EV_MGMTCHG, 0, true},
                   {PCIEHDEV_EV_MGMTCHG + 1, 0, false}, {PCIEHDEV_EV_HOSTUP, 8, false}};
    for (const auto &r : records) {
        pciehdev_kevent_s record{};
        record.evd.evtype = r.type;
        record.evd.port = r.port;
        EXPECT_EQ(pciehdev_event(&record) == 0, r.taken) << r.type << " " << int(r.port);
    }
    // The host turns the management function's decoding on, then writes
    // the command again: one event.
    ASSERT_EQ(pciehw_cfgwr(0, 0x108, PCIEHCFG_COMMAND, 2, 0x6), 0);
    // Decoding is already on, so this write changes nothing and must not raise a second event.
    ASSERT_EQ(pciehw_cfgwr(0, 0x108, PCIEHCFG_COMMAND, 2, 0x6), 0);
    ASSERT_EQ(pciehw_cfgwr(0, 0x100, PCIEHCFG_COMMAND, 2, 0x6), 0);    // not for the PF
    // The first two come from the accepted records, the third from the management function's first
    // command write.
    EXPECT_EQ(g_events, (std::vector<std::string>{"5 3", "6 0", "6 0"}));
    pciehdev_register_event_handler(nullptr);
}

TEST(VpdFormat, NamesAndTheUnknown)
{
    // Names match by exact case; 0 stands for an unknown name and for null.
    EXPECT_EQ(pciemgr_vpd_format_from_str("talvenor"), 1u);
    EXPECT_EQ(pciemgr_vpd_format_from_str("ruzek"), 2u);
    EXPECT_EQ(pciemgr_vpd_format_from_str("vallo"), 3u);
    EXPECT_EQ(pciemgr_vpd_format_from_str("Vallo"), 0u);
    EXPECT_EQ(pciemgr_vpd_format_from_str(nullptr), 0u);
}

}    // namespace

namespace {

// What a show routine prints for the words.
std::string
shown (std::vector<std::string> words)
{
    // The pointers refer to the by-value copies in words, which stay in place until the call
    // returns, so the routine gets writable strings as main would.
    std::vector<char *> argv;
    for (std::string &w : words) {
        argv.push_back(w.data());
    }
    // The closing null is left out of the count passed below, as in main's argv.
    argv.push_back(nullptr);
    ::testing::internal::CaptureStdout();
    // A failure is reported with the second word, so callers pass at least two.
    EXPECT_EQ(pciehw_dbg(int(words.size()), argv.data()), 0) << words[1];
    return ::testing::internal::GetCapturedStdout();
}

TEST_F(DeviceModels, ShowRoutinesListWhatTheHostSees)
{
    finalize_port0();
    // VFs that are not enabled are left out of the plain listing and appear only with -a.
    EXPECT_EQ(shown({"pciehw", "dev"}).find("eth0vf0"), std::string::npos) << "not enabled";
    EXPECT_NE(shown({"pciehw", "dev", "-a"}).find("eth0vf0"), std::string::npos);
    enable_pf_and_vfs();
    const std::string dev = shown({"pciehw", "dev", "-d", "eth0vf1"});
    // 02:00.1 is bdf 0x201 split into bus, device and function.
    EXPECT_NE(dev.find("eth0vf1                             0 02:00.1 1ab0:1003"),
              std::string::npos) << dev;
    const std::string bars = shown({"pciehw", "bar", "-v", "-d", "eth0", "-b", "0"});
    EXPECT_NE(bars.find("eth0                             bar 0 size 0x00008000 decoding"),
              std::string::npos) << bars;
    // The region sizes follow from the 4 interrupts: 4 * 32 = 0x80 for the control blocks here and
    // 4 * 16 = 0x40 for the MSI-X table below.
    EXPECT_NE(bars.find("intr off 0x02000 size 0x00080 cardpa 0x006020000 intr 0"),
              std::string::npos) << bars;
    EXPECT_NE(bars.find("mem  off 0x06000 size 0x00040"), std::string::npos) << bars;
    // Choosing BAR 0 with -b must keep the doorbell BAR out of the listing.
    EXPECT_EQ(bars.find("bar 2"), std::string::npos) << bars;
    EXPECT_NE(shown({"pciehw", "hdrt"}).find("lif    65 doorbells"), std::string::npos);
    // The dump is in byte order, low byte first: vendor 0x1ab0 shows as b0 1a and device 0x1004 as
    // 04 10.
    EXPECT_NE(shown({"pciehw", "cfg", "-d", "mgmt0", "-x"}).find("000: b0 1a 04 10"),
              std::string::npos);
    // An unknown word must fail, so this calls the routine directly; shown() expects success.
    char word0[] = "pciehw", word1[] = "nonsense";
    char *argv[] = {word0, word1, nullptr};
    EXPECT_LT(pciehw_dbg(2, argv), 0);
}

TEST_F(DeviceModels, HostMemoryAccessesCountAndEnterThePortsTransactionRing)
{
    finalize_port0();
    enable_pf_and_vfs();
    uint64_t v = 0;
    ASSERT_EQ(pciehw_memwr(0, k_bar0 + 2048, 4, 0x55), 0);
    EXPECT_LT(pciehw_memrd(0, k_bar0 + 4096, 4, &v), 0);
    // A refused read still fills in the value, with all ones, as a host sees an unsupported
    // request.
    EXPECT_EQ(v, ~0ull);
    EXPECT_LT(pciehw_memwr(0, k_bar0 + 2050, 4, 1), 0) << "unaligned";
    ASSERT_EQ(pciehw_memrd(0, k_bar0 + 2048, 2, &v), 0);
    EXPECT_EQ(v, 0x55u);

    const pciehw_port_stats_t *st = pciehw_stats_get(0);
    // Four accesses were made: one write and one read succeeded, and the two refused ones count
    // only as unsupported requests.
    EXPECT_EQ(st->memwr, 1u);
    EXPECT_EQ(st->memrd, 1u);
    EXPECT_EQ(st->mem_ur, 2u);
    uint32_t pos = 0;
    memcpy(&pos, cardsim::card::instance()->phys(PCIEHW_AXIMST_POS_REG, 4), sizeof(pos));
    // The ring position is the 4-bit field above bit 0. Refused accesses enter the ring too, so
    // four accesses leave it at 4.
    EXPECT_EQ((pos >> 1) & 0xf, 4u) << "the next entry to be written";
    ::testing::internal::CaptureStdout();
    pciehw_aximst_show(0, 0, 3, 0);
    pciehw_aximst_show(0, 1, 1 | 8, 7);
    // Only entries 0 to 3 have been written, so entry 5 prints as empty.
    pciehw_aximst_show(0, 5, 3, 0);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "memwr addr 0x80000800 size 4 data 0x55 ok 01:00.0 cardpa 0x13f000800\n"
              "+7us memrd addr 0x80001000 size 4 data 0xffffffffffffffff ur\n"
              "empty\n");
}

TEST(Vpd, KeywordsFromTheParamsWithAChecksumThatSumsToZero)
{
    pciemgr_params_t params{};
    strcpy(params.id_pa, "Card 2x100G");
    strcpy(params.partnum_pa, "PN-1");
    strcpy(params.serialnum_pa, "SN-22");
    strcpy(params.fwvers, "1.2.3");
    params.vpd_rsrv = 4;
    // This test has no fixture, so it opens the region with its own parameters and closes it at
    // the end.
    ASSERT_EQ(pciehdev_open(&params), 0);
    uint8_t vpd[PCIEHW_VPD_SIZE];
    const int len = pciehw_vpd_read(vpd, sizeof(vpd));
    ASSERT_GT(len, 0);
    // The image starts with a tag byte and a two-byte length, low byte first, then the name. The
    // 12 characters fit in the low byte, so vpd[1] is enough.
    EXPECT_EQ(std::string(reinterpret_cast<char *>(vpd) + 3, vpd[1]), "Card 2x100G");
    const std::string image(reinterpret_cast<char *>(vpd), len);
    const size_t rv = image.find("RV");
    ASSERT_NE(rv, std::string::npos);
    EXPECT_EQ(vpd[rv + 2], 5) << "the checksum and 4 reserved bytes";
    uint8_t sum = 0;
    // The RV keyword is two letters, a length byte and then the checksum, so rv + 3 is the
    // checksum itself. All bytes from the start through it must add up to 0 modulo 256.
    for (size_t i = 0; i <= rv + 3; i++) {
        sum = uint8_t(sum + vpd[i]);
    }
    EXPECT_EQ(sum, 0);
    EXPECT_EQ(vpd[len - 1], 0x78) << "the end tag";

    char word0[] = "vpd";
    char *argv[] = {word0, nullptr};
    ::testing::internal::CaptureStdout();
    pciehw_vpd_show(1, argv);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "ID: Card 2x100G\nPN: PN-1\nSN: SN-22\nV0: 1.2.3\nV3: 0\n");

    // The parameters are changed in place, and the image follows when it is updated. The new
    // version is as long as the old one, so len still fits the image read back.
    strcpy(pciehw_get_params()->fwvers, "1.2.4");
    ASSERT_EQ(pciehw_vpd_update(), 0);
    ASSERT_GT(pciehw_vpd_read(vpd, sizeof(vpd)), 0);
    EXPECT_NE(std::string(reinterpret_cast<char *>(vpd), len).find("1.2.4"), std::string::npos);
    // With the checksum byte this would need a length of 256, one more than a byte can hold, so
    // the update must fail.
    pciehw_get_params()->vpd_rsrv = 255;    // more than RV's length byte holds
    EXPECT_LT(pciehw_vpd_update(), 0);
    pciehdev_close();
}

}    // namespace
