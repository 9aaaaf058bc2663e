// The operational status software keeps per port.
#pragma once

#include "sdk/types.hpp"

namespace sdk::mes {

void sw_status_set_all(sdk::types::port_oper_status_t status);

}    // namespace sdk::mes
