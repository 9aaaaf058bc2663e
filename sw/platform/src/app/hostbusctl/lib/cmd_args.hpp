// What the commands share: numbers and ports from their command lines, and
// the device layer around a show routine.
#pragma once

#include <cstddef>
#include <cstdint>

namespace hostbusctl {

// A number in C notation (decimal, 0x hexadecimal, leading-0 octal).
uint64_t arg_number(const char *text);
// The port an option names; a port the map does not have ends the process
// (port_check).
int arg_port(const char *text);

// Attaches to the device layer, or ends the process with status 1 after
// "pciehdev_open failed" on standard output.
void devlayer_open(void);
// The show routine given the command's own words, inside open and close.
void devlayer_show(void (*show)(int argc, char *argv[]), int argc, char *argv[]);

// The options of the statistics commands: -a (every counter, also 0), -c
// (clear instead of show) and -p <port> (else the default port).
struct stats_options_s {
    int port;
    int all;
    bool clear;
};
// False after an option the commands do not take.
bool stats_options(int argc, char *argv[], stats_options_s *opts);

// Lines of up to 16 bytes, "<address>: <bytes in hex>", the first line's
// address being `addr`.
void hex_dump(uint64_t addr, const uint8_t *bytes, size_t count);

}    // namespace hostbusctl
