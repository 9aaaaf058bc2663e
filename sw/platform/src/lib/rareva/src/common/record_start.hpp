// How a device or LIF that keeps a persistent record starts in each mode:
// afresh (Init), after a process recovery with a new record
// (UpgradeRecoveryInit) or after a stateful upgrade with the record carried
// over (UpgradeStatefulInit).
#pragma once

#include "sdk/upgrade_mode.hpp"

// Starts each of objs, in order, in the mode; false (nothing started) for
// a mode these starts do not know.
template <typename... Objs>
bool
start_in_mode (sdk::platform::sysinit_mode_t mode, Objs &...objs)
{
    switch (mode) {
    case sdk::platform::SYSINIT_MODE_STATEFUL:
        (objs.UpgradeStatefulInit(), ...);
        return true;
    case sdk::platform::SYSINIT_MODE_RECOVERY:
        (objs.UpgradeRecoveryInit(), ...);
        return true;
    case sdk::platform::SYSINIT_MODE_DEFAULT:
        (objs.Init(), ...);
        return true;
    default:
        return false;
    }
}
