// The available-memory check: low watermark and the debug script.
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstring>

#include "card_files.hpp"
#include "run_program.hpp"
#include "sdk/platform/sysmon/sysmon.hpp"
#include "sysmon_log.hpp"

namespace {

// Reads the kernel's memory figures on each check, hands them to the memory callback and follows
// the available amount. New lows are logged in steps, and the debug script runs once when memory
// falls under its limit, then waits until memory has risen above it again. All amounts are in KiB,
// and the state lives in this file between checks.
constexpr char DEBUG_SCRIPT[] = "/nic/tools/sysmondebug.sh";
constexpr uint64_t LOW_MEMORY_KIB = 511999;
constexpr uint64_t DEBUG_SCRIPT_KIB = 102400;
constexpr uint64_t WATERMARK_STEP_KIB = 16383;
constexpr int LINE_MAX_CHARS = 100;

uint64_t g_prev_available;
uint64_t g_lowest_available = INT64_MAX;
uint64_t g_unlogged_drop;
bool g_script_armed = true;

double
mb (uint64_t kib)
{
    return kib / 1024.0;
}

// The second word of a line, "m" and "g" counting MiB and GiB.
uint64_t
line_value (const char *line)
{
    char key[LINE_MAX_CHARS] = {}, word[LINE_MAX_CHARS] = {};
    // The width of 99 leaves room for the terminator in the 100-byte buffers. A line without two
    // words counts as 0.
    if (sscanf(line, "%99s %99s", key, word) != 2) {
        return 0;
    }
    const uint64_t n = strtoull(word, nullptr, 10);
    if (strchr(word, 'g')) {
        return n * 1048576;
    }
    // A plain number is already KiB, while "12m" gives 12 * 1024 = 12288.
    return strchr(word, 'm') ? n * 1024 : n;
}

void
debug_script (uint64_t available)
{
    // Exactly 102400 neither arms nor fires.
    if (available > DEBUG_SCRIPT_KIB && !g_script_armed) {
        SYSMON_LOG(SYSMON_MOD_RESOURCES, INFO, "Enable sysmonddebug script again");
        g_script_armed = true;
    } else if (available < DEBUG_SCRIPT_KIB && g_script_armed) {
        if (sysmon::run_and_wait({sysmon::card_file(DEBUG_SCRIPT)}) != 0) {
            SYSMON_LOG(SYSMON_MOD_RESOURCES, ERR, "Unable to run debug script");
        } else {
            SYSMON_LOG(SYSMON_MOD_RESOURCES, INFO, "Available memory is %f MB, run debug script",
                       mb(available));
            // Disarmed only after a successful run, so a failed script is tried again at the next
            // low reading.
            g_script_armed = false;
        }
    }
}

void
available_read (uint64_t available)
{
    // Zero stands for no earlier reading, so the first one sets the low mark.
    if (g_prev_available == 0) {
        g_lowest_available = available;
        SYSMON_LOG(SYSMON_MOD_RESOURCES, INFO, "Available memory %f MB", mb(available));
    } else if (available < g_lowest_available) {
        // Small drops add up until they are worth a line: from 600000 to 590000 gives 10000 and no
        // log, then 583000 makes 17000, which is over 16383 and is logged.
        g_unlogged_drop += g_lowest_available - available;
        g_lowest_available = available;
        if (g_unlogged_drop > WATERMARK_STEP_KIB) {
            SYSMON_LOG(SYSMON_MOD_RESOURCES, INFO, "Available memory lowerwatermark %f MB",
                       mb(available));
            g_unlogged_drop = 0;
        }
    }
    if (available <= LOW_MEMORY_KIB) {
        SYSMON_LOG(SYSMON_MOD_RESOURCES, INFO, "Available memory is %f MB", mb(available));
    }
    debug_script(available);
    g_prev_available = available;
}

}    // namespace

void
check_memory (void)
{
    sysmon_memory_s m{};
    if (FILE *f = fopen(sysmon::kernel_file("/proc/meminfo").c_str(), "r")) {
        char line[LINE_MAX_CHARS];
        while (fgets(line, sizeof(line), f)) {
            if (strncmp(line, "MemTotal", 8) == 0) {
                m.total_mem = line_value(line);
            } else if (strncmp(line, "MemFree", 7) == 0) {
                m.free_mem = line_value(line);
            } else if (strncmp(line, "MemAvailable", 12) == 0) {
                m.available_mem = line_value(line);
                available_read(m.available_mem);
            }
        }
        fclose(f);
    }
    // Called even if the file could not be opened, with all figures 0.
    if (g_sysmon_cfg.memory_event_cb) {
        g_sysmon_cfg.memory_event_cb(&m);
    }
}
