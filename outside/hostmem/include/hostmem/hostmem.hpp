// The host's memory as the card's DMA engines reach it: a sparse store in
// its own section of the card image, so that a host-driver simulator in
// another process reads what the card wrote and writes what the card reads.
//
// Addresses are host addresses as the card hands them to its DMA engines.
// Bit 63 set makes a tagged address: bits 52 to 62 carry the hardware LIF
// id of the function that makes the access and bits 0 to 51 the bus
// address. Each tag (bit 63 with one LIF id) reaches its own address space,
// as each function has its own translation on the host; an untagged address
// (bit 63 clear, bits 52 to 62 zero) reaches the host's plain bus addresses.
// So the same bus address under two tags, or tagged and untagged, never
// names the same bytes. Bytes never written read as zero.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sdk/sdk_ret.hpp"

namespace hostmem {

constexpr uint64_t HOST_ADDR_TAG = 1ull << 63;
constexpr unsigned LIF_SHIFT = 52;
constexpr uint64_t LIF_MASK = 0x7FF;    // 11 bits: 52 to 62
constexpr uint64_t BUS_ADDR_LIMIT = 1ull << LIF_SHIFT;
constexpr uint64_t PAGE_SIZE = 4096;

// The section of the card image that holds host memory, and how many pages
// of it may be written at all (the store refuses a write beyond them).
constexpr char SECTION[] = "host-memory";
constexpr uint32_t MAX_PAGES = 8192;    // 32 MiB

// address | (lif << 52) | bit 63.
constexpr uint64_t
tagged_addr (uint64_t bus_addr, uint16_t lif)
{
    return bus_addr | (static_cast<uint64_t>(lif & LIF_MASK) << LIF_SHIFT) | HOST_ADDR_TAG;
}

struct host_addr_s {
    bool tagged;
    uint16_t lif;         // 0 when untagged
    uint64_t bus_addr;    // bits 0 to 51
};

// Splits a host address; false when it is none (LIF bits without the tag).
bool decode(uint64_t addr, host_addr_s *out);

// A copy of len bytes to (write) or from (read) host memory. They refuse
// with SDK_RET_INVALID_ARG a null buffer of non-zero length or an address
// that is none, with SDK_RET_OOB a range past the bus addresses' 2^52 and
// with SDK_RET_NO_RESOURCE a write that needs more pages than the store has.
sdk::sdk_ret_t write(uint64_t addr, const void *data, uint64_t len);
sdk::sdk_ret_t read(uint64_t addr, void *data, uint64_t len);

// Empties host memory, as a reset of the card image also does.
sdk::sdk_ret_t clear(void);

// Each access this process made while the call log (callrecord) runs, with
// the tag it carried; callrecord::log_start() empties it too.
struct access_s {
    bool write;
    host_addr_s addr;
    uint64_t len;
    sdk::sdk_ret_t ret;
};
std::vector<access_s> accesses(void);

}    // namespace hostmem
