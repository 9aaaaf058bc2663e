// The handlers of the IPC events the monitor subscribes to. Both come from
// other processes: a message shorter than the fields read is dropped.
#pragma once

#include "ipc/ipc.hpp"

// IPC 23: u32 0 at offset 0 and the HII LED value (u8) at offset 4.
void sysmon_hii_led_event(sdk::ipc::ipc_msg_ptr msg, const void *ctx);
// IPC 22: a transceiver's physical port (u32 at 4), its type (u32 at 12)
// and its monitoring bytes from offset 36.
void sysmon_xcvr_dom_event(sdk::ipc::ipc_msg_ptr msg, const void *ctx);
