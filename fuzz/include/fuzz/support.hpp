// What the fuzz targets share: the input as a file for parsers that read
// files, and a way to run a parser that ends the process by assertion on
// bad input, where that assertion is an expected outcome.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "sdk/test/support.hpp"
#include "sdk/trace.hpp"

namespace fuzz {

// A scratch directory of this process, removed at its end.
inline const std::string &
scratch_dir (void)
{
    static sdk::test::temp_dir dir("fuzz");
    return dir.path();
}

// Writes the input to the file `name` of the scratch directory (replacing
// what an earlier input left there) and returns its path.
inline std::string
scratch_file (const uint8_t *data, size_t size, const std::string &name)
{
    std::string path = scratch_dir() + "/" + name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(data), static_cast<std::streamsize>(size));
    return path;
}

// A check of what a parser accepted: when it does not hold, libFuzzer
// keeps the input.
inline void
expect (bool holds)
{
    if (!holds) {
        __builtin_trap();
    }
}

// A trace hook that keeps the parsers' log lines silent (an SDK assertion
// still aborts after its line).
inline int
quiet_trace (uint32_t, sdk::types::trace_level_e, const char *, ...)
{
    return 0;
}

namespace detail {

// The trace hook of a child of run_isolated: an SDK assertion's line ends
// the child as an expected outcome, before the assertion aborts it.
inline int
assertion_ends_child (uint32_t, sdk::types::trace_level_e, const char *format, ...)
{
    if (strstr(format, "ASSERT FAILURE") != nullptr) {
        _exit(0);
    }
    return 0;
}

}    // namespace detail

// Runs fn in a child process. The child ending normally or by an SDK
// assertion is fine; any other end (a crash, a sanitizer's report, an
// uncaught exception) aborts this process too, so that the fuzzer keeps the
// input.
template <typename Fn>
void
run_isolated (Fn fn)
{
    int status = sdk::test::in_child([&] {
        sdk::lib::logger::trace_cb_ = detail::assertion_ends_child;
        fn();
        return 0;
    });
    if (status != 0) {
        fprintf(stderr, "fuzz: the parser's process ended badly (status %d)\n", status);
        abort();
    }
}

}    // namespace fuzz
