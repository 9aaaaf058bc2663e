// What pages the large mappings of the process sit on, from
// /proc/self/smaps: a benchmark's figures depend on it.
#pragma once

#include <cstdint>
#include <cstdio>

namespace flow_bench {

// One line to out for each mapping of at least min_bytes: its size, how
// much of it is on 2 MiB pages (anonymous or file-backed), and its name.
void report_large_mappings(FILE *out, uint64_t min_bytes);

}    // namespace flow_bench
