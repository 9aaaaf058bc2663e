// dberr: not in this build yet; its record keeps its place in the table.
#include "hostbusctl/cmd.hpp"

HOSTBUSCTL_COMMAND(dberr, "display doorbell_err_activity_log entries",
                   "dberr [-q][-e <hexdigits>]\n"
                   "    -e <hexdigits>     decode raw entry (e.g. hlqview read)\n"
                   "    -q                 decode qstate addr/lif/qtype/qid\n",
                   hostbusctl::cmd_not_built);
