// The link training state machine's states by number.
#pragma once

namespace hostbusctl {

constexpr unsigned LTSSM_DETECT_QUIET = 0;
constexpr unsigned LTSSM_DETECT_ACTIVE = 1;
constexpr unsigned LTSSM_L0 = 16;

// "unknown" above the last state.
const char *ltssm_name(unsigned state);

}    // namespace hostbusctl
