// Runs a card program from an argument vector, never through a shell, so
// that no argument can change what runs. Tests replace the runner to see
// the exact program and arguments and to choose the exit status.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace rareva {

struct command_s {
    std::string program;              // absolute card path
    std::vector<std::string> args;    // after the program's name
    std::string output_file;          // card path for standard output and error; empty: inherited

    bool operator==(const command_s &) const = default;
};

// The program's exit status; -1 when it cannot be started or did not exit
// by itself.
int run_command(const command_s &cmd);

using command_runner_t = std::function<int(const command_s &)>;
// Replaces the runner; an empty one restores spawning the program.
void set_command_runner(command_runner_t runner);

}    // namespace rareva
