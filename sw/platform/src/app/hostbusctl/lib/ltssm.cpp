/*
 * Turns a link training state number into its name by indexing a table, whose order therefore has
 * to follow the state numbers.
 */
#include "ltssm.hpp"

#include <iterator>

namespace hostbusctl {

namespace {

// The reserved entry holds place 21, so that "disable" stays at 22.
constexpr const char *k_names[] = {
    "detect.quiet",          "detect.active",          "polling.active",
    "polling.compliance",    "polling.configuration",  "config.linkwidthstart",
    "config.linkwidthaccept", "config.lanenumwait",    "config.lanenumaccept",
    "config.complete",       "config.idle",            "recovery.receiverlock",
    "recovery.equalization", "recovery.speed",         "recovery.receiverconfig",
    "recovery.idle",         "L0",                     "L0s",
    "L1.entry",              "L1.idle",                "L2.idle",
    "<reserved>",            "disable",                "loopback.entry",
    "loopback.active",       "loopback.exit",          "hotreset",
};
// Catches an entry added or lost, which would shift the names after it.
static_assert(k_names[LTSSM_L0][0] == 'L' && std::size(k_names) == 27);

}    // namespace

const char *
ltssm_name (unsigned state)
{
    // A five-bit state can be 27 to 31, beyond the table.
    return state < std::size(k_names) ? k_names[state] : "unknown";
}

}    // namespace hostbusctl
