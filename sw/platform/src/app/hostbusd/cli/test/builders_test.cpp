// The device builders of "add": the records they fill and the devices
// they add.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "device_builders.hpp"
#include "hostbus/pciehdev.hpp"
#include "hostbus/pciehdevice.hpp"
#include "hostbusdcli/cli.hpp"
#include "sdk/test/captured.hpp"
#include "sdk/test/support.hpp"

namespace {

using sdk::test::captured;
using sdk::test::captured_s;
using sdk::test::unpacked;

// The record the kind's builder fills from "add <kind> <words>"; the
// builder's result in *result.
pciehdevice_resources_s
fill (std::vector<std::string> words, int *result = nullptr)
{
    // The pointers lead into the strings of words, which is this function's own copy, so the
    // builder gets writable arguments and the caller's list stays as it was.
    std::vector<char *> argv;
    for (std::string &w : words) {
        argv.push_back(w.data());
    }
    // The closing null pointer that a C argument vector ends with; the count passed below leaves
    // it out.
    argv.push_back(nullptr);
    pciehdevice_resources_s res;
    // Filled with a value other than zero, so that a field the builder neither sets nor clears
    // reads as 0xee bytes and fails the checks for zero.
    memset(&res, 0xee, sizeof(res));
    device_kind_s *kind = device_kind_find(words[0].c_str());
    EXPECT_NE(kind, nullptr) << words[0];
    const int r = device_record_fill(kind, static_cast<int>(words.size()), argv.data(), &res);
    if (result) {
        *result = r;
    }
    return res;
}

// Reads a kind's own parameters by their byte offset from the start of the function block. The
// bytes are copied because an offset need not be aligned for T.
template <typename T>
T
at (const pciehdev_fn_res_s &block, size_t offset)
{
    T value;
    memcpy(&value, reinterpret_cast<const uint8_t *>(&block) + offset, sizeof(value));
    return value;
}

TEST(DeviceBuilders, EthernetGetsItsBarMacAndQueueParameters)
{
    const pciehdevice_resources_s eth =
        fill({"eth", "-L", "3", "-P", "2", "-c", "2m", "-C", "0x1000"});
    const pciehdev_fn_res_s &pf = eth.pfres;
    EXPECT_EQ(eth.type, PCIEHDEVICE_ETH);
    EXPECT_STREQ(pf.name, "eth0");
    EXPECT_EQ(unpacked(pf.lifb), 3u);
    EXPECT_EQ(unpacked(pf.lifc), 1u);    // a LIF base alone gives one LIF
    EXPECT_EQ(unpacked(pf.intrc), 4u);
    EXPECT_EQ(pf.intr_flags & 1, 1);
    EXPECT_EQ(unpacked(pf.npids), 2u);
    // "2m" is 2 * 2^20 = 2097152 bytes.
    EXPECT_EQ(unpacked(pf.cmbsz), 2u << 20);
    EXPECT_EQ(unpacked(pf.cmbpa), 0x1000u);
    EXPECT_EQ(unpacked(pf.barsz), 4096u);
    EXPECT_EQ(unpacked(pf.mac), 0x001122334455u);
    EXPECT_EQ(at<uint64_t>(pf, 160), 0x0018171b1b1b1b1bu);
    EXPECT_EQ(unpacked(pf.totalvfs), 0u);
    EXPECT_EQ(eth.vfres.flags, 0);
    // Nothing but what the builder sets: the rest of the record is zero.
    EXPECT_EQ(pf.mgmt_key[0], 0);
    EXPECT_EQ(unpacked(eth.vfres.barpa), 0u);

    // Each device with a BAR takes the next 4096 bytes.
    const pciehdevice_resources_s accel = fill({"accel"});
    // Compared with the previous device and not with a fixed address: the allocator moves on with
    // each fill in this process, so the absolute value depends on what ran before.
    EXPECT_EQ(unpacked(accel.pfres.barpa), unpacked(pf.barpa) + 4096);
    EXPECT_EQ(accel.pfres.dev_flags & 1, 1);
    EXPECT_EQ(accel.pfres.intr_flags & 1, 1);
}

TEST(DeviceBuilders, NvmeVfsFollowThePfsLifsAndTakeTheirBars)
{
    const pciehdevice_resources_s nvme = fill({"nvme", "-L", "10", "-l", "1", "-v", "2", "-V",
                                               "0x1dd8", "-D", "9", "-F", "010", "-C", "0x10802",
                                               "-S", "4", "-E", "5"});
    const pciehdev_fn_res_s &pf = nvme.pfres;
    const pciehdev_fn_res_s &vf = nvme.vfres;
    EXPECT_EQ(unpacked(pf.totalvfs), 2u);
    EXPECT_EQ(vf.flags & 0x2, 0x2);
    // The PF has LIF 10 and a count of 1, so the first LIF after its own is 10 + 1 = 11.
    EXPECT_EQ(unpacked(vf.lifb), 11u);
    EXPECT_EQ(unpacked(vf.lifc), 1u);
    EXPECT_EQ(unpacked(vf.intrb), 4u);
    EXPECT_EQ(unpacked(vf.intrc), 4u);
    EXPECT_EQ(pf.intr_flags & 1, 0);
    EXPECT_EQ(vf.intr_flags & 1, 0);
    EXPECT_EQ(unpacked(pf.devparam), 64u);
    EXPECT_EQ(unpacked(vf.devparam), 64u);
    EXPECT_EQ(unpacked(vf.barsz), 4096u);
    EXPECT_EQ(unpacked(vf.barstride), 4096u);
    // The PF's BAR takes one page of 4096 bytes and the VFs' BARs begin right behind it.
    EXPECT_EQ(unpacked(vf.barpa), unpacked(pf.barpa) + 4096);
    EXPECT_EQ(at<uint16_t>(pf, 34), 0x1dd8);
    EXPECT_EQ(at<uint16_t>(pf, 36), 9);
    EXPECT_EQ(at<uint16_t>(pf, 38), 8);    // leading zero: octal
    // The value of -C goes to both blocks at the same offset, unlike -V, -D and -F, which are
    // checked in the PF's block only.
    EXPECT_EQ(at<uint32_t>(pf, 40), 0x10802u);
    EXPECT_EQ(at<uint32_t>(vf, 40), 0x10802u);
    EXPECT_EQ(at<uint16_t>(pf, 44), 4);
    EXPECT_EQ(at<uint16_t>(pf, 46), 5);
    // The two VFs' pages moved the allocator by 8192.
    const pciehdevice_resources_s next = fill({"virtio", "-D", "0x1af4"});
    EXPECT_EQ(unpacked(next.pfres.barpa), unpacked(vf.barpa) + 8192);
    // The virtio builder puts the value of -D in the mac field; for nvme the same letter fills the
    // 16 bits at offset 36.
    EXPECT_EQ(unpacked(next.pfres.mac), 0x1af4u);
}

TEST(DeviceBuilders, VfsTakeOnlyWhatThePfHasSetBeforeThem)
{
    // The LIFs come after the VF count: the VFs get none.
    const pciehdevice_resources_s eth = fill({"eth", "-i", "0", "-v", "3", "-L", "8", "-l", "2"});
    // Options act in the order given. When -v 3 is reached the PF's LIF count is still zero, and
    // the -L and -l that follow change the PF alone.
    EXPECT_EQ(unpacked(eth.vfres.lifc), 0u);
    EXPECT_EQ(unpacked(eth.vfres.intrc), 0u);
    EXPECT_EQ(unpacked(eth.pfres.lifc), 2u);
    // This word does not depend on the options: the VFs' block holds the same value that the PF's
    // block has in the first case above.
    EXPECT_EQ(at<uint64_t>(eth.vfres, 160), 0x0018171b1b1b1b1bu);
}

// An "add" line split into words, and the whole text expected on standard error. The trace below
// reads words[1], so a case needs at least two words.
struct refused_case_s {
    std::vector<std::string> words;
    const char *err;
};

TEST(DeviceBuilders, RefuseWhatTheirKindDoesNotTake)
{
    const refused_case_s cases[] = {
        {{"rcdev", "-b", "4k"}, "bad argument: b\n"},
        {{"pciestress", "-f"}, "bad argument: f\n"},
        {{"rcdev", "-B", "1"}, "bad argument: B\n"},
        {{"eth", "-z"}, "bad argument: z\n"},
        {{"virtio", "-v", "2"}, "bad argument: v\n"},
        {{"eth", "-c", "lots"}, "bad argument: c\n"},
        {{"eth", "-L"}, "bad argument: L\n"},
        // The debug device's BAR list fills its block with three entries.
        {{"debug", "-B", "1", "-B", "2", "-B", "3", "-b", "4k"}, "bad argument: b\n"},
    };
    for (const refused_case_s &c : cases) {
        SCOPED_TRACE(c.words[0] + " " + c.words[1]);
        // Run in a child so that its standard error can be compared whole. The builder's -1 is
        // negated because an exit status holds only 0 to 255: a refusal arrives as 1.
        const captured_s run = captured([&] {
            int result = 0;
            fill(c.words, &result);
            return -result;
        });
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, c.err);
    }
}

TEST(DeviceBuilders, DebugDevicesListTheirBars)
{
    // Each -B completes an entry and a -b or -f before it belongs to that entry. The words
    // therefore make three: 8k with the flag and 0x100, then 1m with 2, then 3 alone.
    const pciehdevice_resources_s dbg = fill({"debug", "-V", "0x1234", "-D", "0x10", "-C",
                                              "0x20000", "-b", "8k", "-f", "-B", "0x100", "-b",
                                              "1m", "-B", "2", "-B", "3"});
    const pciehdev_fn_res_s &pf = dbg.pfres;
    EXPECT_EQ(at<uint16_t>(pf, 128), 0x1234);
    EXPECT_EQ(at<uint16_t>(pf, 130), 0x10);
    EXPECT_EQ(at<uint32_t>(pf, 132), 0x20000u);
    // Entries are 24 bytes apart from offset 136: the size first, the -B value 8 bytes on and the
    // flag 16 bytes on. The second entry thus has its size at 160, its value at 168 and its flag
    // at 176; the third has its value at 136 + 48 + 8 = 192.
    EXPECT_EQ(at<uint64_t>(pf, 136), 8192u);
    EXPECT_EQ(at<uint64_t>(pf, 144), 0x100u);
    EXPECT_EQ(at<uint32_t>(pf, 152), 1u);
    EXPECT_EQ(at<uint64_t>(pf, 160), 1u << 20);
    EXPECT_EQ(at<uint64_t>(pf, 168), 2u);
    EXPECT_EQ(at<uint32_t>(pf, 176), 0u);
    EXPECT_EQ(at<uint64_t>(pf, 192), 3u);
    EXPECT_EQ(dbg.vfres.flags, 0);
}

TEST(DeviceBuilders, NamesAreCutToTheirField)
{
    const std::string forty(40, 'n');
    const pciehdevice_resources_s dev = fill({"pciestress", "-N", forty, "-p", "2"});
    // Of the 40 characters 31 are kept, which leaves room for the closing zero in 32 bytes.
    EXPECT_EQ(std::string(dev.pfres.name), std::string(31, 'n'));
    EXPECT_EQ(dev.pfres.port, 2);
}

TEST(DeviceBuilders, TheManagementKeyIsASetting)
{
    // Expects the environment variable to be unset at this point, so that the default key is used.
    const pciehdevice_resources_s fixed = fill({"mgmteth"});
    EXPECT_STREQ(reinterpret_cast<const char *>(fixed.pfres.mgmt_key), MGMTETH_KEY_DEFAULT);
    EXPECT_EQ(strlen(MGMTETH_KEY_DEFAULT), 19u);

    // The variable is read again for each record: the second fill in the same process already sees
    // the new key.
    setenv(MGMTETH_KEY_ENV, "V0-00112233445566778899aabbccddeeff", 1);
    const pciehdevice_resources_s chosen = fill({"mgmteth"});
    EXPECT_STREQ(reinterpret_cast<const char *>(chosen.pfres.mgmt_key),
                 "V0-00112233445566778899aabbccddeeff");

    // One that does not fit the field with its end is refused, not cut.
    setenv(MGMTETH_KEY_ENV, std::string(40, 'k').c_str(), 1);
    // The child inherits the variable set just above. A key of 40 characters is one more than the
    // 39 that fit beside the closing zero.
    const captured_s run = captured([] {
        int result = 0;
        fill({"mgmteth"}, &result);
        return -result;
    });
    // Removed again so that cases running later in this process get the default key.
    unsetenv(MGMTETH_KEY_ENV);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "HOSTBUSD_MGMTETH_KEY: longer than 39 characters\n");
}

TEST(DeviceBuilders, EthAndMgmtethCountTogether)
{
    const captured_s run = captured([] {
        pciemgr_params_t params = {};
        params.cap_gen = 3;
        params.cap_width = 4;
        if (pciehdev_open(&params) != 0 || pciehdevice_init() != 0) {
            return 1;
        }
        cli_execute("add eth");
        cli_execute("add eth -v 2");
        // The failed add must not use up a number: mgmteth, added next, becomes mgmteth2 after
        // eth0 and eth1.
        cli_execute("add eth -v 65");    // too many VFs for the model: silently nothing
        cli_execute("add mgmteth");
        cli_execute("add nvme");
        cli_execute("add nvme -v 65");
        cli_execute("add rcdev -b 1");    // builds nothing, counts nothing
        cli_execute("add rcdev");
        // Fills a record without adding a device, so it shows the number the next "add eth" would
        // take.
        const pciehdevice_resources_s next = fill({"eth"});
        printf("%s %lx\n", next.pfres.name, static_cast<unsigned long>(next.pfres.mac));
        pciehdev_close();
        return 0;
    });
    EXPECT_EQ(run.status, 0);
    // With eth0, eth1 and mgmteth2 added, the next index is 3. The address follows the index:
    // 0x1122334455 + 3 = 0x1122334458.
    EXPECT_EQ(run.out, "eth0\neth1\nmgmteth2\nnvme0\nrcdev0\neth3 1122334458\n");
    // The first line comes from "add nvme -v 65", the second from "add rcdev -b 1"; the eth with
    // too many VFs adds nothing here.
    EXPECT_EQ(run.err, "pciehdevice_new failed\nbad argument: b\n");
}

}    // namespace
