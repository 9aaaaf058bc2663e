// pmt: the match table through the device layer; "pmt -i <index>" edits
// one entry interactively instead.
#include <cstdio>
#include <cstring>

#include "cmd_args.hpp"
#include "hostbus/pciehw.hpp"
#include "hostbusctl/cmd.hpp"
#include "pmt_edit.hpp"

namespace hostbusctl {

namespace {

void
pmt_cmd (int argc, char *argv[])
{
    if (argc >= 3 && strcmp(argv[1], "-i") == 0) {
        devlayer_open();
        pmt_editor(argv[2], stdin);
        pciehdev_close();
        return;
    }
    devlayer_show(pciehw_pmt_show, argc, argv);
}

}    // namespace

HOSTBUSCTL_COMMAND(pmt, "pcie match table tcam entries",
                   "pmt [-bcir] [<pmti>]\n"
                   "    -b         include bar PMT entries\n"
                   "    -c         include cfg PMT entries\n"
                   "    -i         interactive edit PMT entry\n"
                   "    -r         raw format\n"
                   "    <pmti>     display entry details for index <pmti>\n",
                   pmt_cmd);

}    // namespace hostbusctl
