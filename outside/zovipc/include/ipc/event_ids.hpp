// The card's message ids that more than one process or thread knows.
#pragma once

#include <cstdint>

namespace sdk::ipc {

// Broadcasts.
constexpr uint32_t EVENT_ID_HOST_DEV_UP = 19;
constexpr uint32_t EVENT_ID_HOST_DEV_DOWN = 20;
constexpr uint32_t EVENT_ID_XCVR_STATUS = 21;
constexpr uint32_t EVENT_ID_PORT_STATUS = 29;
constexpr uint32_t EVENT_ID_ASIC_INIT_DONE = 49;
constexpr uint32_t EVENT_ID_HOST_DEV_PROFILE_UPD = 50;

// Requests.
constexpr uint32_t MSG_ID_FTL_DEV_INFO = 70;

}    // namespace sdk::ipc
