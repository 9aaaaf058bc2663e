// A piece of a program run in a child process with its standard output and
// error kept, for what must stay the child's own: a command that ends the
// process, process-wide tables and records.
#pragma once

#include <cstdio>
#include <string>

#include "sdk/test/support.hpp"

namespace sdk::test {

struct captured_s {
    int status;    // exit status, -1 when the child did not exit
    std::string out;
    std::string err;
};

template <typename Fn>
captured_s
captured (Fn fn)
{
    temp_dir dir("captured_out");
    const std::string out = dir.path() + "/out", err = dir.path() + "/err";
    fflush(stdout);
    fflush(stderr);
    const int status = in_child([&] {
        if (freopen(out.c_str(), "w", stdout) == nullptr ||
            freopen(err.c_str(), "w", stderr) == nullptr) {
            return 99;
        }
        const int result = fn();
        fflush(stdout);
        fflush(stderr);
        return result;
    });
    return {status, file_contents(out), file_contents(err)};
}

}    // namespace sdk::test
