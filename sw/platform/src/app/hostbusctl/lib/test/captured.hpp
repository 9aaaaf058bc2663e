// A piece of the utility run in a child process with its standard output
// and error kept: commands end the process themselves, help sorts the
// process's table and the port map is filled once per process.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "sdk/test/support.hpp"

namespace hostbusctl_test {

struct captured_s {
    int status;    // exit status, -1 when the child did not exit
    std::string out;
    std::string err;
};

template <typename Fn>
captured_s
captured (Fn fn)
{
    sdk::test::temp_dir dir("hostbusctl_out");
    const std::string out = dir.path() + "/out", err = dir.path() + "/err";
    fflush(stdout);
    fflush(stderr);
    const int status = sdk::test::in_child([&] {
        if (freopen(out.c_str(), "w", stdout) == nullptr ||
            freopen(err.c_str(), "w", stderr) == nullptr) {
            return 99;
        }
        const int result = fn();
        fflush(stdout);
        fflush(stderr);
        return result;
    });
    return {status, sdk::test::file_contents(out), sdk::test::file_contents(err)};
}

}    // namespace hostbusctl_test
