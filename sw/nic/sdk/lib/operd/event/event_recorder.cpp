/*
 * Packs events into records and appends them to one region that the whole process shares. Callers
 * obtain the recorder from get(), which takes a lock; the event methods then write through region_
 * without it, and the region itself drops what its threshold excludes.
 */
#include "operd/event/event_recorder.hpp"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace operd::event {

namespace {

constexpr size_t TYPE_BYTES = 2;
// The longest text: 1023 characters and the NUL.
constexpr size_t TEXT_MAX = 1024;

}    // namespace

std::shared_ptr<event_recorder> event_recorder::instance_;
std::mutex event_recorder::instance_lock_;

std::shared_ptr<event_recorder>
event_recorder::get (void)
{
    // Held until region_ is set too, so no caller gets a recorder without its region.
    std::lock_guard<std::mutex> held(instance_lock_);
    if (!instance_) {
        instance_.reset(new event_recorder());
        instance_->region_ = sdk::operd::region::create(EVENT_REGION);
    }
    return instance_;
}

void
event_recorder::event (operd_event_type_ type, const char *fmt, ...)
{
    char record[TYPE_BYTES + TEXT_MAX];
    const auto type16 = static_cast<uint16_t>(type);
    record[0] = static_cast<char>(type16 & 0xFF);
    record[1] = static_cast<char>(type16 >> 8);
    va_list args;
    va_start(args, fmt);
    // Cuts longer text but returns the uncut length, hence the strlen below: "link up" gives 2 + 7
    // + 1 = 10 bytes.
    const int n = vsnprintf(record + TYPE_BYTES, TEXT_MAX, fmt, args);
    va_end(args);
    if (n < 0) {
        return;
    }
    const size_t text = strlen(record + TYPE_BYTES);
    region_->write(sdk::operd::ENCODER_EVENT, EVENT_SEVERITY_TYPED, record, TYPE_BYTES + text + 1);
}

void
event_recorder::event (const void *data, size_t length)
{
    region_->write(sdk::operd::ENCODER_EVENT, EVENT_SEVERITY_RAW, data, length);
}

}    // namespace operd::event
