/*
 * Turns the raw payloads of port, transceiver and host device events into port_status_s records.
 * Each decoder first checks the pointer and length, then clears the record and fills in the fields
 * its event carries, read at fixed byte offsets in the machine's own byte order. A rejected
 * payload leaves the outputs untouched.
 */
#include "rareva/thread_events.hpp"

#include <cstring>
#include <iterator>

namespace rareva {

namespace {

using sdk::platform::port_status_s;

// The last field read is the four bytes at offset 20, so 20 + 4.
constexpr size_t PORT_EVENT_LEN = 24;
constexpr size_t XCVR_SPROM_OFFSET = 36;
constexpr size_t XCVR_EVENT_LEN = XCVR_SPROM_OFFSET + sdk::platform::XCVR_SPROM_SIZE;
// The two-byte lif at offset 8 ends here.
constexpr size_t HOST_DEV_EVENT_LEN = 10;

// Speeds in Mbit/s by speed code; code 0 and unknown codes have none.
constexpr uint32_t SPEED_MBPS[] = {0, 1000, 10000, 25000, 40000, 50000, 100000, 200000};

uint32_t
u32_at (const void *data, size_t offset)
{
    // Copied rather than read through a cast pointer, as the payload may not be aligned.
    uint32_t v;
    memcpy(&v, static_cast<const uint8_t *>(data) + offset, sizeof(v));
    return v;
}

uint16_t
u16_at (const void *data, size_t offset)
{
    uint16_t v;
    memcpy(&v, static_cast<const uint8_t *>(data) + offset, sizeof(v));
    return v;
}

bool
holds (const void *data, size_t length, size_t needed)
{
    return data != nullptr && length >= needed;
}

}    // namespace

uint8_t
port_event_status (uint32_t status)
{
    switch (status) {
    case 1:
        return sdk::platform::PORT_OPER_STATUS_DOWN;
    case 2:
        return sdk::platform::PORT_OPER_STATUS_UP;
    default:
        return sdk::platform::PORT_OPER_STATUS_NONE;
    }
}

uint32_t
port_event_speed_mbps (uint32_t code)
{
    // Code 3 gives 25000; code 8 is past the table's end and gives 0.
    return code < std::size(SPEED_MBPS) ? SPEED_MBPS[code] : 0;
}

bool
port_event_decode (const void *data, size_t length, port_status_s *status)
{
    if (!holds(data, length, PORT_EVENT_LEN)) {
        return false;
    }
    *status = {};
    status->id = u32_at(data, 8);
    status->status = port_event_status(u32_at(data, 12));
    status->speed = port_event_speed_mbps(u32_at(data, 16));
    // Only the low byte is kept: 0x102 would become 2.
    status->fec_type = static_cast<uint8_t>(u32_at(data, 20));
    return true;
}

bool
xcvr_event_decode (const void *data, size_t length, port_status_s *status)
{
    if (!holds(data, length, XCVR_EVENT_LEN)) {
        return false;
    }
    *status = {};
    status->id = u32_at(data, 8);
    status->xcvr.state = static_cast<uint8_t>(u32_at(data, 16));
    status->xcvr.pid = static_cast<uint16_t>(u32_at(data, 20));
    status->xcvr.phy = static_cast<uint8_t>(u32_at(data, 24));
    // The length check counted XCVR_SPROM_SIZE bytes from this offset, so the record's array must
    // not be larger than that.
    memcpy(status->xcvr.sprom, static_cast<const uint8_t *>(data) + XCVR_SPROM_OFFSET,
           sizeof(status->xcvr.sprom));
    return true;
}

bool
host_dev_event_decode (const void *data, size_t length, bool up, port_status_s *status,
                       uint16_t *lif)
{
    if (!holds(data, length, HOST_DEV_EVENT_LEN)) {
        return false;
    }
    *status = {};
    // The direction comes from the caller, not the payload; the record's id stays zero and the lif
    // goes out separately.
    status->status = up ? sdk::platform::PORT_OPER_STATUS_UP : sdk::platform::PORT_OPER_STATUS_DOWN;
    *lif = u16_at(data, 8);
    return true;
}

}    // namespace rareva
