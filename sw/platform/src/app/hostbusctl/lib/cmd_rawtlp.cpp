// rawtlp: transactions from the card up a port into the server's memory:
// reads shown as a hex dump or written raw to standard output, writes of
// 4- or 8-byte values, and raw TLPs of up to 12 words.
#include <getopt.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "cmd_args.hpp"
#include "hostbusctl/cmd.hpp"
#include "hostbusctl/ports.hpp"
#include "pcieport/portcfg.hpp"
#include "pciesvc/hostmem_tlp.hpp"

namespace hostbusctl {

namespace {

// Upper bound of one hostmem_read, and the size of the buffer it fills.
constexpr size_t READ_CHUNK = 256;
constexpr int RAW_MAX_WORDS = 12;
constexpr size_t RAW_RESPONSE = 32;

// Who the transactions come from: a port and its requester id.
struct requester {
    int port;
    uint16_t reqid;
    // Tells a requester id of 0 given with -r from no -r at all.
    bool reqid_given;
};

// bus:device.function, or a number.
uint16_t
parse_reqid (const char *text)
{
    unsigned bus = 0, dev = 0;
    int fn = 0;
    // All three parts must match, else the text is taken as a plain number. "03:01.2" gives 3 << 8
    // | 1 << 3 | 2 = 0x030A; the masks keep each part within its 8, 5 and 3 bits.
    if (sscanf(text, "%02x:%02x.%d", &bus, &dev, &fn) == 3) {
        return static_cast<uint16_t>((bus & 0xFF) << 8 | (dev & 0x1F) << 3 | (fn & 7));
    }
    return static_cast<uint16_t>(arg_number(text));
}

// The port's hardware bridge, device 0 function 0 on its bus.
uint16_t
bridge_reqid (int port)
{
    uint8_t bus = 0;
    // bus starts at 0, so the id is 0 if the read stores nothing. Device and function are 0, which
    // leaves just the bus in the high byte.
    portcfg_read_bus(port, &bus, nullptr, nullptr);
    return static_cast<uint16_t>(bus << 8);
}

// -p and -r, and the sub-command's own options: false for an unknown one.
template <typename Other>
bool
parse_options (int argc, char *argv[], const char *optstring, requester &req, Other other)
{
    req = {default_port(), 0, false};
    // Zero makes getopt start afresh. The dispatcher's words have been shifted by one for the
    // sub-command, so scanning must begin again with this argv.
    optind = 0;
    for (int c; (c = getopt(argc, argv, optstring)) != -1;) {
        if (c == 'p') {
            req.port = arg_port(optarg);
        } else if (c == 'r') {
            req.reqid = parse_reqid(optarg);
            req.reqid_given = true;
        } else if (!other(c)) {
            return false;
        }
    }
    // Looked up only after the whole option loop, so that the bridge is that of the final -p
    // wherever it stands on the line.
    if (!req.reqid_given) {
        req.reqid = bridge_reqid(req.port);
    }
    return true;
}

void
memrd_usage (const char *name)
{
    fprintf(stderr,
            "Usage: %s [-p <port>][-r <reqid>] <addr> [<size>]\n"
            "    -p <port>  use port <port> (default 0)\n"
            "    -r <reqid> use requester id <reqid> (default use hw bridge bdf)\n"
            "    <addr>     target read address\n"
            "    <size>     target read size (default 4)\n",
            name);
}

// memrd and memcat: reads of at most 256 bytes until the size is read.
void
memread (int argc, char *argv[], bool cat)
{
    requester req;
    // There are no options beyond the shared two, so the lambda refuses whatever reaches it. After
    // parsing, optind points at the address, which is required.
    if (!parse_options(argc, argv, "p:r:", req, [](int) { return false; }) || optind >= argc) {
        memrd_usage(argv[0]);
        return;
    }
    uint64_t addr = arg_number(argv[optind]);
    uint64_t left = optind + 1 < argc ? arg_number(argv[optind + 1]) : 4;
    // Checked before the first read, so a refused memcat sends no transaction.
    if (cat && isatty(STDOUT_FILENO)) {
        fprintf(stderr, "redirect stdout for memcat binary data\n");
        return;
    }
    // A size of 600 goes out as 256, 256 and 88 bytes if each read is filled. A shorter read
    // advances by what it returned, and the next one starts there; a size of 0 reads nothing.
    while (left) {
        uint8_t buf[READ_CHUNK];
        const size_t want = std::min<uint64_t>(left, READ_CHUNK);
        const int n = hostmem_read(req.port, req.reqid, addr, buf, want);
        if (n < 0) {
            fprintf(stderr, "hostmem_read failed: %d\n", n);
            return;
        }
        // No progress: without this return the loop would repeat the same read for ever.
        if (n == 0) {
            return;
        }
        if (cat) {
            fwrite(buf, 1, static_cast<size_t>(n), stdout);
        } else {
            hex_dump(addr, buf, static_cast<size_t>(n));
        }
        addr += static_cast<uint64_t>(n);
        left -= static_cast<uint64_t>(n);
    }
}

void
memwr_usage (void)
{
    fprintf(stderr,
            "Usage: memwr [-p <port>][-r <reqid>][-s 4|8] <addr> <val1> <val2> ...\n"
            "    -p <port>  use port <port> (default 0)\n"
            "    -r <reqid> use requester id <reqid> (default use hw bridge bdf)\n"
            "    -s 4|8     write size (default 4)\n"
            "    <addr>     target read address\n"
            "    <val>      value(s) to write\n");
}

// One value, all of its bytes: a write that stops at a page end goes on
// at the next page.
bool
write_value (const requester &req, uint64_t &addr, const uint8_t *bytes, size_t size)
{
    // addr is the caller's own variable and moves with each accepted byte, so after a full value
    // it already points at the place of the next one.
    for (size_t done = 0; done < size;) {
        const int n = hostmem_write(req.port, req.reqid, addr, bytes + done, size - done);
        // Zero counts as failure too, since a write without progress would loop endlessly. Bytes
        // accepted before the failure stay written.
        if (n <= 0) {
            fprintf(stderr, "hostmem_write failed: %d\n", n);
            return false;
        }
        done += static_cast<size_t>(n);
        addr += static_cast<uint64_t>(n);
    }
    return true;
}

void
memwr (int argc, char *argv[])
{
    requester req;
    size_t size = 4;
    bool size_ok = true;
    // The lambda stores the size through its captures and returns true even for a bad one; size_ok
    // carries that verdict to the check after parsing.
    const bool parsed = parse_options(argc, argv, "p:r:s:", req, [&](int c) {
        if (c != 's') {
            return false;
        }
        size = arg_number(optarg);
        size_ok = size == 4 || size == 8;
        return true;
    });
    if (!parsed || !size_ok || optind >= argc) {
        memwr_usage();
        return;
    }
    uint64_t addr = arg_number(argv[optind]);
    // Values go to consecutive addresses, 4 or 8 bytes apart. With an address alone the loop does
    // not run and nothing is written.
    for (int i = optind + 1; i < argc; i++) {
        const uint64_t value64 = arg_number(argv[i]);
        const uint32_t value32 = static_cast<uint32_t>(value64);
        // The bytes are sent as they lie in this processor's memory. At size 4 only the low 32
        // bits of the argument are kept: 0x1122334455 is written as 0x22334455.
        const void *value = size == 8 ? static_cast<const void *>(&value64) : &value32;
        if (!write_value(req, addr, static_cast<const uint8_t *>(value), size)) {
            return;
        }
    }
}

void
raw_usage (void)
{
    fprintf(stderr,
            "Usage: raw [-p <port>] word0 <word1...>\n"
            "    -p <port>  use port <port> (default 0)\n"
            "    <wordn>    rawtlp words (max 12 words)\n");
}

void
raw (int argc, char *argv[])
{
    requester req;
    if (!parse_options(argc, argv, "p:", req, [](int) { return false; }) || optind >= argc) {
        raw_usage();
        return;
    }
    const int count = argc - optind;
    // Must come before the loop that fills words, which has room for just RAW_MAX_WORDS.
    if (count > RAW_MAX_WORDS) {
        fprintf(stderr, "too many words (max 12)\n");
        raw_usage();
        return;
    }
    uint32_t words[RAW_MAX_WORDS];
    for (int i = 0; i < count; i++) {
        words[i] = static_cast<uint32_t>(arg_number(argv[optind + i]));
    }
    // Zeroed because the dump below prints all 32 bytes, however many the answer filled.
    uint8_t response[RAW_RESPONSE] = {};
    rawtlp_status_t status = {};
    const int r = rawtlp_send(req.port, words, 4u * count, response, sizeof(response), &status);
    if (r < 0) {
        fprintf(stderr, "rawtlp%d send failed: %d\n", req.port, r);
        return;
    }
    // A successful send is not yet a successful transaction: the status is examined apart, and on
    // an error the response is not dumped.
    if (rawtlp_sta_errs(req.port, &status) < 0) {
        return;
    }
    hex_dump(0, response, sizeof(response));
}

struct subcommand {
    const char *name;
    void (*fn)(int argc, char *argv[]);
};

// The lambdas capture nothing, so they convert to plain function pointers; they exist to fix the
// cat argument that tells memcat from memrd.
constexpr subcommand k_subcommands[] = {
    {"memrd", [](int argc, char *argv[]) { memread(argc, argv, false); }},
    {"memcat", [](int argc, char *argv[]) { memread(argc, argv, true); }},
    {"memwr", memwr},
    {"raw", raw},
};

void
rawtlp_cmd (int argc, char *argv[])
{
    for (const subcommand &sub : k_subcommands) {
        if (argc >= 2 && strcmp(argv[1], sub.name) == 0) {
            // Shifted by one so that the sub-command's name becomes argv[0], the word getopt skips
            // and memrd_usage prints.
            sub.fn(argc - 1, argv + 1);
            return;
        }
    }
    fprintf(stderr,
            "Usage: %s memrd|memcat|memwr|raw ...\n"
            "    memrd  [options]   issue memory read transaction\n"
            "    memcat [options]   memory read to stdout for hexdump\n"
            "    memwr  [options]   issue memory write transaction\n"
            "    raw    [options]   issue raw transaction\n",
            argv[0]);
}

}    // namespace

HOSTBUSCTL_COMMAND(rawtlp, "send raw tlp",
                   "rawtlp memrd|memcat|memwr|raw ...\n"
                   "    memrd  [options]   issue memory read transaction\n"
                   "    memcat [options]   memory read to stdout for hexdump\n"
                   "    memwr  [options]   issue memory write transaction\n"
                   "    raw    [options]   issue raw transaction\n",
                   rawtlp_cmd);

}    // namespace hostbusctl
