// One run of the LLDP client at g_lldpcli_path.
#pragma once

#include <string>
#include <vector>

#include "sdk/lib/lldp/client/lldpcli_run.hpp"

namespace core {

using sdk::lldp::lldpcli_run_s;

// g_lldpcli_path with args, started directly (no shell) and waited for;
// its standard output is read through a pipe, its standard error is the
// agent's.
lldpcli_run_s lldpcli_run(const std::vector<std::string> &args);

// The program and its arguments separated by blanks, for the log.
std::string lldpcli_cmd_text(const std::vector<std::string> &args);

}    // namespace core
