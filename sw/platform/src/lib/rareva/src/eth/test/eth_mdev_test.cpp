// The card-side management devices made on their worker thread, the
// management LIFs' check and the PCIe manager connection.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "callrecord/callrecord.hpp"
#include "devspawn/mdev.hpp"
#include "eth/test/eth_fixture.hpp"
#include "hostbus/pciemgr.hpp"
#include "rareva/eth_lif.hpp"

namespace devemu_test {
namespace {

// Two card-side devices whose names sort against their creation order,
// and a cpu device with its LIF.
constexpr const char *MGMT_PROFILE = R"({
    "network": {"uplink": [{"port": 1}, {"port": 5, "oob": "true"}]},
    "mnic_dev": [
      {"name": "a_inband", "dev_uuid": 1, "type": "inband_mgmt", "network": {"uplink": 1},
       "platform": {"lif_count": 1, "lif_spec": {"rxq_count": 1, "txq_count": 1,
                    "adminq_count": 1}, "intr_count": 2}},
      {"name": "m_cpu", "dev_uuid": 2, "type": "cpu",
       "platform": {"lif_count": 1, "lif_spec": {"rxq_count": 1, "txq_count": 1,
                    "adminq_count": 1}, "intr_count": 2}},
      {"name": "z_oob", "dev_uuid": 3, "type": "oob_mgmt", "network": {"uplink": 5},
       "platform": {"lif_count": 1, "lif_spec": {"rxq_count": 1, "txq_count": 1,
                    "adminq_count": 1}, "intr_count": 2}}]})";

// Loads the management profile for each test. The list of created devices and the call log are
// shared by the whole process, so SetUp clears them to keep one test's devices out of the next.
class MdevTest : public EthTest {
protected:
    void SetUp() override
    {
        EthTest::SetUp();
        devspawn::clear();
        callrecord::log_start();
        write("platform.json", MGMT_PROFILE);
        // The profile is written to the test's own directory, so the base SetUp must have run
        // before this.
        ASSERT_EQ(dm_->LoadPlatformDevProfile(dir_.path() + "/platform.json"), sdk::SDK_RET_OK);
    }
    void TearDown() override
    {
        devspawn::clear();
        EthTest::TearDown();
    }

    // Waits for the creation thread's end.
    void wait_created(void)
    {
        // The worker thread sets the flag when it has finished. The wait polls it every
        // millisecond and gives up after 30000 rounds, about 30 seconds or somewhat more, so a
        // hung worker fails the test instead of blocking it.
        for (int i = 0; i < 30000 && !dm_->mdevs_present.load(); i++) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // A failed ASSERT leaves only this helper; the calling test goes on with its next line.
        ASSERT_TRUE(dm_->mdevs_present.load());
    }

    // Returns the whole file as text, or an empty string if it can't be opened, so a missing file
    // shows as a failed comparison.
    std::string device_info(void)
    {
        std::ifstream in(dir_.path() + "/gen/device_info.txt");
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
};

// The out-of-band device goes first although its name sorts last, and the other two follow by
// name. The failure of one device is logged and doesn't stop the rest, but it keeps that device
// out of the report.
TEST_F(MdevTest, CreationPutsTheOobDeviceFirstAndReportsEachCreated)
{
    // The report is written into this directory, which the test has to provide before the worker
    // starts.
    std::filesystem::create_directories(dir_.path() + "/gen");
    callrecord::fail_next("create_mnic", -EEXIST);    // the first one, z_oob
    ASSERT_EQ(dm_->PlatformDeviceCreate(false), sdk::SDK_RET_OK);
    wait_created();
    const auto calls = callrecord::calls("create_mnic");
    ASSERT_EQ(calls.size(), 3u);
    // Searching backwards from position 0 can match only at the start of the string, so this tests
    // for a prefix. The rest of the arguments is left open.
    EXPECT_EQ(calls[0].args.rfind("name=z_oob ", 0), 0u) << calls[0].args;
    EXPECT_EQ(calls[1].args.rfind("name=a_inband ", 0), 0u) << calls[1].args;
    EXPECT_EQ(calls[2].args.rfind("name=m_cpu ", 0), 0u) << calls[2].args;
    EXPECT_EQ(devspawn::names(), (std::vector<std::string>{"a_inband", "m_cpu"}));
    mdev_create_req req{};
    ASSERT_TRUE(devspawn::find("a_inband", &req));
    EXPECT_EQ(req.kind, uint32_t(MDEV_KIND_MNIC));
    EXPECT_EQ(log_.count("z_oob: Failed to create mdev: -17"), 1u);
    EXPECT_EQ(device_info(), "Name BarAddr LifNum\na_inband 0x0 0\nm_cpu 0x0 0\n");

    ASSERT_EQ(dm_->PlatformDeviceDestroy(), sdk::SDK_RET_OK);
    // The workers are ended before the results are read, so that the removal can't still be
    // running while the list and the flag are checked.
    dm_->EndPlatformDeviceWorkers();
    EXPECT_TRUE(devspawn::names().empty());
    EXPECT_FALSE(dm_->mdevs_present.load());
}

// With the hardware setup skipped there is nothing slow to do, so the call finishes on the
// caller's thread. That is why the checks can follow at once without wait_created.
TEST_F(MdevTest, SkippedHardwareInitStartsNoThread)
{
    ASSERT_EQ(dm_->PlatformDeviceCreate(true), sdk::SDK_RET_OK);
    EXPECT_EQ(dm_->mdev_create_thread, nullptr);
    EXPECT_TRUE(callrecord::calls("create_mnic").empty());
    EXPECT_EQ(log_.count("a_inband: Skipping MNIC device creation"), 1u);
    EXPECT_EQ(log_.count("z_oob: Skipping MNIC device creation"), 1u);
    EXPECT_EQ(log_.count("Finished creating mdev devices (skip_hwinit)"), 1u);
}

// Readiness follows the LIF of the cpu device: the test raises that one alone, leaves the in-band
// and out-of-band LIFs as they are, and the answer changes from in progress to OK.
TEST_F(MdevTest, MnicsAreUpWhenTheCpuLifIs)
{
    EthLif *lif = eth("m_cpu")->GetLifByIndex(0);
    ASSERT_NE(lif, nullptr);
    EXPECT_EQ(dm_->CheckMnicsUp(), sdk::SDK_RET_IN_PROGRESS);
    lif->lif_pstate->state = LIF_STATE_UP;
    EXPECT_EQ(dm_->CheckMnicsUp(), sdk::SDK_RET_OK);
}

TEST_F(MdevTest, PcieManagerIsConnectedOnceAndOnlyOnHardware)
{
    // Away from real hardware the call does nothing, and the pointer stays null. The platform type
    // is changed only after this has been checked.
    dm_->PciemgrConnectOnce();
    EXPECT_EQ(dm_->pcie_mgr, nullptr);

    dm_->platform_type = sdk::platform::PLATFORM_TYPE_HW;
    dm_->PciemgrConnectOnce();
    ASSERT_NE(dm_->pcie_mgr, nullptr);
    pciemgr *first = dm_->pcie_mgr;
    dm_->PciemgrConnectOnce();
    // The same pointer and a single initialize call together show that the second request neither
    // replaced the client nor set it up again.
    EXPECT_EQ(dm_->pcie_mgr, first);
    EXPECT_STREQ(dm_->pcie_mgr->name(), "rareva");
    EXPECT_EQ(callrecord::calls("pciemgr::initialize").size(), 1u);
    EXPECT_TRUE(dm_->pci_cfg_initialized);
}

// On a card the host's functions reach the PCIe manager: the client is
// connected (and the configuration opened) before the first function is
// added, and the configuration is closed after the last. The simulator
// has no manager to reach.
TEST_F(EthTest, HostProfileAddsItsFunctionsBetweenInitializeAndFinalize)
{
    // Picks the PCIe manager's entries out of the call log by their prefix and keeps their order,
    // which is what the test compares.
    const auto pcie_calls = [] {
        std::vector<std::string> names;
        for (const auto &call : callrecord::calls()) {
            if (call.name.rfind("pciemgr::", 0) == 0) {
                names.push_back(call.name);
            }
        }
        return names;
    };
    callrecord::log_start();
    load_host(host_pf("eth0", 1, 0));
    EXPECT_TRUE(pcie_calls().empty());
    EXPECT_EQ(dm_->pcie_mgr, nullptr);

    dm_->platform_type = sdk::platform::PLATFORM_TYPE_HW;
    // The log isn't restarted after the simulated load, so this list covers both loads. That it
    // holds just one set of calls shows again that the first load added none.
    load_host(host_pf("eth1", 1, 0));
    EXPECT_EQ(pcie_calls(), (std::vector<std::string>{"pciemgr::pciemgr", "pciemgr::initialize",
                                                      "pciemgr::add_devres",
                                                      "pciemgr::finalize"}));
    EXPECT_EQ(log_.count("Finalizing PCI configuration"), 1u);
}

TEST_F(MdevTest, ResetForALifNoDeviceClaimsChangesNothing)
{
    // No device in the profile owns LIF 999. The handler has to search the devices, find no owner
    // and return after a log line, as the event comes from outside and its id can't be assumed to
    // be known.
    dm_->pcie_evhandler.reset(0, 1, 999, 1);
    EXPECT_EQ(log_.count("reset: No device found for lif 999"), 1u);
}

// Card-side devices of the two upgrade domains and one of none.
class DomainResetTest : public EthTest {
protected:
    // Builds one profile entry as JSON text. A null domain leaves the key out altogether, which is
    // how a device that belongs to neither domain is described.
    static std::string device(const char *name, const char *domain)
    {
        return std::string(R"({"name": ")") + name + R"(", "dev_uuid": 1, "type": "cpu",
            "platform": {"lif_count": 1, "lif_spec": {"rxq_count": 1, "txq_count": 1,
                         "adminq_count": 1}, "intr_count": 2)" +
               (domain ? std::string(R"(, "domain": ")") + domain + "\"" : "") + "}}";
    }
    // Counts the log lines that name the device's LIF and contain RESET. A LIF logs such a line
    // even when a reset finds it not yet initialised, so the tests needn't bring the devices up
    // first.
    size_t resets(const char *dev)
    {
        const std::string lif = eth(dev)->GetLifByIndex(0)->Name();
        size_t n = 0;
        for (const auto &l : log_.lines()) {
            n += l.text.find(lif + ": ") != std::string::npos &&
                 l.text.find("RESET") != std::string::npos;
        }
        return n;
    }
};

TEST_F(DomainResetTest, OnlyDevicesOfTheOtherDomainAreReset)
{
    write("platform.json", R"({"network": {"uplink": [{"port": 1}]}, "mnic_dev": [)" +
                               device("a_dev", "dom_a") + "," + device("b_dev", "dom_b") + "," +
                               device("c_dev", nullptr) + "]}");
    ASSERT_EQ(dm_->LoadPlatformDevProfile(dir_.path() + "/platform.json"), sdk::SDK_RET_OK);
    // Loading the profile writes to the log as well, so it is cleared to leave only what the reset
    // handler causes.
    log_.clear();
    // The argument names the domain to be spared. With "dom_b" the device of dom_a is reset, while
    // the one of dom_b and the one without a domain are left alone.
    ASSERT_EQ(dm_->DeviceResetHandler("dom_b"), sdk::SDK_RET_OK);
    // Only the presence of a reset is checked here, as one reset may write more than one matching
    // line.
    EXPECT_GT(resets("a_dev"), 0u);
    EXPECT_EQ(resets("b_dev"), 0u);
    EXPECT_EQ(resets("c_dev"), 0u);
}

TEST(MdevNames, CardSideNamesMustFitTheCreationRequest)
{
    // Tries both sides of the limit. The request's name field must also hold the terminating zero,
    // so MDEV_NAME_LEN - 1 characters are the longest name accepted and one more is refused.
    for (size_t len : {size_t(MDEV_NAME_LEN - 1), size_t(MDEV_NAME_LEN)}) {
        std::istringstream text(R"({"name": ")" + std::string(len, 'n') +
                                R"(", "dev_uuid": 1, "type": "cpu", "platform": {"lif_count": 1,
                                   "lif_spec": {"rxq_count": 1, "txq_count": 1,
                                   "adminq_count": 1}, "intr_count": 2}})");
        boost::property_tree::ptree tree;
        boost::property_tree::read_json(text, tree);
        std::pair<const std::string, boost::property_tree::ptree> entry{"", tree};
        if (len < MDEV_NAME_LEN) {
            // ParseConfig returns a specification on the heap that belongs to the caller, so it is
            // deleted at once; the test cares only that parsing did not throw.
            delete Eth::ParseConfig(entry, nullptr);
        } else {
            EXPECT_THROW(Eth::ParseConfig(entry, nullptr), std::runtime_error);
        }
    }
}

}    // namespace
}    // namespace devemu_test
