// The readers of lldpcli's json0 answers. What an answer holds of the
// neighbour comes from the network: the readers take nothing on trust.
#pragma once

#include <string>

#include "api/qdx_lldp.hpp"
#include "sdk/sdk_ret.hpp"

namespace core {

// A "show neighbors" answer (neighbor set) or a "show interface" one into
// side. ERR, after an error line, when the text is not JSON (side
// untouched) or lacks a key the reader needs or holds a bad number (what
// was read before stays).
sdk::sdk_ret_t interface_lldp_parse_json(bool neighbor, qdx_if_lldp_side_s *side,
                                         const std::string &text);
// A "show statistics" answer into stats, under the same rules.
sdk::sdk_ret_t lldp_stats_parse_json(qdx_if_lldp_stats_s *stats, const std::string &text);

}    // namespace core
