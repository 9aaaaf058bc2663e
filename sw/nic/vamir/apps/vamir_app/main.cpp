// The pipeline agent process: its logger, the command line, the checks of
// the pipeline description and the configuration file, the pipeline's
// bring-up (which starts the core threads), the agent's servers, the
// signal handlers, the read back of the LIFs and the loop that waits for a
// stop signal.
#include <unistd.h>

#include <boost/property_tree/ptree.hpp>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "agent/core/lldp.hpp"
#include "agent/svc/agent_init.hpp"
#include "api/api_entries.hpp"
#include "api/qdx_global_init.hpp"
#include "api/qdx_lif.hpp"
#include "app_sim/program_kyv_rss.hpp"
#include "pciemgr/pciemgr_thread.hpp"
#include "qdx/service_entries.hpp"
#include "qdx/trace_cb.hpp"
#include "rareva/rareva_thread.hpp"
#include "sdk/json_read.hpp"
#include "sdk/trace.hpp"
#include "utils/trace/trace.hpp"
#include "vamir_app/agent_paths.hpp"
#include "vamir_app/agent_trace.hpp"
#include "vamir_app/app_options.hpp"

namespace {

using sdk::types::trace_level_e;

constexpr char PIPELINE_NAME[] = "vamir";
constexpr uint64_t LOG_FILE_SIZE = 20971520;
constexpr size_t LOG_FILE_COUNT = 4;
constexpr useconds_t FLAG_LOOP_SLEEP_US = 100000;
constexpr int FLAG_STOPPED = 1;
constexpr int FLAG_CHECK_FAILED = 0;
// The status of a run that could not start: a supervisor must see it.
constexpr int EXIT_START_FAILED = 1;

trace_level_e g_agent_trace_level = sdk::types::TRACE_LEVEL_DEBUG;
// Only the handlers write these, and only the flag loop reads them.
volatile sig_atomic_t g_agent_stop = 0;
volatile sig_atomic_t g_stop_signal = 0;
volatile sig_atomic_t g_sigusr1_pending = 0;
uint32_t g_lif_count = 0;

void
logger_init (void)
{
    std::string log = vamir_app::agent_log_path(getenv("LOG_DIR"), vamir_app::AGENT_LOG_FILE);
    std::string err = vamir_app::agent_log_path(getenv("PERSISTENT_LOG_DIR"),
                                                vamir_app::AGENT_ERR_LOG_FILE);
    if (log.empty() || err.empty()) {
        return;
    }
    core::g_trace_logger = utils::trace_init("agent", 1, true, err.c_str(), log.c_str(),
                                             LOG_FILE_SIZE, LOG_FILE_COUNT, g_agent_trace_level);
    core::lldp_logger_set(core::g_trace_logger);
}

[[noreturn]] void
end_process (int status)
{
    core::flush_logs();
    fflush(stdout);
    // The core threads run on; ending here skips the destructors they
    // could still be using.
    _exit(status);
}

// The last line of every run that got past the command line.
[[noreturn]] void
finish (int flag, int status)
{
    QDX_TRACE_DEBUG("Success %d", flag);
    end_process(status);
}

// The pipeline named by the description; false after a message when it
// cannot be read or names none.
bool
described_pipeline (const std::string &path, std::string *pipeline)
{
    if (access(path.c_str(), R_OK) != 0) {
        fprintf(stderr, "%s doesn't exist or not accessible\n", path.c_str());
        return false;
    }
    try {
        boost::property_tree::ptree desc;
        sdk::json_read(path, desc);
        *pipeline = desc.get<std::string>("pipeline");
        return true;
    } catch (const boost::property_tree::ptree_error &e) {
        fprintf(stderr, "%s: %s\n", path.c_str(), e.what());
        return false;
    }
}

void
agent_stop_handler (int signo)
{
    g_stop_signal = signo;
    g_agent_stop = 1;
}

void
agent_sigusr1_handler (int signo)
{
    (void)signo;
    g_sigusr1_pending = 1;
}

void
signals_init (void)
{
    signal(SIGINT, agent_stop_handler);
    signal(SIGTERM, agent_stop_handler);
    struct sigaction act = {};
    act.sa_handler = agent_sigusr1_handler;
    sigemptyset(&act.sa_mask);
    sigaction(SIGUSR1, &act, nullptr);
}

// Toggles between the configured level and debug, when the configured
// level is below debug.
void
sigusr1_toggle (void)
{
    printf("SIGUSR1 received\n");
    fflush(stdout);
    if (g_agent_trace_level > sdk::types::TRACE_LEVEL_INFO || core::g_trace_logger == nullptr) {
        return;
    }
    if (core::g_trace_logger->trace_level() == g_agent_trace_level) {
        core::trace_update(sdk::types::TRACE_LEVEL_DEBUG);
        QDX_TRACE_DEBUG("Debug logs ON (core)");
    } else {
        QDX_TRACE_DEBUG("Debug logs OFF (core)");
        core::trace_update(g_agent_trace_level);
    }
}

void
agent_lif_read_cb (const qdx_lif_info_s *info, void *ctxt)
{
    (void)ctxt;
    printf("Lif Info lif_id %d name %s\n", info->spec.id, info->spec.name);
    g_lif_count++;
}

void
check_vamir_app_lifs (void)
{
    sdk::sdk_ret_t ret = qdx_lif_read_all(agent_lif_read_cb, nullptr);
    if (ret != sdk::SDK_RET_OK) {
        QDX_TRACE_ERR("Failed to read all LIFs, err %u", static_cast<unsigned>(ret));
    }
    if (g_lif_count == 0) {
        QDX_TRACE_ERR("Failed no LIF to read");
        end_process(EXIT_START_FAILED);
    }
}

}    // namespace

int
main (int argc, char **argv)
{
    g_agent_trace_level = core::agent_trace_level_from_env();
    logger_init();
    // The pipeline code and the SDK libraries both log into the agent's
    // log at its level; the terminal keeps the agent's own answers.
    g_trace_cb = agent_trace_cb;
    sdk::lib::logger::trace_cb_ = agent_trace_cb;

    vamir_app::app_options_s opts = vamir_app::parse_options(argc, argv);

    if (getenv("CONFIG_PATH") == nullptr) {
        fprintf(stderr, "CONFIG_PATH is not set\n");
        return EXIT_START_FAILED;
    }
    std::string cfg_dir = vamir_app::cfg_dir();
    std::string desc = vamir_app::pipeline_desc_path(cfg_dir);
    std::string pipeline;
    if (!described_pipeline(desc, &pipeline)) {
        finish(FLAG_CHECK_FAILED, EXIT_START_FAILED);
    }
    if (pipeline != PIPELINE_NAME) {
        fprintf(stderr, "Unknown pipeline %s\n", pipeline.c_str());
        finish(FLAG_CHECK_FAILED, EXIT_START_FAILED);
    }
    std::string cfg_file = vamir_app::cfg_file_path(cfg_dir, pipeline, opts.config);
    QDX_TRACE_DEBUG("Checking config file %s", cfg_file.c_str());
    if (opts.config.empty() || access(cfg_file.c_str(), R_OK) != 0) {
        fprintf(stderr, "Config file %s doesn't exist or not accessible\n", cfg_file.c_str());
        finish(FLAG_CHECK_FAILED, EXIT_START_FAILED);
    }

    // The threads that the skeleton starts with the pipeline API come from
    // the libraries above it.
    core::service_entries_register({
        .api = api::api_thread_entries(),
        .rareva = rareva::rarevaapi::rareva_thread_entries(),
        .pciemgr = qdxpciemgr::pciemgrapi::pciemgr_thread_entries(),
    });
    QDX_TRACE_DEBUG("Global init");
    qdx_global_params_s params = {agent_trace_cb, 0};
    sdk::sdk_ret_t ret = qdx_global_init(&params);
    if (ret != sdk::SDK_RET_OK) {
        printf("QDX global init failed with ret %u\n", static_cast<unsigned>(ret));
        finish(FLAG_CHECK_FAILED, EXIT_START_FAILED);
    }
    ret = qdx_agent_init();
    if (ret != sdk::SDK_RET_OK) {
        printf("qdxctl init failed with ret %u\n", static_cast<unsigned>(ret));
        end_process(static_cast<int>(ret));
    }

    signals_init();
    QDX_TRACE_DEBUG("Initialization done...");
    if (!vamir_app::g_qemu_mode) {
        // Without a topology to build the rows would land on live entries.
        if (vamir_app::sim_setup_wanted(opts.feature)) {
            vamir_app::program_kyv_rss(opts.feature);
        } else {
            QDX_TRACE_DEBUG("No test device file or test mode, simulation set-up skipped");
        }
        check_vamir_app_lifs();
    }

    while (!g_agent_stop) {
        if (g_sigusr1_pending) {
            // Cleared first: a SIGUSR1 that comes during the toggle gets
            // its own.
            g_sigusr1_pending = 0;
            sigusr1_toggle();
        }
        usleep(FLAG_LOOP_SLEEP_US);
    }
    QDX_TRACE_DEBUG("SIGNAL %d received..", static_cast<int>(g_stop_signal));
    finish(FLAG_STOPPED, 0);
}
