// The card's LLDP daemon, driven through its client lldpcli: the system
// identity it announces, and what it knows of the card's three Ethernet
// interfaces (0 "zhc0", 1 "zhc1", 2 "oob_mnic0"). The client is run
// directly with its arguments, never through a shell, and its answers are
// read through a pipe.
#pragma once

#include <cstdint>
#include <string>

#include "api/qdx_device.hpp"
#include "api/qdx_lldp.hpp"
#include "sdk/sdk_ret.hpp"

namespace utils {
class log;
}

namespace core {

// The logger of the LLDP code's lines: the agent's, which the agent hands
// down once it has made it. Until then, or with null, the lines are
// dropped.
void lldp_logger_set(utils::log *logger);

constexpr char LLDPCLI_DEFAULT_PATH[] = "/usr/sbin/lldpcli";
// The client run; tests point it at a fake one.
extern std::string g_lldpcli_path;

// Host name and chassis id from the card's MAC address, the description
// "Talvenor ZHC " and the product name. Every setting is tried; ERR when
// any of them could not be made.
sdk::sdk_ret_t lldp_config_init(void);

// The host name from the device record's system name (the card's MAC
// address when it is empty), then the management address pattern when the
// record has an IPv4 or IPv6 address. ERR at the first setting that could
// not be made.
sdk::sdk_ret_t lldp_system_config_update(const qdx_device_spec_s *spec);

// Both sides of the interface's status: the neighbour's, then the
// interface's own. Items the answers lack keep what the caller left in
// them. OK without a look when the readers are closed (the agent state's
// gate is not open) or the index is above 2; ERR when the client could not
// run or failed, or an answer is not what the reader expects (what was
// read before stays).
sdk::sdk_ret_t interface_lldp_status_get(uint16_t index, qdx_if_lldp_status_s *status);
// The interface's seven counters, under the same rules.
sdk::sdk_ret_t interface_lldp_stats_get(uint16_t index, qdx_if_lldp_stats_s *stats);

// The looks each reader has taken since the process started.
uint64_t lldp_status_reads(void);
uint64_t lldp_stats_reads(void);

}    // namespace core
