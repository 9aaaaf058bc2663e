// The simulation and pass-through test set-up: a fixed test topology
// programmed into the running pipeline for the CNIC and pass-through test
// modes (host LIFs with their filters, a TCAM self-test, mapping, output
// mapping and flow entries, the transmit scheduler of four flow-aging test
// LIFs, the RSS parameters and indirection tables of two host LIFs). The
// test modes are those of vamir_app/app_options.hpp; everything runs on
// the main thread during start-up.
#pragma once

#include <cstdint>
#include <string>

#include "sdk/sdk_ret.hpp"

namespace vamir_app {

// The wait before the set-up, for the pipeline's own start to settle.
extern uint32_t g_sim_setup_wait_ms;
constexpr uint32_t SIM_SETUP_WAIT_MS = 30000;

// CONFIG_PATH + "/../vamir/test/basic/unittest/test_cfg/", which the
// device file's name is appended to.
std::string test_cfg_dir(void);

// Whether the set-up has a topology to build: the device file is readable
// or a CNIC or pass-through test mode was given. Without either every name
// would resolve to LIF 0 and the rows land on live entries.
bool sim_setup_wanted(const std::string &device_file);

// The whole set-up; its result is for tests, the process goes on whatever
// it is.
sdk::sdk_ret_t program_kyv_rss(const std::string &device_file);

// The "lif_id" of the "devices" entry named name; 0, after a line, when the
// file cannot be read or has no such entry.
uint32_t lif_id_from_test_cfg(const std::string &name, const std::string &device_file);
// Keeps the LIF's "rx_vlan" (0 when absent) in the LIF test configuration.
void load_lif_test_cfg(uint32_t lif_id, const std::string &device_file);
// What load_lif_test_cfg kept under key for the LIF; false when nothing.
bool lif_test_cfg_get(const std::string &key, uint32_t lif_id, uint32_t *value);
// The P4+ application of the LIF: 11 (pass-through) when its "kyv" is 1,
// else 1.
uint32_t kyv_app_id_from_test_cfg(uint32_t lif_id, const std::string &device_file);

// The unicast host LIFs "zov-host1" to "zov-host4": 255 after a line at
// the first failure.
sdk::sdk_ret_t program_host_lifs_ucast(const std::string &device_file);

}    // namespace vamir_app
