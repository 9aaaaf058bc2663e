// Transactions the card sends up a port to the host's memory: reads and
// writes on behalf of a requester, and raw TLPs. They need the host up on
// the port (negative otherwise). The host's memory is libhostmem's, at the
// untagged bus addresses.
#pragma once

#include <cstddef>
#include <cstdint>

// Host memory pages; an access never crosses one.
constexpr size_t HOSTMEM_PG_SIZE = 4096;
size_t hostmem_pg_size(void);

// Up to `size` bytes, stopping at the end of the page: the bytes moved,
// or negative.
int hostmem_read(int port, uint16_t reqid, uint64_t addr, void *buf, size_t size);
int hostmem_write(int port, uint16_t reqid, uint64_t addr, const void *buf, size_t size);

// What became of the last raw TLP.
struct rawtlp_status_t {
    uint32_t completed;    // a completion (reads) or a posted write went out
    uint32_t unsupported;  // a type the port does not send
    uint32_t malformed;    // a header or length that does not add up
    uint32_t cpl_bytes;    // bytes of the completion in the response
};

// Sends the TLP in `nbytes` of 32-bit words (header first, then a write's
// payload): memory read and write, 32- and 64-bit addresses. A read's data
// goes to `response` (up to `resplen` bytes). Negative for a bad port, a
// link without host or missing buffers; what went wrong with the TLP
// itself is in *status.
int rawtlp_send(int port, const uint32_t *words, size_t nbytes, void *response, size_t resplen,
                rawtlp_status_t *status);
// Prints the errors of *status on standard error: negative when there are any.
int rawtlp_sta_errs(int port, const rawtlp_status_t *status);
