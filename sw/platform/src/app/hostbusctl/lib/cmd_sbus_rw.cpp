// sbus_rw: one SerDes bus register read or written.
#include <getopt.h>

#include <cstdio>

#include "cmd_args.hpp"
#include "hostbusctl/cmd.hpp"
#include "pciesvc/pciesd.hpp"
#include "sbus_lock.hpp"

namespace hostbusctl {

namespace {

void
sbus_rw_cmd (int argc, char *argv[])
{
    // Flags rather than a test of the values, because 0 can be given as an address or a register.
    bool have_addr = false, have_reg = false, bad = false;
    uint32_t addr = 0, reg = 0;
    for (int c; (c = getopt(argc, argv, "a:r:")) != -1;) {
        if (c == 'a') {
            addr = static_cast<uint32_t>(arg_number(optarg));
            have_addr = true;
        } else if (c == 'r') {
            reg = static_cast<uint32_t>(arg_number(optarg));
            have_reg = true;
        } else {
            // Parsing goes on after a bad option; the single check below then covers bad and
            // missing options together.
            bad = true;
        }
    }
    if (bad || !have_addr || !have_reg) {
        fprintf(stderr, "Usage: %s -a <addr> -r <register> [<data>]\n", argv[0]);
        return;
    }
    sbus_lock_init();
    // A word left after the options is the data and makes this a write; without one the register
    // is read. The word is converted before locking, so that the lock spans just the bus access.
    if (optind < argc) {
        const uint32_t data = static_cast<uint32_t>(arg_number(argv[optind]));
        sbus_lock();
        pciesd_sbus_wr(addr, reg, data, 1);
        sbus_unlock();
        return;
    }
    sbus_lock();
    const uint32_t value = pciesd_sbus_rd(addr, reg);
    sbus_unlock();
    // The value is held in a local, so printing happens after the lock is released.
    printf("%02d:0x%08x 0x%08x\n", addr, reg, value);
}

}    // namespace

HOSTBUSCTL_COMMAND(sbus_rw, "sbus register read/write",
                   "sbus_rw -a <addr> -r <register> [<data>]\n"
                   "    -a <addr>          receiver address\n"
                   "    -r <register>      register address\n"
                   "    <data>             data to write (else read)\n",
                   sbus_rw_cmd);

}    // namespace hostbusctl
