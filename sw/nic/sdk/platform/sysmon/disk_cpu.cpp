// Filesystem usage from df and CPU load from "/proc/stat".
#include <cstdio>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "card_files.hpp"
#include "df_size.hpp"
#include "run_program.hpp"
#include "sdk/platform/sysmon/sysmon.hpp"
#include "sysmon_log.hpp"

// Filled from index 0 on each check; only the count passed to the callback tells how many entries
// belong to that pass.
sysmon_cpu_load_s cpuinfo[SYSMON_CPU_ENTRIES];

namespace {

constexpr size_t DF_LINE_CHARS = 80;
constexpr size_t LINE_MAX_CHARS = 99;

struct mondisk_s {
    std::string filesystem;
    uint64_t size;
    uint64_t used;
    uint64_t avail;
    std::string mount;
};

// The last figures logged for each mount point, kept so that df_line logs only changes.
std::map<std::string, mondisk_s> g_disks;

// Runs of blanks count as one separator, so df's column padding yields no empty words.
std::vector<std::string>
words (const std::string &line)
{
    std::istringstream in(line);
    std::vector<std::string> w;
    for (std::string s; in >> s;) {
        w.push_back(s);
    }
    return w;
}

// Takes filesystem, size, used, available and mount from words 0 to 3 and 5; word 4, the
// percentage, is skipped. The header and lines with fewer than six words are dropped.
void
df_line (const std::string &line)
{
    const std::vector<std::string> w = words(line);
    if (w.size() < 6 || w[0] == "Filesystem") {
        return;
    }
    const mondisk_s d{w[0], sysmon::df_size_kib(w[1]), sysmon::df_size_kib(w[2]),
                      sysmon::df_size_kib(w[3]), w[5]};
    auto it = g_disks.find(d.mount);
    // Compares the converted sizes, whose fractions are gone: a move from 1.5G to 1.9G used is
    // 1048576 both times and is not logged.
    if (it != g_disks.end() && it->second.size == d.size && it->second.used == d.used &&
        it->second.avail == d.avail) {
        return;
    }
    g_disks[d.mount] = d;
    SYSMON_LOG(SYSMON_MOD_RESOURCES, INFO, "%s %f MB, %f MB, %f MB %s", d.filesystem.c_str(),
               d.size / 1024.0, d.used / 1024.0, d.avail / 1024.0, d.mount.c_str());
}

}    // namespace

namespace sysmon {

uint64_t
df_size_kib (const std::string &word)
{
    const uint64_t whole = strtoull(word.c_str(), nullptr, 10);
    // back() needs a non-empty string, so an empty word takes the default case, where strtoull has
    // already given 0.
    switch (word.empty() ? '\0' : word.back()) {
    case 'G':
        return whole * 1048576;
    case 'M':
        return whole * 1024;
    default:
        return whole;
    }
}

}    // namespace sysmon

void
check_disk (void)
{
    std::string out;
    // When df cannot be run, the remembered figures stay as they were.
    if (!sysmon::run_and_read({"/usr/bin/df", "-h"}, &out)) {
        return;
    }
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        df_line(line.substr(0, std::min(DF_LINE_CHARS, LINE_MAX_CHARS)));
    }
}

// Computes load from the counters' totals since boot, so nothing is kept between calls. For "cpu
// 100 0 50 800 50" the total is 1000 and idle 800, which gives a load of 20 percent.
void
check_cpu (void)
{
    uint32_t filled = 0;
    if (FILE *f = fopen(sysmon::kernel_file("/proc/stat").c_str(), "r")) {
        char line[LINE_MAX_CHARS + 1];
        // The count is tested before reading, so lines beyond the array's size are left unread.
        while (filled < SYSMON_CPU_ENTRIES && fgets(line, sizeof(line), f)) {
            if (strstr(line, "cpu") == nullptr) {
                continue;
            }
            const std::vector<std::string> w = words(line);
            double total = 0, idle = 0;
            for (size_t i = 1; i < w.size(); i++) {
                total += strtod(w[i].c_str(), nullptr);
            }
            // Word 0 is the name, which makes word 4 the fourth counter, idle; a shorter line
            // counts as having no idle time.
            if (w.size() > 4) {
                idle = strtod(w[4].c_str(), nullptr);
            }
            sysmon_cpu_load_s &c = cpuinfo[filled++];
            snprintf(c.name, sizeof(c.name), "%s", w.empty() ? "" : w[0].c_str());
            // A line with no counts yields 0 instead of dividing by zero.
            c.load = total > 0 ? static_cast<float>((1.0 - idle / total) * 100.0) : 0.0f;
        }
        fclose(f);
    }
    // Also called when the file could not be opened, then with a count of 0.
    if (g_sysmon_cfg.cpu_event_cb) {
        g_sysmon_cfg.cpu_event_cb(cpuinfo, filled);
    }
}
