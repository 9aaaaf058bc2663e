// The command line's values and mode flags; its messages and exit statuses
// are the pipelineapp_cli cases.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "sdk/test/support.hpp"
#include "vamir_app/app_options.hpp"

namespace {

using namespace vamir_app;

// Parses in a child process, as the options and flags are the process's.
template <typename Check>
void
parsed (std::vector<std::string> args, Check check)
{
    EXPECT_EQ(sdk::test::in_child([&] {
                  // getopt starts at index 1, so a program name has to fill index 0.
                  args.insert(args.begin(), "pipelineapp");
                  std::vector<char *> argv;
                  for (std::string &a : args) {
                      // Points into the strings of args, so args must not grow or change after
                      // this loop.
                      argv.push_back(a.data());
                  }
                  // argv ends with a null pointer by convention; it is not part of the count,
                  // which comes from args.
                  argv.push_back(nullptr);
                  app_options_s opts = parse_options(int(args.size()), argv.data());
                  check(opts);
                  // A failed EXPECT in the child is recorded only in the child, so its result is
                  // handed to the parent as 1.
                  return ::testing::Test::HasFailure() ? 1 : 0;
              }),
              0);
}

// qemu, ucast, vlan offload, mcast, kyv, kyv_hw
using flags_s = std::array<bool, 6>;

// The order has to match the columns of the case table below.
flags_s
flags (void)
{
    return {g_qemu_mode,       g_cnic_ucast_mode, g_cnic_vlan_offload,
            g_cnic_mcast_mode, g_cnic_kyv_mode,   g_kyv_hw_mode};
}

// Each row runs in its own child, so only modes within one row can add up, as in the last one. The
// -W row goes through the "W;" of the option string and acts like "--mode=kyv_hw".
TEST(AppOptionsTest, ModesSetTheirFlagsAndAccumulate)
{
    const struct {
        std::vector<std::string> args;
        flags_s flags;
    } cases[] = {
        {{}, {0, 0, 0, 0, 0, 0}},
        {{"-m", "qemu_mode"}, {1, 0, 0, 0, 0, 0}},
        {{"-m", "cnic_mode_ucast"}, {0, 1, 0, 0, 0, 0}},
        {{"-m", "cnic_mode_ucast_vlan"}, {0, 1, 1, 0, 0, 0}},
        {{"--mode", "cnic_mode_mcast"}, {0, 0, 0, 1, 0, 0}},
        {{"-m", "cnic_mode_kyv"}, {0, 0, 0, 0, 1, 0}},
        {{"-W", "mode=kyv_hw"}, {0, 0, 0, 0, 0, 1}},
        {{"-m", "qemu_mode", "-m", "cnic_mode_mcast"}, {1, 0, 0, 1, 0, 0}},
    };
    for (const auto &c : cases) {
        parsed(c.args, [&](const app_options_s &opts) {
            (void)opts;
            EXPECT_EQ(flags(), c.flags);
        });
    }
}

TEST(AppOptionsTest, ValuesAreKeptAndALaterOneReplaces)
{
    // The config is given once by letter and once by long name; both come back as 'c', so the
    // second value replaces the first.
    parsed({"-c", "a.json", "--config", "hal_hw.json", "-p", "prof", "-f", "dev.json", "-t",
            "script", "-d", "dir", "-j", "/p.json", "--vlans", "100,200", "-m", "qemu_mode"},
           [](const app_options_s &opts) {
               EXPECT_EQ(opts.config, "hal_hw.json");
               EXPECT_EQ(opts.profile, "prof");
               EXPECT_EQ(opts.feature, "dev.json");
               EXPECT_EQ(opts.test_script, "script");
               EXPECT_EQ(opts.script_dir, "dir");
               EXPECT_EQ(opts.policy_json, "/p.json");
               // The mode's name is kept as text besides raising its flag.
               EXPECT_EQ(opts.mode, "qemu_mode");
               EXPECT_EQ(opts.vlans, (std::vector<uint16_t>{100, 200}));
           });
}

}    // namespace
