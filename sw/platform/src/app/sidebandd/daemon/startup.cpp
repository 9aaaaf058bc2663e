/*
 * Starts the daemon and then keeps its main thread waiting. run creates the IPC service and
 * logger, takes the transport list from the command line and starts the event thread, which builds
 * the NCSI handlers in InitNcsiMgr on its own loop. The globals that thread reads, ipc_service,
 * transport_modes and g_loop, must therefore be set before it starts. The main thread meanwhile
 * sits in wait_loop, which joins the event thread in one-second steps so that it can act on
 * SIGUSR1 in between.
 */
#include "sidebandd/startup.hpp"

#include <errno.h>
#include <sched.h>
#include <signal.h>
#include <time.h>

#include <algorithm>
#include <cstdlib>

#include "ipc/ipc.hpp"
#include "sdk/lib/event_thread/event_thread.hpp"
#include "sdk/lib/pal/pal.hpp"
#include "sdk/lib/runenv/runenv.hpp"
#include "sdk/platform/ncsi/mctp_transport.hpp"
#include "sdk/platform/ncsi/rbt_transport.hpp"
#include "sdk/trace.hpp"
#include "sidebandd/cmd_server.hpp"
#include "sidebandd/log.hpp"
#include "sidebandd/sdk_ipc.hpp"

namespace sidebandd {

// Entries have the form MODE or MODE:interface, such as "MCTP" or "RBT:oob_mnic0".
std::vector<std::string> transport_modes;
std::vector<sdk::platform::ncsi::CmdHndler *> engine_handlers;
std::shared_ptr<IpcService> ipc_service;

namespace {

using sdk::lib::runenv;
using sdk::platform::ncsi::CmdHndler;
namespace et = sdk::event_thread;

constexpr int k_alternate_level = spdlog::level::info;
constexpr char k_oob_ifname[] = "oob_mnic0";
constexpr char k_oob_rj45_ifname[] = "oob_mnic0_rj45";
// Board ids of CPLD register 0x80 that keep an operating-system state.
constexpr int k_os_state_boards[] = {0x45, 0x46, 0x47, 0x49, 0x4A};

// Set in the signal handler and cleared in wait_loop; volatile sig_atomic_t is the type a handler
// may portably write.
volatile sig_atomic_t g_sigusr1;
et::event_thread *g_sidebandd_event_thread;
struct ev_loop *g_loop;

// Keeps the handler the factory gave, or records the failed entry.
void
keep_handler (CmdHndler *h, const std::string &mode)
{
    // One failed entry does not stop the others: InitNcsiMgr goes on with the next. The boot
    // status is written per entry, not once for the whole list.
    if (h == nullptr) {
        SIDEBANDD_LOG_ERR("cannot use %s transport mode for NCSI", mode.c_str());
        sdk::lib::cpld_write_ncsi_boot_status(NCSI_BOOT_FAILED);
        return;
    }
    engine_handlers.push_back(h);
    sdk::lib::cpld_write_ncsi_boot_status(NCSI_BOOT_UP);
}

// An RBT entry.
void
init_rbt (std::string ifname, const std::string &mode, const std::string &profile,
          struct ev_loop *loop)
{
    // The feature query applies to this name alone. The RJ45 name passes without it, which is why
    // it is mapped to the same interface only further down; mapping it earlier would subject it to
    // the query too.
    if (ifname == k_oob_ifname) {
        auto ret = runenv::is_feature_enabled(sdk::lib::FEATURE_OOB_MGMT);
        if (ret != sdk::lib::FEATURE_ENABLED) {
            SIDEBANDD_LOG_INFO("NCSI feature is not possible on %s interface. Feature query "
                               "response %s", ifname.c_str(), runenv::err_str(ret));
            sdk::lib::cpld_write_ncsi_boot_status(NCSI_BOOT_FAILED);
            return;
        }
    }
    SIDEBANDD_LOG_INFO("Initializing ncsi transport in %s mode over %s interface", mode.c_str(),
                       ifname.c_str());
    if (ifname == k_oob_rj45_ifname) {
        ifname = k_oob_ifname;
    }
    auto xport = new sdk::platform::ncsi::rbt_transport("RBT_" + ifname, ifname);
    keep_handler(CmdHndler::factory(ipc_service, xport, profile, loop), mode);
}

// Writes the OS state register on the listed boards, and there just for a diagnostic or gold
// image; with another image the register is left alone. A failed write is logged and startup
// continues.
void
set_os_state (void)
{
    int board = sdk::lib::cpld_reg_rd(CPLD_REG_BOARD_ID) & 0xFF;
    if (std::find(std::begin(k_os_state_boards), std::end(k_os_state_boards), board) ==
        std::end(k_os_state_boards)) {
        return;
    }
    if (runenv::is_diag_image()) {
        if (int rc = sdk::lib::cpld_reg_wr(CPLD_REG_OS_STATE, OS_STATE_EXTDIAG)) {
            SIDEBANDD_LOG_ERR("Failed to set OS state for extdiag fw: %d", rc);
        }
    } else if (runenv::is_gold_image()) {
        if (int rc = sdk::lib::cpld_reg_wr(CPLD_REG_OS_STATE, OS_STATE_GOLDFW)) {
            SIDEBANDD_LOG_ERR("Failed to set OS state for goldfw: %d", rc);
        }
    } else {
        SIDEBANDD_LOG_INFO("OS state not set as not a gold or extdiag fw.");
    }
}

// Only sets a flag, because logging and changing the level are not async-signal-safe; wait_loop
// does that work.
void
on_sigusr1 (int)
{
    g_sigusr1 = 1;
}

void
event_thread_init (void *)
{
    SIDEBANDD_LOG_INFO("Inside thread func. calling InitNcsiMgr() now");
    // Replies to the port-info requests reach the engine on its own thread.
    if (sdk::ipc::ipc_init_ev(k_ipc_client_id, g_loop) != sdk::SDK_RET_OK) {
        SIDEBANDD_LOG_ERR("Failed to attach the IPC client %u", k_ipc_client_id);
    }
    // Runs even if the IPC client could not be attached, so the transports still come up in that
    // case.
    InitNcsiMgr(g_loop);
}

void
event_thread_exit (void *)
{
    SIDEBANDD_LOG_INFO("sidebandd event thread exiting ..");
}

}    // namespace

// Keeps empty entries: "a,,b" gives three and an empty string gives one. InitNcsiMgr treats an
// empty entry as an invalid mode.
std::vector<std::string>
split_transport_list (const std::string &arg)
{
    std::vector<std::string> entries;
    size_t at = 0;
    for (;;) {
        size_t comma = arg.find(',', at);
        // Without a further comma the count is huge and substr stops at the end of the string. For
        // "RBT:x,MCTP" the first pass takes 5 characters from 0, the second takes the rest from 6.
        entries.push_back(arg.substr(at, comma - at));
        if (comma == std::string::npos) {
            return entries;
        }
        at = comma + 1;
    }
}

// An unknown mode ends the setup at once: later entries and set_os_state are skipped, while
// handlers already built stay in engine_handlers. An entry whose handler could not be made does
// not end it.
void
InitNcsiMgr (struct ev_loop *loop)
{
    std::string profile = card_feature_profile();
    for (const std::string &entry : transport_modes) {
        size_t colon = entry.find(':');
        std::string mode = entry.substr(0, colon);
        SIDEBANDD_LOG_INFO("transport_modes.size() %ld, xport_mode %s\n",
                           static_cast<long>(transport_modes.size()), mode.c_str());
        // An entry without a colon needs its own case: npos + 1 wraps to 0, so substr would return
        // the whole entry as the interface name.
        if (mode == "RBT") {
            init_rbt(colon == std::string::npos ? "" : entry.substr(colon + 1), mode, profile,
                     loop);
        } else if (mode == "MCTP") {
            SIDEBANDD_LOG_INFO("Initializing ncsi transport in %s mode", mode.c_str());
            keep_handler(CmdHndler::factory(ipc_service,
                                            new sdk::platform::ncsi::mctp_transport("MCTP"),
                                            profile, loop),
                         mode);
        } else {
            SIDEBANDD_LOG_INFO("Invalid transport mode: %s", entry.c_str());
            sdk::lib::cpld_write_ncsi_boot_status(NCSI_BOOT_FAILED);
            return;
        }
    }
    SIDEBANDD_LOG_INFO("NCSI interface is UP !");
    set_os_state();
}

// A lower spdlog level is more verbose, so toggling makes sense only if configured is above
// alternate. With warn (3) and info (2) the level goes 3, 2, 3; with debug (1) nothing happens.
void
toggle_level (spdlog::logger &logger, int configured, int alternate)
{
    if (configured <= alternate) {
        return;
    }
    if (logger.level() == configured) {
        logger.set_level(static_cast<spdlog::level::level_enum>(alternate));
        SIDEBANDD_LOG_INFO("Log level set to %s", level_name(alternate));
    } else {
        // Logged before the level is raised, as the higher level would suppress this information
        // line. The other branch lowers the level first for the same reason.
        SIDEBANDD_LOG_INFO("Log level set to %s", level_name(configured));
        logger.set_level(static_cast<spdlog::level::level_enum>(configured));
    }
}

// Returns 0 once the thread has been joined, otherwise the error number of the join.
int
wait_loop (pthread_t thread, const char *name, int configured)
{
    struct sigaction sa = {};
    sa.sa_handler = on_sigusr1;
    sigemptyset(&sa.sa_mask);
    // Without a handler, SIGUSR1 would end the process by default.
    sigaction(SIGUSR1, &sa, nullptr);
    for (;;) {
        timespec deadline;
        // pthread_timedjoin_np takes an absolute time on CLOCK_REALTIME, so the deadline is
        // computed anew for each round.
        clock_gettime(CLOCK_REALTIME, &deadline);
        deadline.tv_sec += 1;
        int rc = pthread_timedjoin_np(thread, nullptr, &deadline);
        if (rc == ETIMEDOUT) {
            // Several signals within one round count as a single toggle, since the flag does not
            // count.
            if (g_sigusr1) {
                toggle_level(*logger(), configured, k_alternate_level);
                g_sigusr1 = 0;
            }
            continue;
        }
        if (rc != 0) {
            SIDEBANDD_LOG_ERR("pthread_join failure, thread %s, err : %d", name, rc);
        }
        return rc;
    }
}

int
run (int argc, char **argv)
{
    ipc_service = std::make_shared<sdk_ipc>();
    auto log = make_logger();
    sdk::lib::logger::trace_cb_ = trace_cb;
    SIDEBANDD_LOG_INFO("======== starting sidebandd app =========");
    // The argument replaces the list as a whole; without one, transport_modes is used as it
    // stands.
    if (argc > 1) {
        transport_modes.clear();
        for (const std::string &entry : split_transport_list(argv[1])) {
            SIDEBANDD_LOG_INFO("user provided transport: %s", entry.c_str());
            transport_modes.push_back(entry);
        }
    }
    int configured = level_from_env();
    SIDEBANDD_LOG_INFO("Log level set to %s", level_name(configured));
    log->set_level(static_cast<spdlog::level::level_enum>(configured));

    g_sidebandd_event_thread = et::event_thread::factory(
        "sidebandd_ev", k_ev_thread_id, sdk::lib::THREAD_ROLE_CONTROL, 0, event_thread_init,
        event_thread_exit, nullptr, sched_get_priority_max(SCHED_OTHER), SCHED_OTHER, 0);
    if (g_sidebandd_event_thread == nullptr) {
        SIDEBANDD_LOG_ERR("ASSERT FAILURE((sidebandd_event_thread != NULL))");
        SIDEBANDD_LOG_ERR("Failed to spawn sidebandd event thread");
        abort();
    }
    SIDEBANDD_LOG_INFO("sidebandd_ev thread created");
    // Must precede start(): event_thread_init reads g_loop on the new thread.
    g_loop = g_sidebandd_event_thread->loop();
    g_sidebandd_event_thread->start();

    SIDEBANDD_LOG_INFO("Starting CLI thread");
    SpawnNcsiCmdServerThread();

    if (wait_loop(g_sidebandd_event_thread->pthread_id(), g_sidebandd_event_thread->name(),
                  configured) != 0) {
        return EXIT_FAILURE;
    }
    SIDEBANDD_LOG_INFO("should never reach here. Exiting sidebandd app !");
    return 0;
}

}    // namespace sidebandd
