// The tables that flow_table_bench runs the same phases on: the flow table
// through its API, and DPDK's rte_hash as it is and as a fair peer that
// does the flow table's work as well.
#pragma once

#include <cstdint>
#include <memory>

namespace flow_bench {

struct flow_set_s;

enum phase_e { INSERT, LOOKUP, READ, REMOVE };

class subject {
public:
    virtual ~subject() = default;
    // One phase over every flow of the set, in its order; the operations
    // that failed.
    virtual uint64_t run(phase_e phase, flow_set_s &flows) = 0;
    // Takes every flow out again, untimed.
    virtual void clear(void) = 0;
};

// rte_hash on the 64-byte keys, hashed with rte_hash_crc.
std::unique_ptr<subject> plain_rte_hash(void);

// rte_hash on the flow entry's key image, hashed with rte_hash_crc; an
// insert or remove also writes the entry's image (key and flow index) or
// a cleared one into a mapped file of card_bytes, at the place among
// places (a power of two) that the hash gives, as the chip write does.
std::unique_ptr<subject> fair_peer(uint64_t card_bytes, uint32_t places);

}    // namespace flow_bench
