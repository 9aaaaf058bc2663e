// The directory-use check against thresholds of their filesystems.
#include <sys/stat.h>

#include <cstdlib>
#include <map>
#include <string>

#include "dir_usage.hpp"
#include "sdk/card_root.hpp"
#include "sdk/platform/sysmon/sysmon.hpp"
#include "sysmon_log.hpp"

namespace {

// What is remembered about a directory between checks. last_use starts at 0, so a directory
// already over its threshold is reported as ABOVE on its first measured check.
struct mem_cfg_threshold_internal_s {
    uint64_t last_use;     // KiB
    uint64_t threshold;    // KiB; 0: not yet measured
};

// Keyed by the path as configured, before the card root is applied; a null path uses the empty
// key.
std::map<std::string, mem_cfg_threshold_internal_s> g_dirs;
// One entry per configured directory, in configuration order; null until memory_threshold_cfg_init
// has allocated it. Its path pointers are the configuration's own, not copies.
sysmon_memory_threshold_status_s *g_status;

// Reports changes of side only, and reaching the threshold counts as above. With a threshold of
// 800, going from 700 to 800 is ABOVE, from 800 to 900 is no change, and from 900 to 799 is BELOW.
uint32_t
crossing (uint64_t use, uint64_t last, uint64_t threshold)
{
    if (use >= threshold && last < threshold) {
        return SYSMON_THRESHOLD_ABOVE;
    }
    if (use < threshold && last >= threshold) {
        return SYSMON_THRESHOLD_BELOW;
    }
    return SYSMON_THRESHOLD_NO_CHANGE;
}

// The configured directories are card paths.
std::string
on_card (const char *path)
{
    return path ? sdk::card_path(path) : "";
}

}    // namespace

// stat follows links, so a link to a directory counts as present.
bool
is_dir_present (const char *path)
{
    struct stat st;
    const std::string p = on_card(path);
    return !p.empty() && stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Rounds down: 999 KiB at 50 percent gives 499. A result of 0 also stands for a filesystem that
// could not be measured.
uint64_t
get_memory_threshold_KiB (sysmon_memory_threshold_cfg_s *cfg)
{
    uint64_t kib = 0;
    if (cfg == nullptr || cfg->path == nullptr || !sysmon::filesystem_kib(on_card(cfg->path).c_str(), &kib)) {
        return 0;
    }
    return kib * cfg->threshold_percent / 100;
}

void
memory_threshold_cfg_init (void)
{
    if (g_sysmon_cfg.memory_threshold_cfg == nullptr) {
        return;
    }
    // A repeated init replaces the array, and calloc's zeros make each entry start as NO_CHANGE.
    free(g_status);
    g_status = static_cast<sysmon_memory_threshold_status_s *>(
        calloc(g_sysmon_cfg.num_memory_threshold_cfg, sizeof(*g_status)));
    if (g_status == nullptr) {
        SYSMON_LOG(SYSMON_MOD_RESOURCES, ERR,
                   "Failed to allocate filesystem monitoring statistics memory");
        return;
    }
    for (uint16_t i = 0; i < g_sysmon_cfg.num_memory_threshold_cfg; i++) {
        sysmon_memory_threshold_cfg_s &cfg = g_sysmon_cfg.memory_threshold_cfg[i];
        uint64_t threshold = 0;
        if (is_dir_present(cfg.path)) {
            threshold = get_memory_threshold_KiB(&cfg);
        } else {
            SYSMON_LOG(SYSMON_MOD_EVENTS, INFO, "Warning: [Memory cfg threshold] Dir %s not valid",
                       cfg.path ? cfg.path : "(null)");
        }
        g_dirs[cfg.path ? cfg.path : ""] = {0, threshold};
    }
}

void
check_memory_threshold (void)
{
    if (g_sysmon_cfg.memory_threshold_cfg == nullptr || g_status == nullptr) {
        return;
    }
    for (uint16_t i = 0; i < g_sysmon_cfg.num_memory_threshold_cfg; i++) {
        sysmon_memory_threshold_cfg_s &cfg = g_sysmon_cfg.memory_threshold_cfg[i];
        mem_cfg_threshold_internal_s &dir = g_dirs[cfg.path ? cfg.path : ""];
        if (!is_dir_present(cfg.path)) {
            continue;
        }
        // A directory that was missing at init gets its threshold here once it appears. A nonzero
        // threshold is then kept and not measured again.
        if (dir.threshold == 0) {
            dir.threshold = get_memory_threshold_KiB(&cfg);
        }
        uint64_t use = 0;
        if (dir.threshold == 0 || !sysmon::tree_kib(on_card(cfg.path).c_str(), &use)) {
            continue;
        }
        // Scales use back to a percentage of the whole filesystem: at 80 percent of 1000 KiB the
        // threshold is 800, and a use of 400 gives 400 * 80 / 800 = 40. The zero test above
        // protects this division.
        g_status[i] = {crossing(use, dir.last_use, dir.threshold), cfg.path,
                       cfg.threshold_percent, use * cfg.threshold_percent / dir.threshold};
        // Updated only after a successful walk, so a failed one cannot produce a false crossing.
        dir.last_use = use;
    }
    if (g_sysmon_cfg.memory_threshold_event_cb) {
        g_sysmon_cfg.memory_threshold_event_cb(g_status, g_sysmon_cfg.num_memory_threshold_cfg);
    }
}
