// The agent process's command line and the test modes it sets.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vamir_app {

struct app_options_s {
    std::string config;
    std::string profile;
    std::string feature;
    std::string test_script;
    std::string script_dir;
    std::string mode;
    std::string policy_json;
    std::vector<uint16_t> vlans;
};

// The modes given; read by the simulation and pass-through test set-up.
extern bool g_qemu_mode;
extern bool g_cnic_ucast_mode;
extern bool g_cnic_vlan_offload;
extern bool g_cnic_mcast_mode;
extern bool g_cnic_kyv_mode;
extern bool g_kyv_hw_mode;

// Ends the process: with 0 after the usage text for -h, with 1 after its
// message for a missing argument, an unknown option, an unknown mode or a
// bad VLAN list.
app_options_s parse_options(int argc, char **argv);

}    // namespace vamir_app
