// One run of the LLDP client.
#pragma once

#include <string>
#include <vector>

namespace core {

struct lldpcli_run_s {
    // The exit status; 128 and the signal's number for a run a signal
    // ended; NOT_RUN when no process could be made or the program
    // could not be started.
    int status;
    std::string out;    // what it wrote on standard output

    static constexpr int NOT_RUN = -1;
    bool ok(void) const { return status == 0; }
};

// g_lldpcli_path with args, started directly (no shell) and waited for;
// its standard output is read through a pipe, its standard error is the
// agent's.
lldpcli_run_s lldpcli_run(const std::vector<std::string> &args);

// The program and its arguments separated by blanks, for the log.
std::string lldpcli_cmd_text(const std::vector<std::string> &args);

}    // namespace core
