// How a host driver reaches its function's device-command page: straight
// through this process's mapping of the card (devcmd_page), or over the
// bus through the function's BAR 0, as a driver on a real host does
// (bar_page). Offsets are into the 4096-byte page.
//
// Over the bus every access is one memory read or write of at most 8
// bytes, issued in program order: the card sees the command before the
// doorbell because the host wrote it first. An access nothing answers
// (the link down, a BAR the match table no longer maps) makes the page
// failed: reads then give all ones, as the bus gives them, and the client
// stops waiting.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "hostsim/devcmd_page.hpp"

namespace hostside {
class host;
}

namespace hostsim {

// A function's BAR 0 as the host placed it.
struct bar_page {
    hostside::host *host;
    uint64_t bar0;    // host address
};

class page_access {
public:
    virtual ~page_access() = default;

    virtual uint8_t load8(size_t off) = 0;
    virtual uint32_t load32(size_t off) = 0;
    virtual void store8(size_t off, uint8_t value) = 0;
    virtual void store32(size_t off, uint32_t value) = 0;
    virtual void read(size_t off, void *dst, size_t len) = 0;
    virtual void write(size_t off, const void *src, size_t len) = 0;
    // A write of the doorbell word at off, which raises the card's doorbell
    // interrupt as the chip raises it for a host's write over the bus.
    virtual void ring(size_t off, uint32_t value) = 0;
    // What was written before is visible to the card before what follows.
    virtual void fence(void) = 0;
    // Whether an access went unanswered.
    virtual bool failed(void) const = 0;
};

std::unique_ptr<page_access> access_of(const devcmd_page &page);
std::unique_ptr<page_access> access_of(const bar_page &page);

}    // namespace hostsim
