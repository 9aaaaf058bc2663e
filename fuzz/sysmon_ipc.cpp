// The IPC events the system monitor takes from other processes: the input
// as a transceiver temperature event (IPC 22) and as an HII LED event (IPC
// 23). Whatever a transceiver event stores is a whole degree that one byte
// of the module's gave: never above 127.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "sdk/platform/sysmon/sysmon.hpp"
#include "sdk/platform/sysmon/sysmon_ipc.hpp"
#include "sdk/trace.hpp"

namespace {

int
no_trace (uint32_t, sdk::types::trace_level_e, const char *, ...)
{
    return 0;
}

class fuzz_msg : public sdk::ipc::ipc_msg {
public:
    fuzz_msg(uint32_t code, const uint8_t *data, size_t size) : code_(code), bytes_(data, data + size) {}
    uint32_t code() const override { return code_; }
    const void *data() const override { return bytes_.empty() ? nullptr : bytes_.data(); }
    size_t length() const override { return bytes_.size(); }
    uint32_t sender() const override { return 0; }

private:
    uint32_t code_;
    std::vector<uint8_t> bytes_;
};

}    // namespace

extern "C" int
LLVMFuzzerTestOneInput (const uint8_t *data, size_t size)
{
    sdk::lib::logger::trace_cb_ = no_trace;
    sysmon_xcvr_dom_event(std::make_shared<fuzz_msg>(SYSMON_IPC_XCVR_DOM, data, size), nullptr);
    for (const sdk::types::xcvr_temperature_s &t : g_sysmon_state) {
        if (t.temperature > 127 || t.warning_temperature > 127 || t.alarm_temperature > 127) {
            abort();
        }
    }
    sysmon_hii_led_event(std::make_shared<fuzz_msg>(SYSMON_IPC_HII_LED, data, size), nullptr);
    return 0;
}
