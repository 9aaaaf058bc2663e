// The LIF's information block as the card keeps it in the driver's memory:
// lif_stats prints its link status and speed and its counters by name.
#pragma once

#include "driver_session.hpp"

namespace hostsimcmd {

// LIF
bool check_lif_stats(char **args, int nargs);
bool run_lif_stats(driver_session &s, char **args, int nargs);

}    // namespace hostsimcmd
