// Types shared by the SDK libraries.
#pragma once

#include <cstdint>

namespace sdk::types {

enum trace_level_e : uint32_t {
    TRACE_LEVEL_NONE = 0,
    TRACE_LEVEL_ERR = 1,
    TRACE_LEVEL_WARN = 2,
    TRACE_LEVEL_INFO = 3,
    TRACE_LEVEL_DEBUG = 4,
    TRACE_LEVEL_VERBOSE = 5,
};

// A port's operational status as software keeps it.
enum port_oper_status_t : uint32_t {
    PORT_OPER_STATUS_NONE = 0,
    PORT_OPER_STATUS_UP = 1,
    PORT_OPER_STATUS_DOWN = 2,
};

// An address in the card's physical address space.
using mem_addr_t = uint64_t;

}    // namespace sdk::types
