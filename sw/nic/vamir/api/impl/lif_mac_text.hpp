// A LIF's MAC values (first octet in bits 40-47) as text for log lines.
#pragma once

#include <cstdint>

namespace api::impl {

// "xx:xx:xx:xx:xx:xx" in one of four buffers of the calling thread, so that
// a log line can show up to four MACs.
const char *mac_text(uint64_t mac);

}    // namespace api::impl
