// The flow-aging programs of the chip as tests need them to have run: the
// scanners' posts to a poller ring, a scanner's posted timer, the ring-1
// indexes of a scanner or the timestamp queue. They write card memory as
// the programs would.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "sdk/lib/pal/pal.hpp"

namespace chipprog {

class ftl_chip_actor {
public:
    // A scanner posts an expired entry (its first byte tagged) to a poller.
    static void post(uint64_t poller_qstate, uint64_t ring, uint32_t depth, uint8_t tag)
    {
        uint16_t p = read16(poller_qstate + 8);
        uint8_t entry[64];
        memset(entry, tag, sizeof(entry));
        sdk::lib::pal_mem_wr(ring + (p % depth) * 64, entry, sizeof(entry), 0);
        write16(poller_qstate + 8, uint16_t((p + 1) % depth));
    }
    static void timer_posted(uint64_t scanner_qstate, uint8_t posted)
    {
        sdk::lib::pal_mem_wr(scanner_qstate + 37, &posted, 1, 0);
    }
    // A scanner's or the timestamp queue's program has taken the work its
    // start doorbell posted on ring 0 (c_ndx0 caught up with p_ndx0).
    static void started(uint64_t qstate)
    {
        write16(qstate + 10, read16(qstate + 8));
    }
    // Ring 1 of a scanner or the timestamp queue: work taken (p_ndx1) and
    // done (c_ndx1).
    static void ring1(uint64_t qstate, uint16_t p, uint16_t c)
    {
        write16(qstate + 12, p);
        write16(qstate + 14, c);
    }
    static uint16_t read16(uint64_t addr)
    {
        uint16_t v = 0;
        sdk::lib::pal_mem_rd(addr, reinterpret_cast<uint8_t *>(&v), 2, 0);
        return v;
    }
    static void write16(uint64_t addr, uint16_t v)
    {
        sdk::lib::pal_mem_wr(addr, reinterpret_cast<uint8_t *>(&v), 2, 0);
    }
    static std::vector<uint8_t> bytes(uint64_t addr, uint32_t len)
    {
        std::vector<uint8_t> b(len);
        sdk::lib::pal_mem_rd(addr, b.data(), len, 0);
        return b;
    }
};

}    // namespace chipprog
