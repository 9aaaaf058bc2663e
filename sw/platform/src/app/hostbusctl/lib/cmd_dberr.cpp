// dberr: the doorbell error activity log, or one raw entry, decoded.
#include <getopt.h>

#include <cstdio>

#include "cmd_args.hpp"
#include "dberr_log.hpp"
#include "hostbusctl/cmd.hpp"

namespace hostbusctl {

namespace {

void
dberr_cmd (int argc, char *argv[])
{
    bool raw_given = false, find_queues = false;
    uint64_t raw = 0;
    for (int c; (c = getopt(argc, argv, "e:q")) != -1;) {
        if (c == 'e') {
            raw_given = true;
            raw = arg_number(optarg);
        } else if (c == 'q') {
            find_queues = true;
        } else {
            return;
        }
    }
    // A separate flag records that -e was given, because the value alone cannot tell: "-e 0" still
    // decodes an entry of 0. This path reads nothing from the log and does not test bit 0.
    if (raw_given) {
        dberr_print(raw, find_queues);
        return;
    }
    for (int i = 0; i < DBERR_LOG_ENTRIES; i++) {
        const uint64_t entry = dberr_log_read(i);
        // Only entries with bit 0 set are printed. The index printed is the position in the log,
        // so the numbers can have gaps.
        if (entry & 1) {
            printf("\nentry %d (0x%lx)\n", i, static_cast<unsigned long>(entry));
            dberr_print(entry, find_queues);
        }
    }
}

}    // namespace

HOSTBUSCTL_COMMAND(dberr, "display doorbell_err_activity_log entries",
                   "dberr [-q][-e <hexdigits>]\n"
                   "    -e <hexdigits>     decode raw entry (e.g. hlqview read)\n"
                   "    -q                 decode qstate addr/lif/qtype/qid\n",
                   dberr_cmd);

}    // namespace hostbusctl
