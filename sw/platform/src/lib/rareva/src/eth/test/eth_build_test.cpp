// Building Ethernet devices from a profile: a PF and its VFs on consecutive
// resources, the persistent record, the PCIe manager's record and the
// card-side device requests.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "devspawn/mdev.hpp"
#include "eth_fixture.hpp"
#include "eth/eth_pstate.hpp"
#include "eth/eth_store_room.hpp"
#include "hostbus/pciemgr.hpp"
#include "hostbus/pciemgr_msg.hpp"
#include "irq/intr.hpp"
#include "common/test/lif_devapi_double.hpp"
#include "rareva/eth_lif.hpp"
#include "rareva/pd_client.hpp"
#include "sdk/asic/pd/asicpd.hpp"
#include "sdk/lib/pal/board_state.hpp"
#include "sdk/lib/pal/pal.hpp"
#include "sdk/card_root.hpp"

namespace devemu_test {
namespace {

// Builds Ethernet devices from JSON profiles through the device manager and checks what each build
// leaves behind: resource ranges, the persistent record, the record sent to the PCIe manager,
// option ROM memory and card-side requests. The tests load a profile, look devices up by name and
// compare them with the PF's own bases. A test of the PCIe record needs a listening socket and a
// client set in the manager before it loads, because devices register while they are built. The
// at() helper reads that record by byte offset with memcpy, which checks the layout itself and
// needs no alignment.
template <typename T>
T
at (const pciehdevice_resources_s &res, size_t offset)
{
    T value;
    memcpy(&value, reinterpret_cast<const uint8_t *>(&res) + offset, sizeof(value));
    return value;
}

// A PCIe manager that only listens: enough for the client to send and keep
// the records it sent.
class listening_manager {
public:
    // Connecting to a listening Unix socket succeeds without an accept, up to the backlog of 4 set
    // here. The path is unlinked first because bind() fails on a name that exists. Failures are
    // recorded with EXPECT, since the ASSERT macros return from the function and cannot be used in
    // a constructor.
    listening_manager()
    {
        const std::string path = pciemgr_socket_path();
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        unlink(path.c_str());
        fd_ = socket(AF_UNIX, SOCK_STREAM, 0);
        struct sockaddr_un addr = {};
        addr.sun_family = AF_UNIX;
        // The copy stops one byte short of the field and the address starts zeroed, so the path
        // keeps its NUL even when it is cut.
        strncpy(addr.sun_path, path.c_str(), sizeof(addr.sun_path) - 1);
        EXPECT_EQ(bind(fd_, reinterpret_cast<struct sockaddr *>(&addr), sizeof(addr)), 0);
        EXPECT_EQ(listen(fd_, 4), 0);
    }
    // Closing does not remove the socket's name from the file system; the next instance unlinks
    // it.
    ~listening_manager() { close(fd_); }

private:
    int fd_ = -1;
};

class EthBuildTest : public EthTest {};

TEST_F(EthBuildTest, PfWithFourVfsFollowEachOther)
{
    // The arguments give two LIFs and four VFs, so the manager ends up with 1 + 4 = 5 devices.
    load_host(host_pf("eth0", 2, 4));
    ASSERT_EQ(dm_->devices.size(), 5u);
    Eth *pf = eth("eth0");
    ASSERT_NE(pf, nullptr);
    const eth_dev_res_t &p = pf->dev_resources;
    EXPECT_EQ(pf->function_kind, 0u);
    EXPECT_EQ(pf->GetType(), ETH);
    EXPECT_EQ(pf->lif_map.size(), 2u);
    EXPECT_TRUE(pf->GetFwState() == false);    // no device API yet
    EXPECT_EQ(pf->spec->host_dev, 1);
    // The VFs come after the PF's two LIFs, eight interrupts and one 4096-byte register page. VF
    // 3, for example, gets lif_base + 5, intr_base + 14 and the page at regs_mem_addr + 16384,
    // with its command registers in the upper half of that page.
    for (uint32_t i = 0; i < 4; i++) {
        Eth *vf = pf->GetVFDev(int(i));
        ASSERT_NE(vf, nullptr) << i;
        EXPECT_EQ(vf->spec->name, "eth0_vf_" + std::to_string(i));
        EXPECT_EQ(vf->spec->vf, 1);
        EXPECT_EQ(vf->spec->enable_rdma, 0);
        EXPECT_EQ(vf->function_kind, 1u);
        EXPECT_EQ(vf->dev_resources.lif_base, p.lif_base + 2 + i);
        EXPECT_EQ(vf->dev_resources.intr_base, p.intr_base + 8 + 2 * i);
        EXPECT_EQ(vf->dev_resources.regs_mem_addr, p.regs_mem_addr + 4096 * (i + 1));
        EXPECT_EQ(vf->devcmd_mem_addr, vf->dev_resources.regs_mem_addr + 2048);
        EXPECT_TRUE(vf->IsHostLif(vf->dev_resources.lif_base));
    }
    EXPECT_EQ(pf->GetVFDev(4), nullptr);
    // A device whose profile names no peer answers all ones, not 0, as its peer LIF.
    EXPECT_EQ(pf->GetPeerLifId(), 0xFFFFFFFFu);
    EXPECT_NE(pf->GetLifByIndex(1), nullptr);
    EXPECT_EQ(pf->GetLifByIndex(2), nullptr);
    EXPECT_EQ(pf->GetLif(uint16_t(p.lif_base + 1)), pf->GetLifByIndex(1));

    // The device API reaches every device and every LIF.
    lif_devapi_double api;
    dm_->SetHalClient(&api);
    // The profile holds Ethernet devices only, which is what makes the cast to Eth valid.
    for (auto &[name, dev] : dm_->devices) {
        for (auto &[id, lif] : static_cast<Eth *>(dev)->lif_map) {
            EXPECT_EQ(lif->dev_api, &api) << name;
        }
    }
    EXPECT_EQ(log_.count("Invalid device type 2 in SetHalClient"), 0u);
}

TEST_F(EthBuildTest, BufferEventQueueStatesAndPeer)
{
    std::string pf = host_pf("eth0", 1, 0, R"("network": {"peer_name": "eth1"}, )");
    // The 15 replaced characters are exactly the text searched for. If the fixture's profile text
    // changes, find() returns npos and replace() throws, so the test cannot go on with an unedited
    // profile.
    pf.replace(pf.find(R"("intr_count": 8)"), 15, R"("intr_count": 8, "cmb_size": 1, "eq_count": 4)");
    // The peer is built after the device that names it, so the lookup is checked only once both
    // exist.
    load_host(pf + "," + host_pf("eth1", 1, 0));
    Eth *dev = eth("eth0");
    ASSERT_NE(dev, nullptr);
    const eth_dev_res_t &res = dev->dev_resources;
    // A cmb_size of 1 gives 8 << 20 = 8388608 bytes.
    EXPECT_EQ(res.cmb_mem_size, 8u << 20);
    EXPECT_NE(res.cmb_mem_addr, 0u);
    EXPECT_NE(res.rx_eq_base, 0u);
    EXPECT_EQ(res.rx_eq_base % 64, 0u);
    // Four receive queue states of 16 bytes take 64 bytes, so the transmit states must begin at
    // least that far on.
    EXPECT_GE(res.tx_eq_base, res.rx_eq_base + 4 * 16);
    EXPECT_EQ(dev->GetPeerLifId(), eth("eth1")->dev_resources.lif_base);
    EXPECT_EQ(eth("eth1")->dev_resources.cmb_mem_size, 0u);
}

TEST_F(EthBuildTest, DeviceWithoutItsLifsEndsTheProcess)
{
    callrecord::fail_next("lif_mgr::alloc_id", sdk::SDK_RET_NO_RESOURCE);
    // The load runs in a child process that is expected to die, so the parent's device manager has
    // built nothing when it is checked next.
    EXPECT_DEATH(load_host(host_pf("eth0", 1, 0)), "");
    EXPECT_TRUE(dm_->devices.empty());
}

// The backup store is weighed before the first device of a profile is
// made: a profile one byte short of room is refused whole, naming what it
// needs and what the store holds; with no byte to spare it is built, and
// built again over its own records.
TEST_F(EthBuildTest, AProfileIsBuiltOnlyWhereTheBackupStoreHoldsIt)
{
    // This specification must agree with the profile written below. One PF with 3 LIFs and 4 VFs
    // with one each make 5 devices and 3 + 4 * 1 = 7 LIFs.
    eth_devspec spec;
    spec.name = "eth0";
    spec.lif_count = 3;
    spec.pcie_total_vfs = 4;
    spec.vf_lif_count = 1;
    const eth_store_need_s need = eth_store_need({&spec});
    EXPECT_EQ(need.devices, 5u);
    EXPECT_EQ(need.lifs, 7u);
    write("host.json", R"({"eth_dev": [)" + host_pf("eth0", 3, 4) + "]}");
    const std::string profile = dir_.path() + "/host.json";

    // A filler leaves the profile's need less one byte, at most.
    const size_t room = store_->free_size();
    // A filler of room - need + 1 bytes leaves no more than need - 1, and what the store adds for
    // the segment itself only lowers that.
    ASSERT_NE(store_->create_segment("filler", room - need.bytes + 1, 0), nullptr);
    try {
        dm_->LoadHostDevProfile(profile, "");
        ADD_FAILURE() << "a profile beyond the store's room was taken";
    } catch (const std::runtime_error &e) {
        const std::string text = e.what();
        EXPECT_NE(text.find("host profile " + profile + ": its 5 Ethernet devices with 7 LIFs need " +
                            std::to_string(need.bytes) + " bytes of the device manager's backup store, which holds " +
                            std::to_string(store_->size()) + " bytes"),
                  std::string::npos)
            << text;
    }
    EXPECT_TRUE(dm_->devices.empty());

    // A filler that leaves the need exactly, at least.
    const size_t filler = (room - need.bytes - sdk::lib::shmstore::segment_footprint(6, 0)) & ~size_t(15);
    // The size leaves out the footprint of an empty segment with a six-character name and is
    // rounded down to 16 bytes, so 1000 would become 992. The name is used again, and the room of
    // the first filler must come back, or the check on the free size below stops the test.
    ASSERT_NE(store_->create_segment("filler", filler, 0), nullptr);
    ASSERT_GE(store_->free_size(), need.bytes);
    ASSERT_EQ(dm_->LoadHostDevProfile(profile, ""), sdk::SDK_RET_OK);
    EXPECT_NE(eth("eth0"), nullptr);
    EXPECT_NE(eth("eth0_vf_3"), nullptr);

    // Started again, the devices find the store full of their own records,
    // which they replace.
    ASSERT_LT(store_->free_size(), need.bytes);
    // The old manager is destroyed before the new one is constructed; assigning the new one
    // directly would have both alive for a while. The new manager needs its own PlatformInit()
    // before it loads.
    dm_.reset();
    dm_ = std::make_unique<DeviceManager>(&cfg_);
    dm_->PlatformInit(&cfg_);
    ASSERT_EQ(dm_->LoadHostDevProfile(profile, ""), sdk::SDK_RET_OK);
    EXPECT_NE(eth("eth0_vf_3"), nullptr);
}

TEST_F(EthBuildTest, DeviceWithoutInterruptsAsksForNone)
{
    std::string pf = host_pf("eth0", 1, 0);
    // With a count of 0 no range is asked for and the base stays 0. The second device, with its
    // eight interrupts, shows that building goes on afterwards.
    pf.replace(pf.find(R"("intr_count": 8)"), 15, R"("intr_count": 0)");
    load_host(pf + "," + host_pf("eth1", 1, 0));
    ASSERT_NE(eth("eth0"), nullptr);
    EXPECT_EQ(eth("eth0")->dev_resources.intr_base, 0u);
    EXPECT_EQ(log_.count("Failed to allocate interrupts"), 0u);
    ASSERT_NE(eth("eth1"), nullptr);
}

TEST_F(EthBuildTest, PersistentRecordAndInformationBlock)
{
    load_host(host_pf("eth_with_a_long_name", 1, 0));
    Eth *pf = eth("eth_with_a_long_name");
    ASSERT_NE(pf, nullptr);
    auto *rec = static_cast<ethdev_pstate_v1_s *>(store_->open_segment("eth_with_a_long_name"));
    ASSERT_NE(rec, nullptr);
    // The size is written as a number so that a change in the stored layout fails here. The
    // segment is found by the full name of 20 characters, while the name inside the record is cut.
    EXPECT_EQ(store_->segment_size("eth_with_a_long_name"), 6850u);
    EXPECT_EQ(rec->version, 1u);
    EXPECT_STREQ(rec->name, "eth_with_a_long");    // 15 characters and the NUL

    const vorta_dev_info_regs &info = *pf->regs;
    EXPECT_EQ(info.signature, VORTA_DEV_INFO_SIGNATURE);
    EXPECT_EQ(info.version, 1);
    EXPECT_STREQ(info.serial_num, "sim");
    EXPECT_STREQ(info.fw_version, "0.1.0-sim");
    // The type is the low four bits of the chip identifier and the revision the eight bits above
    // them: 0x123 would give type 3 and revision 0x12.
    const uint32_t chip = sdk::lib::pal_reg_rd32(sdk::lib::CHIP_ID_REG);
    EXPECT_EQ(info.asic_type, chip & 0xF);
    EXPECT_EQ(info.asic_rev, (chip >> 4) & 0xFF);
}

// On hardware the version comes from the card's version file; without it
// serving still starts, with an empty version.
TEST_F(EthBuildTest, FirmwareVersionOnHardware)
{
    load_host(host_pf("eth0", 1, 0));
    Eth *pf = eth("eth0");
    ASSERT_NE(pf, nullptr);
    // The platform is switched after the build, so the first build still counts as a simulation
    // and only the repeated DevcmdRegInit() calls look for the version file.
    dm_->pd_client->platform_ = sdk::platform::PLATFORM_TYPE_HW;
    pf->DevcmdRegInit();
    EXPECT_STREQ(pf->regs->fw_version, "");
    EXPECT_EQ(log_.count("): fw_version left empty"), 1u);

    const std::string file = sdk::card_path("/nic/conf/VERSION.json");
    write_file(file, R"({"sw": {"version": "1.2.3-a-version-longer-than-31-characters"}})");
    pf->DevcmdRegInit();
    // The first 31 characters of the version are kept, and the NUL follows them.
    EXPECT_STREQ(pf->regs->fw_version, "1.2.3-a-version-longer-than-31-");
    std::filesystem::remove(file);
}

TEST_F(EthBuildTest, PcieManagerGetsThePfAndVfBlocks)
{
    // The socket must be listening before the client is constructed, and the reverse order of
    // destruction removes the client before the socket closes.
    listening_manager manager;
    pciemgr client("rareva");
    dm_->pcie_mgr = &client;
    load_host(host_pf("eth0", 1, 4, R"("mac_addr": "00:ae:cd:01:02:03", )"));
    Eth *pf = eth("eth0");
    ASSERT_NE(pf, nullptr);
    const auto sent = dm_->pcie_mgr->devres();
    ASSERT_EQ(sent.size(), 1u);
    const pciehdevice_resources_s &r = sent[0];
    const eth_dev_res_t &p = pf->dev_resources;

    EXPECT_EQ(at<uint8_t>(r, 0), 1);
    EXPECT_STREQ(r.pfres.name, "eth0");
    EXPECT_EQ(at<uint16_t>(r, 58), 4);
    // The PF's block gives a LIF base and count, then an interrupt base and count, each in four
    // bytes from offset 60 to 75.
    EXPECT_EQ(at<uint32_t>(r, 60), p.lif_base);
    EXPECT_EQ(at<uint32_t>(r, 64), 1u);
    EXPECT_EQ(at<uint32_t>(r, 68), p.intr_base);
    EXPECT_EQ(at<uint32_t>(r, 72), 8u);
    EXPECT_EQ(at<uint8_t>(r, 76), 1);
    EXPECT_EQ(at<uint8_t>(r, 100), 1);
    EXPECT_EQ(at<uint64_t>(r, 136), p.regs_mem_addr);
    EXPECT_EQ(at<uint32_t>(r, 144), 4096u);
    EXPECT_EQ(at<uint32_t>(r, 152), 1024u);
    EXPECT_EQ(at<uint64_t>(r, 160), pf->spec->mac_addr);
    const uint8_t qtypes[8] = {24, 27, 27, 27, 27, 23, 24, 0};    // no EQs
    EXPECT_EQ(memcmp(reinterpret_cast<const uint8_t *>(&r) + 168, qtypes, 8), 0);
    EXPECT_EQ(at<uint8_t>(r, 264), 2);
    // The VF block describes the first VF: its LIF follows the PF's single one, its interrupts
    // follow the PF's eight, and its register page is the one after the PF's.
    EXPECT_EQ(at<uint32_t>(r, 268), p.lif_base + 1);
    EXPECT_EQ(at<uint32_t>(r, 272), 1u);
    EXPECT_EQ(at<uint32_t>(r, 276), p.intr_base + 8);
    EXPECT_EQ(at<uint32_t>(r, 280), 2u);
    EXPECT_EQ(at<uint8_t>(r, 284), 1);
    EXPECT_EQ(at<uint64_t>(r, 344), p.regs_mem_addr + 4096);
    EXPECT_EQ(at<uint32_t>(r, 352), 4096u);
    EXPECT_EQ(at<uint32_t>(r, 356), 4096u);
    EXPECT_EQ(memcmp(reinterpret_cast<const uint8_t *>(&r) + 376, qtypes, 8), 0);
    // Nothing else is set.
    std::vector<uint8_t> rest(reinterpret_cast<const uint8_t *>(&r),
                              reinterpret_cast<const uint8_t *>(&r) + sizeof(r));
    // Offset and length of each range checked above. They are blanked in a copy, so any other byte
    // that is not zero fails the test; a new field needs a check and a range here. For example,
    // {58, 18} covers the two-byte VF count and the four words up to 75.
    const std::pair<size_t, size_t> fields[] = {
        {0, 1},    {8, 32},   {58, 18},  {76, 1},   {100, 1},  {136, 12}, {152, 4},
        {160, 16}, {264, 1},  {268, 17}, {344, 16}, {376, 8},
    };
    for (auto [off, len] : fields) {
        std::fill(rest.begin() + off, rest.begin() + off + len, 0);
    }
    EXPECT_TRUE(std::all_of(rest.begin(), rest.end(), [](uint8_t b) { return b == 0; }));
}

TEST_F(EthBuildTest, PassThroughVfsAreLeftToTheirOwnDevices)
{
    listening_manager manager;
    pciemgr client("rareva");
    dm_->pcie_mgr = &client;
    std::string pf = host_pf("eth1", 1, 2);
    // The type is inserted in front of the pf_spec key by replacing those nine characters with a
    // longer text that ends in them.
    pf.replace(pf.find(R"("pf_spec")"), 9, R"("vf_type": "kyv", "pf_spec")");
    load_host(pf);
    EXPECT_EQ(dm_->devices.size(), 3u);
    EXPECT_NE(dm_->GetDevice("eth1_kyv_1"), nullptr);
    EXPECT_EQ(dm_->GetDevice("eth1_vf_0"), nullptr);
    const auto sent = dm_->pcie_mgr->devres();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(at<uint8_t>(sent[0], 0), 10);
    // For ordinary VFs these offsets hold 1, the register address and 4096. Here they stay zero,
    // since this record must not describe the VFs.
    EXPECT_EQ(at<uint8_t>(sent[0], 284), 0);
    EXPECT_EQ(at<uint64_t>(sent[0], 344), 0u);
    EXPECT_EQ(at<uint32_t>(sent[0], 356), 0u);
}

TEST_F(EthBuildTest, FailedRegistrationIsReported)
{
    listening_manager manager;
    pciemgr client("rareva");
    dm_->pcie_mgr = &client;
    // The failure is injected before the load, as registration is part of the build. It must show
    // once from the step itself and once from its caller.
    callrecord::fail_next("pciemgr::add_devres", -1);
    load_host(host_pf("eth0", 1, 0));
    EXPECT_EQ(log_.count("eth0: Failed to add PCI device to topology"), 1u);
    EXPECT_EQ(log_.count("eth0: CreateHostDevice() failed"), 1u);
}

TEST_F(EthBuildTest, OptionRomFillsAPowerOfTwoBar)
{
    const std::string rom = sdk::card_path("/nic/oprom/vorta.efirom");
    load_host(host_pf("eth0", 1, 0));
    Eth *pf = eth("eth0");
    ASSERT_NE(pf, nullptr);

    // A size that is not a power of two is rounded up: 40000 is above 32768, so it takes 65536
    // bytes, while 4096 stays as it is. Only the legacy type makes LoadOprom() answer false.
    struct {
        OpromType_s type;
        std::string contents;    // empty: no file
        bool ok;
        uint32_t size;
    } const cases[] = {
        {OPROM_UEFI, std::string(40000, '\xAB'), true, 65536},
        {OPROM_UEFI, std::string(4096, '\xAB'), true, 4096},
        {OPROM_UEFI, "", true, 0},
        {OPROM_LEGACY, "", false, 0},
        {OPROM_UNKNOWN, "", true, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + " " + std::to_string(c.contents.size()));
        // One device serves all the cases, so the image of the case before is removed first.
        std::filesystem::remove(rom);
        if (c.type == OPROM_UEFI) {
            write_file(rom, c.contents);
        }
        pf->spec->oprom = c.type;
        EXPECT_EQ(pf->LoadOprom(), c.ok);
        const eth_dev_res_t &res = pf->dev_resources;
        EXPECT_EQ(res.rom_mem_size, c.size);
        // Without an image the address must be 0 too, which also shows that the memory of an
        // earlier case is no longer recorded.
        if (c.size == 0) {
            EXPECT_EQ(res.rom_mem_addr, 0u);
            continue;
        }
        // A BAR is decoded by its upper address bits, so the memory must be aligned to its own
        // size.
        EXPECT_EQ(res.rom_mem_addr % c.size, 0u);
        std::vector<uint8_t> card(c.size);
        sdk::lib::pal_mem_rd(res.rom_mem_addr, card.data(), c.size, 0);
        // The image comes first and the rest of the BAR is zero, which for 40000 bytes means 25536
        // bytes of padding.
        EXPECT_EQ(std::string(card.begin(), card.begin() + c.contents.size()), c.contents);
        EXPECT_TRUE(std::all_of(card.begin() + c.contents.size(), card.end(),
                                [](uint8_t b) { return b == 0; }));
    }
}

TEST_F(EthBuildTest, CardSideDevicesAndTheirRequests)
{
    write("platform.json", R"({"network": {"uplink": [{"port": 1}, {"port": 5, "oob": "true"}]},
        "mnic_dev": [
          {"name": "oob_mnic0", "dev_uuid": 1, "type": "oob_mgmt", "network": {"uplink": 5},
           "platform": {"lif_count": 1, "lif_spec": {"rxq_count": 1, "txq_count": 1,
                        "adminq_count": 1}, "intr_count": 4}},
          {"name": "cpu_mnic0", "dev_uuid": 2, "type": "cpu",
           "platform": {"lif_count": 1, "lif_spec": {"rxq_count": 1, "txq_count": 1,
                        "adminq_count": 1}, "intr_count": 2}}]})");
    ASSERT_EQ(dm_->LoadPlatformDevProfile(dir_.path() + "/platform.json"), sdk::SDK_RET_OK);
    ASSERT_EQ(dm_->devices.size(), 2u);
    Eth *oob = eth("oob_mnic0"), *cpu = eth("cpu_mnic0");
    ASSERT_TRUE(oob && cpu);
    EXPECT_EQ(oob->function_kind, 2u);
    EXPECT_EQ(oob->port, rareva::Port::GetPortByNo(5));
    EXPECT_NE(oob->spec->mac_addr, 0u);
    EXPECT_EQ(oob->spec->host_dev, 0);

    // The two requests differ in the driver flag, set for the CPU device only; the addresses
    // follow from each device's own LIF and interrupt bases.
    struct {
        Eth *dev;
        uint32_t user_driver;
    } const cases[] = {{oob, 0}, {cpu, 1}};
    for (const auto &c : cases) {
        mdev_create_req req{};
        c.dev->InitDeviceCreateReq(&req);
        const eth_dev_res_t &res = c.dev->dev_resources;
        EXPECT_EQ(req.regs_pa, res.regs_mem_addr);
        EXPECT_EQ(req.drvcfg_pa, intr_drvcfg_addr(res.intr_base));
        EXPECT_EQ(req.msixcfg_pa, intr_msixcfg_addr(res.intr_base));
        EXPECT_EQ(req.doorbell_pa, sdk::asic::pd::asic_hostdb_addr(res.lif_base, 0, 11));
        EXPECT_EQ(req.user_driver, c.user_driver);
        EXPECT_STREQ(req.name, c.dev->spec->name.c_str());
    }

    oob->LocalDeviceInit();
    // Four is the interrupt count that the profile gives this device; each of them must be marked
    // local by LocalDeviceInit().
    for (uint32_t i = 0; i < 4; i++) {
        intr_state_t st{};
        ASSERT_EQ(intr_state_get(oob->dev_resources.intr_base + i, &st), 0);
        EXPECT_TRUE(st.flags & INTR_STATE_LOCAL) << i;
    }
    cpu->LocalDeviceInitSkip();
    EXPECT_EQ(log_.count("cpu_mnic0: Skipping MNIC device creation"), 1u);
}

}    // namespace
}    // namespace devemu_test
