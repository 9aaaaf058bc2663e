/*
 * Moves data between a caller's buffer and host memory, either directly or by carrying out a raw
 * TLP. Both ways end in one helper that refuses while the port's host is not up and stops at the
 * end of a page. Direct callers therefore get a byte count that may be short and must continue
 * from there, while the TLP path loops by itself.
 */
#include "pciesvc/hostmem_tlp.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "callrecord/callrecord.hpp"
#include "hostmem/hostmem.hpp"
#include "pcieport/pcieport.hpp"

namespace {

bool
host_up (int port)
{
    const pcieport_info_t *info =
        port >= 0 && port < PCIEPORT_NPORTS ? pcieport_info_get_or_map(1) : nullptr;
    return info && info->pcieport[port].state >= PCIEPORTST_UP;
}

// With pages of 4096 bytes, 64 bytes at 0xff0 are cut to the 16 left in the page.
size_t
to_page_end (uint64_t addr, size_t size)
{
    return std::min<size_t>(size, HOSTMEM_PG_SIZE - addr % HOSTMEM_PG_SIZE);
}

std::string
access_args (int port, uint16_t reqid, uint64_t addr, size_t size)
{
    char args[64];
    snprintf(args, sizeof(args), "%d 0x%04x 0x%lx %zu", port, reqid, addr, size);
    return args;
}

// Returns the bytes moved or -1. A null buffer is accepted only with a size of zero.
int
mem_access (int port, uint64_t addr, void *buf, size_t size, bool write)
{
    if (!host_up(port) || (buf == nullptr && size) || addr >= hostmem::BUS_ADDR_LIMIT) {
        return -1;
    }
    const size_t n = to_page_end(addr, size);
    const sdk::sdk_ret_t rc = write ? hostmem::write(addr, buf, n) : hostmem::read(addr, buf, n);
    return rc == sdk::SDK_RET_OK ? static_cast<int>(n) : -1;
}

// TLP header, first word: format in bits 29-31, type 24-28, length in
// words 0-9 (0 meaning 1024).
struct tlp_s {
    bool write;
    bool addr64;
    uint32_t len;
    uint64_t addr;
};

bool
parse_tlp (const uint32_t *w, size_t nwords, tlp_s *t)
{
    if (nwords < 3) {
        return false;
    }
    // Format bit 1 marks a write and bit 0 a 64-bit address. A first word of 0x40000001 has format
    // 2 and type 0: a write of one word, 4 bytes, behind a three-word header.
    const uint32_t fmt = w[0] >> 29, type = (w[0] >> 24) & 0x1F;
    t->write = fmt & 0x2;
    t->addr64 = fmt & 0x1;
    t->len = 4 * ((w[0] & 0x3FF) ? (w[0] & 0x3FF) : 1024);
    const size_t hdr = t->addr64 ? 4 : 3;
    // Must come before the address is read, since a 64-bit address takes the fourth word.
    if (type != 0 || fmt > 3 || nwords < hdr) {
        return false;
    }
    t->addr = t->addr64 ? (static_cast<uint64_t>(w[2]) << 32 | (w[3] & ~3u)) : (w[2] & ~3u);
    // A write must bring exactly the words its length announces: the example above needs 3 + 1 = 4
    // words.
    return !t->write || nwords == hdr + t->len / 4;
}

}    // namespace

size_t
hostmem_pg_size (void)
{
    return HOSTMEM_PG_SIZE;
}

int
hostmem_read (int port, uint16_t reqid, uint64_t addr, void *buf, size_t size)
{
    return callrecord::serve("hostmem_read", access_args(port, reqid, addr, size),
                             [&] { return mem_access(port, addr, buf, size, false); });
}

int
hostmem_write (int port, uint16_t reqid, uint64_t addr, const void *buf, size_t size)
{
    return callrecord::serve("hostmem_write", access_args(port, reqid, addr, size), [&] {
        // The cast is only there to share the helper; with `write` set the buffer is passed on to
        // be read.
        return mem_access(port, addr, const_cast<void *>(buf), size, true);
    });
}

int
rawtlp_send (int port, const uint32_t *words, size_t nbytes, void *response, size_t resplen,
             rawtlp_status_t *status)
{
    return callrecord::serve(
        "rawtlp_send",
        [&] {
            char args[48];
            snprintf(args, sizeof(args), "%d %zu 0x%08x", port, nbytes,
                     words && nbytes >= 4 ? words[0] : 0);
            return std::string(args);
        },
        [&] {
            // Only a call that cannot be carried out at all returns -1. A TLP that is rejected
            // returns 0 and is reported through `status`, so callers have to look at both.
            if (!host_up(port) || words == nullptr || status == nullptr || nbytes % 4) {
                return -1;
            }
            *status = {};
            tlp_s t{};
            const uint32_t fmt_type = nbytes >= 4 ? words[0] >> 24 : 0;
            if (!parse_tlp(words, nbytes / 4, &t)) {
                // A well-formed header of a type other than memory is unsupported.
                (nbytes >= 12 && (fmt_type & 0x1F) != 0 ? status->unsupported
                                                        : status->malformed) = 1;
                return 0;
            }
            // Serves both directions: it holds a write's payload, or collects what a read returns.
            std::string data(t.len, '\0');
            if (t.write) {
                memcpy(data.data(), words + (t.addr64 ? 4 : 3), t.len);
            }
            // One round for each page touched. A failure part way ends the TLP as malformed, but
            // pages written before it stay written.
            for (size_t done = 0; done < t.len;) {
                const int n = mem_access(port, t.addr + done, data.data() + done, t.len - done, t.write);
                if (n <= 0) {
                    status->malformed = 1;
                    return 0;
                }
                done += static_cast<size_t>(n);
            }
            if (!t.write && response) {
                // The response is cut to the caller's buffer, and cpl_bytes says how much was
                // copied; without a buffer it stays 0.
                status->cpl_bytes = static_cast<uint32_t>(std::min(resplen, data.size()));
                memcpy(response, data.data(), status->cpl_bytes);
            }
            status->completed = 1;
            return 0;
        });
}

// Prints a line for each error flag that is set and returns -1 if there was one. The completed
// flag is not looked at, so an all-zero status returns 0.
int
rawtlp_sta_errs (int port, const rawtlp_status_t *status)
{
    if (status == nullptr) {
        return -1;
    }
    const struct {
        uint32_t set;
        const char *what;
    } errs[] = {{status->unsupported, "unsupported request"}, {status->malformed, "malformed tlp"}};
    int rc = 0;
    for (const auto &e : errs) {
        if (e.set) {
            fprintf(stderr, "rawtlp%d: %s\n", port, e.what);
            rc = -1;
        }
    }
    return rc;
}
