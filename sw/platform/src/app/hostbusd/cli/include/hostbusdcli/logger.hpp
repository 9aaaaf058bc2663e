// The daemon's logger "hostbusd" into the system log, and the PCIe
// libraries' log hooks pointed at it.
#pragma once

#include <functional>
#include <string>

struct pciemgrenv_t;

namespace hostbusd {

// Takes each formatted message with its identity and system-log priority.
using syslog_writer_t =
    std::function<void(const std::string &ident, int priority, const std::string &text)>;
// Tests put their own writer in place of the system log; empty restores it.
void set_syslog_writer(syslog_writer_t writer);

// Makes the logger (once per process; with log_stdout it also writes to
// standard output) and hands the PCIe libraries its hooks. The process
// ends with status 1 when the logger cannot be made.
void logger_init(const pciemgrenv_t *env);

}    // namespace hostbusd
