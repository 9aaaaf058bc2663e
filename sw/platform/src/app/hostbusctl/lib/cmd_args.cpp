/*
 * Turns command-line words into numbers and checked ports, and puts a show routine between opening
 * and closing the device layer. A statistics command's -p value goes through arg_port, so it has
 * passed port_check before it is stored. The hex dump is independent of both and only formats
 * bytes the caller already holds.
 */
#include "cmd_args.hpp"

#include <getopt.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "hostbus/pciehdev.hpp"
#include "hostbusctl/ports.hpp"
#include "odds/text.hpp"

namespace hostbusctl {

namespace {

constexpr size_t DUMP_LINE_BYTES = 16;
constexpr size_t DUMP_TEXT = 80;

}    // namespace

uint64_t
arg_number (const char *text)
{
    // Base 0 lets the prefix choose the base: "0x10" gives 16, "010" gives 8. Text without a
    // leading number gives 0.
    return strtoull(text, nullptr, 0);
}

int
arg_port (const char *text)
{
    const int port = static_cast<int>(arg_number(text));
    port_check(port);
    return port;
}

void
devlayer_open (void)
{
    if (pciehdev_open(nullptr) < 0) {
        printf("pciehdev_open failed\n");
        exit(1);
    }
}

void
devlayer_show (void (*show)(int argc, char *argv[]), int argc, char *argv[])
{
    devlayer_open();
    show(argc, argv);
    pciehdev_close();
}

void
hex_dump (uint64_t addr, const uint8_t *bytes, size_t count)
{
    for (size_t off = 0; off < count; off += DUMP_LINE_BYTES) {
        char text[DUMP_TEXT];
        // The last line takes what is left: a count of 20 prints 16 bytes, then 4.
        const size_t n = std::min(DUMP_LINE_BYTES, count - off);
        printf("%08lx: %s\n", static_cast<unsigned long>(addr + off),
               hex_format(text, sizeof(text), bytes + off, n));
    }
}

bool
stats_options (int argc, char *argv[], stats_options_s *opts)
{
    *opts = {default_port(), 0, false};
    for (int c; (c = getopt(argc, argv, "acp:")) != -1;) {
        switch (c) {
        case 'a':
            opts->all = 1;
            break;
        case 'c':
            opts->clear = true;
            break;
        case 'p':
            opts->port = arg_port(optarg);
            break;
        default:
            return false;
        }
    }
    return true;
}

}    // namespace hostbusctl
