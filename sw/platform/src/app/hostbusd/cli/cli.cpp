// The command line's start, prompt loop and end, and its signals.
#include "hostbusdcli/cli.hpp"

#include <getopt.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "cli_commands.hpp"
#include "hostbus/pciehdev.hpp"
#include "hostbus/pciehdevice.hpp"
#include "hostbusd/drv.hpp"
#include "hostbusd/hostbusd.hpp"
#include "hostbusd/pciemgrenv.hpp"
#include "hostbusdcli/logger.hpp"
#include "odds/text.hpp"
#include "pciesvc/pciesys.hpp"

namespace {

constexpr int LINE_MAX_CHARS = 999;
// Limit handed to strtoargv; the argv array has one slot more.
constexpr int MAX_WORDS = 32;
constexpr const char *PROMPT = "pciemgr> ";

// The only thing the signal handler writes, hence the type. It stays set until the next command
// starts, and a long command can poll it through cli_interrupted.
volatile sig_atomic_t g_interrupted;
bool g_quit;

void
interrupt_handler (int)
{
    g_interrupted = 1;
}

// Stops at the first port that fails and returns its error. Ports already initialized are left to
// the caller, which closes everything.
int
initialize_ports (const pciemgrenv_t *env)
{
    for (int port = 0; port < PCIEHDEV_NPORTS; port++) {
        // One bit for each port: 0x5 selects ports 0 and 2.
        if (!(env->enabled_ports & (1u << port))) {
            continue;
        }
        const int r = pciehdev_initialize(port);
        if (r < 0) {
            fprintf(stderr, "pciehdev_initialize %d failed: %d\n", port, r);
            return r;
        }
    }
    return 0;
}

// Reads one line of at most LINE_MAX_CHARS characters into line, without
// its line end: false at end of input. A longer line is read to its end
// and refused, so that its tail never runs as a command of its own.
bool
read_line (FILE *in, std::string *line, bool *too_long)
{
    // Room for the newline and the terminating zero, so a line of exactly 999 characters arrives
    // complete in one fgets.
    char buf[LINE_MAX_CHARS + 2];
    line->clear();
    *too_long = false;
    while (fgets(buf, sizeof(buf), in) != nullptr) {
        const size_t len = strlen(buf);
        const bool complete = len > 0 && buf[len - 1] == '\n';
        // A piece without a newline is either part of a longer line or the last line of the input.
        // The loop goes on, and the next fgets tells which.
        line->append(buf, complete ? len - 1 : len);
        if (complete) {
            break;
        }
    }
    // A last line without a newline is still returned as a line, and the call after it reports the
    // end. A blank line has its newline read before the end is met, so it does not stop the loop.
    if (line->empty() && feof(in)) {
        return false;
    }
    *too_long = line->size() > LINE_MAX_CHARS;
    return true;
}

void
prompt_loop (FILE *in)
{
    // Piped input gets no prompt, so its output holds only what the commands print.
    const bool terminal = isatty(fileno(in));
    std::string line;
    bool too_long;
    while (!g_quit) {
        if (terminal) {
            fputs(PROMPT, stdout);
            fflush(stdout);
        }
        if (!read_line(in, &line, &too_long)) {
            break;
        }
        if (too_long) {
            fprintf(stderr, "line longer than %d characters\n", LINE_MAX_CHARS);
            // A refused line does not end the session; the next one is read as usual.
            continue;
        }
        cli_execute(line.c_str());
        fflush(stdout);
    }
}

}    // namespace

void
cli_signals_install (void)
{
    struct sigaction sa = {};
    sa.sa_handler = interrupt_handler;
    // A read waiting at the prompt is resumed after the signal instead of failing, so an interrupt
    // there does not end the loop. SIGTERM too only sets the flag.
    sa.sa_flags = SA_RESTART;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
}

bool
cli_interrupted (void)
{
    return g_interrupted != 0;
}

bool
cli_quit_requested (void)
{
    return g_quit;
}

void
cli_quit_set (void)
{
    g_quit = true;
}

void
cli_execute (const char *line)
{
    // The split works on this copy, and argv points into it, so the words are valid only until
    // this function returns.
    std::string words(line);
    char *argv[MAX_WORDS + 1];
    const int argc = strtoargv(words.data(), argv, MAX_WORDS);
    if (argc == 0) {
        return;
    }
    const cli_cmd_s *cmd = cli_cmd_find(argv[0]);
    if (cmd == nullptr) {
        fprintf(stderr, "command not found\n");
        return;
    }
    // An interrupt before the command is the prompt's, not the command's.
    g_interrupted = 0;
    // Each command reads its options from scratch and prints its own
    // bad-argument lines.
    optind = 0;
    opterr = 0;
    cmd->handler(argc, argv);
}

// Opens the device layer, the driver and the ports in that order. A step that fails closes what
// was opened before it, in reverse, and its error is returned; a session that ran returns 0.
int
cli_main (pciemgrenv_t *env, FILE *in)
{
    hostbusd::logger_init(env);
    pciehdevice_init();
    hostbusd_params(env);
    hostbusd_sys_init(env);
    int r = pciehdev_open(&env->params);
    if (r < 0) {
        printf("pciehdev_open failed: %d\n", r);
        return r;
    }
    r = drv_open(env);
    if (r < 0) {
        pciesys_logerror("drv_open failed: %d\n", r);
        pciehdev_close();
        return r;
    }
    r = ports_open(env);
    if (r < 0) {
        pciesys_logerror("ports_open failed: %d\n", r);
        drv_close(env);
        pciehdev_close();
        return r;
    }
    // In the other modes the ports are opened but not initialized here.
    if (env->params.initmode == PCIEMGR_INITMODE_FORCE_INIT) {
        r = initialize_ports(env);
        if (r < 0) {
            ports_close(env);
            drv_close(env);
            pciehdev_close();
            return r;
        }
    }
    // Installed only after startup, so until here a signal still has the effect it had before.
    cli_signals_install();
    prompt_loop(in);
    // Reached at end of input or after a quit, with the same closing order as on the failure
    // paths.
    ports_close(env);
    drv_close(env);
    pciehdev_close();
    return 0;
}
