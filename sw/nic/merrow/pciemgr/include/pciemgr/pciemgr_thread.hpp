// The PCIe manager's thread "pciemgr" of the agent process: it runs the
// PCIe manager server with its own logger "hostbusd" into the system log,
// and lets the thread that spawned it wait until the server has started.
#pragma once

#include <cstdarg>
#include <memory>

#include <spdlog/spdlog.h>

#include "qdx/service_entries.hpp"

namespace qdxpciemgr::pciemgrapi {

// The thread's entry, with its thread object; does not return while the
// server runs.
void *pciemgr_thread_start(void *ctxt);
// The server's start-up report: once only; a second one ends the process.
void pciemgr_started(void);
// Returns once the server has reported its start.
void pciemgr_wait_for_startup(void);
// The two above, as the agent hands them to the skeleton.
core::pciemgr_entries_s pciemgr_thread_entries(void);

// Builds the logger and hands the PCIe libraries the callbacks below.
void logger_init(void);
// The logger's level from HOSTBUSD_LOG_LEVEL ("debug", "info", "warn",
// "error"; debug for anything else or nothing).
spdlog::level::level_enum logger_level_from_env(void);

// The PCIe libraries' log lines: formatted into 1,024 bytes (cut at 1,023
// characters), one trailing newline dropped.
void pciemgr_log_debug(const char *fmt, va_list ap);
void pciemgr_log_info(const char *fmt, va_list ap);
void pciemgr_log_warn(const char *fmt, va_list ap);
void pciemgr_log_error(const char *fmt, va_list ap);
void pciemgr_log_flush(void);

// Null until logger_init; kept for the life of the process.
extern spdlog::logger *g_pciemgr_logger;

}    // namespace qdxpciemgr::pciemgrapi
