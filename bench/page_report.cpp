/*
 * Reads /proc/self/smaps line by line, gathering one mapping at a time and printing it once the
 * next mapping's head, or the end of the file, shows that its fields are complete. Sizes stay in
 * kB, as the kernel gives them, until they are printed. If the file cannot be opened, only the
 * heading comes out.
 */
#include "page_report.hpp"

#include <cinttypes>
#include <fstream>
#include <sstream>
#include <string>

namespace flow_bench {

namespace {

struct mapping_s {
    std::string name;
    uint64_t size_kb = 0;
    uint64_t large_kb = 0;
};

void
print (FILE *out, const mapping_s &m, uint64_t min_bytes)
{
    if (m.size_kb * 1024 >= min_bytes) {
        // Whole MiB, rounded down: 3000 kB shows as 2.
        fprintf(out, "  %8" PRIu64 " MiB, %8" PRIu64 " MiB on 2 MiB pages: %s\n",
                m.size_kb / 1024, m.large_kb / 1024,
                m.name.empty() ? "[anonymous]" : m.name.c_str());
    }
}

}    // namespace

void
report_large_mappings (FILE *out, uint64_t min_bytes)
{
    std::ifstream smaps("/proc/self/smaps");
    std::string line;
    mapping_s m;
    bool open = false;
    fprintf(out, "mappings of %" PRIu64 " MiB or more:\n", min_bytes >> 20);
    while (std::getline(smaps, line)) {
        std::istringstream in(line);
        std::string first;
        in >> first;
        // A range has a dash and no final colon; an empty word fails the find, so back() is not
        // reached.
        if (first.find('-') != std::string::npos && first.back() != ':') {
            // The head of a mapping: range, permissions, offset, device,
            // inode and the name, if any.
            if (open) {
                print(out, m, min_bytes);
            }
            m = {};
            open = true;
            std::string skip;
            in >> skip >> skip >> skip >> skip;
            std::getline(in >> std::ws, m.name);
            continue;
        }
        uint64_t kb = 0;
        in >> kb;
        if (first == "Size:") {
            m.size_kb = kb;
        } else if (first == "AnonHugePages:" || first == "FilePmdMapped:" ||
                   first == "ShmemPmdMapped:") {
            m.large_kb += kb;
        }
    }
    if (open) {
        print(out, m, min_bytes);
    }
}

}    // namespace flow_bench
