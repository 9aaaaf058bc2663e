#include "lldp_log.hpp"

#include "agent/core/lldp.hpp"

namespace core {

// Set once at the agent's start, before the threads that log LLDP lines.
utils::log *g_lldp_logger = nullptr;

void
lldp_logger_set (utils::log *logger)
{
    g_lldp_logger = logger;
}

}    // namespace core
