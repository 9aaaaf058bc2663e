// A piece of the daemon run in a child process with its standard output
// and error kept: the environment record, the device counters and the
// device tree are the process's own.
#pragma once

#include <cstdio>
#include <string>

#include "sdk/test/support.hpp"

namespace hostbusdcli_test {

struct captured_s {
    int status;    // exit status, -1 when the child did not exit
    std::string out;
    std::string err;
};

template <typename Fn>
captured_s
captured (Fn fn)
{
    sdk::test::temp_dir dir("hostbusd_out");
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

}    // namespace hostbusdcli_test
