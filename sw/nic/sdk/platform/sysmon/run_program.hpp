// Programs the monitor runs: always from an argument vector, never through
// a shell, so no path or text in the arguments can change what runs.
#pragma once

#include <string>
#include <vector>

namespace sysmon {

// Runs argv[0] with the arguments and waits: its exit status, or -1 when
// it could not run or did not exit.
int run_and_wait(const std::vector<std::string> &argv);
// Runs argv[0] and collects its standard output; false when it could not
// run or did not exit with 0.
bool run_and_read(const std::vector<std::string> &argv, std::string *output);
// Starts argv[0] with its output and errors piped into the second program,
// and returns without waiting for either (they are not the caller's
// children, so none is left to reap): 0, or -1 when they could not start.
int run_detached_into(const std::vector<std::string> &argv, const std::vector<std::string> &sink);

}    // namespace sysmon
