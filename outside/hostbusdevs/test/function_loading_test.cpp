// What finalize loads into the hardware state region and what the match
// entries name in it: a BAR entry naming no function or no BAR of one, a
// finalize that runs out of match entries, a port loaded again.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "device_models.hpp"

namespace {

using namespace device_models;

constexpr uint64_t k_port1_regs = k_regs + 0x100000;    // port 1's PF's command page

uint32_t
functions_of (int port)
{
    const pciehw_shmem_t *shmem = pciehw_get_shmem();
    uint32_t n = 0;
    for (uint32_t i = 0; i < shmem->ndevs; i++) {
        n += shmem->devs[i].port == port;
    }
    return n;
}

bool
in_use (int pmti)
{
    pmt_t e{};
    EXPECT_EQ(pmt_get(pmti, &e), 0);
    pmt_kv_t kv;
    pmt_entry_dec(&e, &kv);
    return kv.m != 0;
}

uint32_t
entries_in_use (void)
{
    uint32_t n = 0;
    for (uint32_t i = 0; i < PMT_COUNT; i++) {
        n += in_use(int(i));
    }
    return n;
}

// Takes every free match entry but the first `left` with one that no
// access matches; the entries it took.
std::vector<int>
fill_match_table (uint32_t left)
{
    pmt_t junk{};
    const pmt_kv_t kv = {pmt_cfg_key(7, 0xffff, false, 0), ~0ull};
    pmt_entry_enc(&junk, &kv);
    std::vector<int> taken;
    for (uint32_t i = 0; i < PMT_COUNT; i++) {
        if (in_use(int(i))) {
            continue;
        }
        if (left > 0) {
            left--;
        } else {
            EXPECT_EQ(pmt_set(int(i), &junk), 0);
            taken.push_back(int(i));
        }
    }
    return taken;
}

void
add_eth_with_vfs (const char *name, uint64_t regs, int port)
{
    const auto eth = sample_device_record(PCIEHDEVICE_ETH, name, regs, 2, uint8_t(port));
    ASSERT_EQ(pciehdev_add(pciehdevice_new(&eth)), 0);
}

TEST_F(DeviceModels, ABarEntryNamingNoFunctionOrNoBarOfItAnswersUnsupported)
{
    finalize_port0();
    enable_pf_and_vfs();
    const int pmti = pmt_lookup(pmt_bar_key(0, k_bar0, false));
    ASSERT_GE(pmti, 0);
    pmt_t good{};
    ASSERT_EQ(pmt_get(pmti, &good), 0);
    const struct {
        const char *what;
        uint64_t prtb;    // the function's index in the device table
        uint64_t prtc;    // its BAR
    } cases[] = {
        {"the largest function index the field holds", 4095, 0},
        {"the first index past the loaded functions", pciehw_get_shmem()->ndevs, 0},
        {"past the device table", PCIEHW_NDEVS, 0},
        {"a BAR index far past the BAR table", 0, 2048},
        {"the first index past the BAR table", 0, PCIEHDEV_NBARS},
        {"a BAR the function does not have", 0, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        pmt_t e = good;
        pmt_bits_set(e.result, 17, 12, c.prtb);
        pmt_bits_set(e.result, 29, 12, c.prtc);
        ASSERT_EQ(pmt_set(pmti, &e), 0);
        uint64_t v = 0;
        EXPECT_LT(pciehw_memrd(0, k_bar0 + 2048, 4, &v), 0);
        EXPECT_EQ(v, ~0ull);
        EXPECT_LT(pciehw_memwr(0, k_bar0 + 2048, 4, 1), 0);
        EXPECT_LT(pciehw_bar_xlate(0, k_bar0 + 2048, &v), 0);
    }
    ASSERT_EQ(pmt_set(pmti, &good), 0);
    uint64_t pa = 0;
    ASSERT_EQ(pciehw_bar_xlate(0, k_bar0 + 2048, &pa), 0);
    EXPECT_EQ(pa, k_regs + 2048);
}

TEST_F(DeviceModels, AFinalizeThatRunsOutOfMatchEntriesLoadsNothing)
{
    add_eth_with_vfs("eth1", k_port1_regs, 1);
    ASSERT_EQ(pciehdev_finalize(1), 0);
    // Port 0's PF, its two VFs and the management function want four.
    const std::vector<int> taken = fill_match_table(2);
    pciehw_shmem_t *shmem = pciehw_get_shmem();
    const uint32_t ndevs = shmem->ndevs;
    const std::vector<pmt_t> before(shmem->pmt, shmem->pmt + PMT_COUNT);
    add_eth_with_vfs("eth0", k_regs, 0);
    const auto mgmt = sample_device_record(PCIEHDEVICE_MGMTETH, "mgmt0", k_regs, 0);
    ASSERT_EQ(pciehdev_add(pciehdevice_new(&mgmt)), 0);

    EXPECT_LT(pciehdev_finalize(0), 0);
    EXPECT_EQ(shmem->ndevs, ndevs);
    EXPECT_EQ(memcmp(before.data(), shmem->pmt, sizeof(shmem->pmt)), 0);
    EXPECT_EQ(pciehwdev_get_by_name("eth0"), nullptr);
    uint32_t v = 0;
    EXPECT_LT(pciehw_cfgrd(0, 0x100, 0, 4, &v), 0);

    // With entries free again the same tree loads.
    const pmt_t free_entry{};
    for (int pmti : taken) {
        ASSERT_EQ(pmt_set(pmti, &free_entry), 0);
    }
    ASSERT_EQ(pciehdev_finalize(0), 0);
    EXPECT_EQ(functions_of(0), 4u);
    ASSERT_EQ(pciehw_cfgrd(0, 0x108, 0, 4, &v), 0);
    EXPECT_EQ(v, uint32_t(PCIEHDEVICE_MGMT_ID) << 16 | k_vendor);
    EXPECT_EQ(pciehw_cfgrd(1, 0x100, 0, 4, &v), 0);
}

// Port 1 is loaded after port 0, so that removing port 0's functions moves
// port 1's down the device table, where its match entries and its VFs must
// still find them.
TEST_F(DeviceModels, LoadingAPortAgainReplacesItsFunctionsAndKeepsTheOtherPorts)
{
    finalize_port0();
    add_eth_with_vfs("eth1", k_port1_regs, 1);
    ASSERT_EQ(pciehdev_finalize(1), 0);
    enable_pf_and_vfs(1);
    const uint32_t entries = entries_in_use();
    for (int round = 0; round < 3; round++) {
        SCOPED_TRACE(round);
        ASSERT_EQ(pciehdev_initialize(0), 0);
        EXPECT_EQ(functions_of(0), 0u);
        uint32_t v = 0;
        EXPECT_LT(pciehw_cfgrd(0, 0x100, 0, 4, &v), 0) << "the old functions are gone";
        finalize_port0();
    }
    EXPECT_EQ(functions_of(0), 4u);
    EXPECT_EQ(functions_of(1), 3u);
    EXPECT_EQ(entries_in_use(), entries);

    uint32_t v = 0;
    ASSERT_EQ(pciehw_cfgrd(0, 0x108, 0, 4, &v), 0);
    EXPECT_EQ(v, uint32_t(PCIEHDEVICE_MGMT_ID) << 16 | k_vendor);
    uint64_t pa = 0;
    ASSERT_EQ(pciehw_bar_xlate(1, k_bar0 + 2048, &pa), 0);
    EXPECT_EQ(pa, k_port1_regs + 2048);
    ASSERT_EQ(pciehw_bar_xlate(1, k_vfbar0 + PCIEHDEVICE_REGS_BAR_SIZE, &pa), 0);
    EXPECT_EQ(pa, k_port1_regs + 8192) << "VF 1's BAR, placed through its PF";
    ASSERT_EQ(pciehw_cfgrd(1, 0x201, 0, 4, &v), 0);
    EXPECT_EQ(v, uint32_t(PCIEHDEVICE_ETH_VF_ID) << 16 | k_vendor);

    // The PF turning its VFs off reaches them where they are now.
    ASSERT_EQ(pciehw_cfgwr(1, 0x100, PCIEHCFG_SRIOV_CTRL, 2, 0), 0);
    EXPECT_LT(pciehw_cfgrd(1, 0x201, 0, 4, &v), 0);
    EXPECT_LT(pciehw_bar_xlate(1, k_vfbar0, &pa), 0);
}

}    // namespace
