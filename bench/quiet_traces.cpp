// Linked into every benchmark: before main runs, the SDK libraries' trace
// hook shows their warnings and errors on standard error and drops their
// progress lines, so that standard output carries the benchmark's table
// (or its --benchmark_list_tests) only.
#include "sdk/stderr_trace.hpp"

namespace {

[[maybe_unused]] const bool g_quiet = (sdk::lib::logger::quiet_traces(), true);

}    // namespace
