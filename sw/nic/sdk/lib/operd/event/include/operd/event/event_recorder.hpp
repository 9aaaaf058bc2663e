// The process's one recorder of events into the operational log region
// "event": typed, printf-formatted events and opaque byte blocks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

#include "sdk/lib/operd/region.hpp"

namespace operd::event {

// Passed through as 16 bits; its values belong to the callers.
enum operd_event_type_ : uint16_t {
    OPERD_EVENT_TYPE_NONE = 0,
};

constexpr char EVENT_REGION[] = "event";
// Typed events are stored at severity 1, raw ones at 2.
constexpr uint8_t EVENT_SEVERITY_TYPED = 1;
constexpr uint8_t EVENT_SEVERITY_RAW = 2;

class event_recorder {
public:
    // Creates the recorder and its region on first use.
    static std::shared_ptr<event_recorder> get(void);

    // The type (16 bits, little-endian), then the text (at most 1023
    // characters) and its NUL.
    [[gnu::format(printf, 3, 4)]] void event(operd_event_type_ type, const char *fmt, ...);
    void event(const void *data, size_t length);

private:
    event_recorder() = default;

    sdk::operd::region_ptr region_;
    static std::shared_ptr<event_recorder> instance_;
    static std::mutex instance_lock_;
};

}    // namespace operd::event
