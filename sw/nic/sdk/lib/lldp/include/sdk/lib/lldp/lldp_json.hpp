// The json0 readers: the text of the client's answer into the records,
// for programs that already hold it (the queries use them on their own).
#pragma once

#include <string>

#include "sdk/lib/lldp/lldp.hpp"

namespace sdk::lib {

enum class lldp_read_e {
    OK,
    PARSE_ERROR,    // not JSON: the record is left as it was
    READ_ERROR,     // not what the reader expects: what was read stays
};

// `neighbor`: the text answers the neighbour query, which alone gives "rid".
lldp_read_e lldp_info_read(const std::string &text, bool neighbor, if_lldp_info_s *info);
lldp_read_e lldp_stats_read(const std::string &text, if_lldp_stats_s *stats);

}    // namespace sdk::lib
