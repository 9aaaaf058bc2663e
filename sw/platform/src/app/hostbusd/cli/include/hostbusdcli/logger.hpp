// The daemon's logger "hostbusd" into the system log (tests put their own
// writer in its place with utils::syslog_sink::set_writer), and the PCIe
// libraries' log hooks pointed at it.
#pragma once

struct pciemgrenv_t;

namespace hostbusd {

// Makes the logger (once per process; with log_stdout it also writes to
// standard output) and hands the PCIe libraries its hooks. The process
// ends with status 1 when the logger cannot be made.
void logger_init(const pciemgrenv_t *env);

}    // namespace hostbusd
