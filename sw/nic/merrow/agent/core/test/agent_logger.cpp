// The agent's logger, which the process defines.
#include "utils/trace/trace.hpp"

namespace core {
utils::log *g_trace_logger = nullptr;
}    // namespace core
