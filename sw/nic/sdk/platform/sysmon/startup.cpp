// What the monitor logs and sets once when its thread starts.
#include <unistd.h>

#include <cstdio>

#include "card_files.hpp"
#include "sdk/asic/pd/asicpd_monitor.hpp"
#include "sdk/lib/pal/pal.hpp"
#include "sdk/lib/pal/pal_monitor.hpp"
#include "sdk/platform/sysmon/sysmon.hpp"
#include "sdk/platform/vesk/vesk_card_mode.hpp"
#include "sysmon_log.hpp"

namespace {

// Older name of the lifetime count, moved to the new one at start so that counting goes on from
// the old value.
constexpr char UPTIME_LOG[] = "/obfl/uptime.log";
constexpr char LIFETIME_LOG[] = "/obfl/lifetime.log";
constexpr char TRIP_FATAL_LOG[] = "/obfl/trip_fatal.log";
constexpr char TRIP_FATAL_LOG_OLD[] = "/obfl/trip_fatal.log.1";
// Size of the buffer handed to asicpd_die_id_get.
constexpr uint32_t DIE_ID_BYTES = 64;

// Quillet cards.
constexpr uint32_t QUILLET_CARD_IDS[] = {4, 6};

// Indexed by the init mode. Entry 0 is null because a normal start takes its own branch in
// log_restart_reason; a mode added after recovery needs an entry here and a new upper bound there.
constexpr const char *UPGRADE_MODES[] = {
    nullptr, "SYSINIT_MODE_GRACEFUL", "SYSINIT_MODE_HITLESS", "SYSINIT_MODE_STATEFUL",
    "SYSINIT_MODE_RECOVERY",
};

void
log_restart_reason (uint32_t mode)
{
    // The range check comes first because it guards the table lookup below: mode 4 is the last
    // with a name, 5 is unknown.
    if (mode > SYSMON_SYSINIT_RECOVERY) {
        SYSMON_LOG(SYSMON_MOD_EVENTS, ERR, "Restart reason unknown");
    } else if (mode != SYSMON_SYSINIT_NORMAL) {
        SYSMON_LOG(SYSMON_MOD_EVENTS, INFO, "Restart reason cause is upgrade/recovery, init mode %s",
                   UPGRADE_MODES[mode]);
    } else {
        // The board's reset registers are asked for a normal start alone; after an upgrade or
        // recovery the init mode is the reason logged.
        const int reason = sdk::lib::pal_get_rst_reason();
        SYSMON_LOG(SYSMON_MOD_EVENTS, INFO, "Reset reason cause is %s, reset events 0x%x",
                   sdk::lib::pal_get_rst_reason_descr(reason), sdk::lib::pal_get_reset_events());
    }
}

// An absent source is the usual case, so a failed rename passes silently. An existing target is
// replaced. The log shows the names as given, without what card_file makes of them.
void
rename_card_file (const char *from, const char *to, bool log)
{
    const std::string f = sysmon::card_file(from), t = sysmon::card_file(to);
    if (rename(f.c_str(), t.c_str()) == 0 && log) {
        SYSMON_LOG(SYSMON_MOD_EVENTS, INFO, "renaming deprecated %s to %s", from, to);
    }
}

// Reports a trip file left by the previous boot, raising the event if a callback is set.
void
report_last_trip (void)
{
    if (access(sysmon::card_file(TRIP_FATAL_LOG).c_str(), F_OK) != 0) {
        return;
    }
    SYSMON_LOG(SYSMON_MOD_EVENTS, INFO, "File %s found, cattrip/thermtrip on the last boot",
               TRIP_FATAL_LOG);
    if (g_sysmon_cfg.cattrip_event_cb) {
        g_sysmon_cfg.cattrip_event_cb();
    }
    // Moved aside with or without a callback, so the next start does not report the same trip
    // again. One older file is kept, since the rename replaces it.
    rename_card_file(TRIP_FATAL_LOG, TRIP_FATAL_LOG_OLD, false);
}

}    // namespace

// Without a configuration or catalog the id is taken as 0, which is not in the list, so Sabrel
// mode is set. Id 6 sets Quillet mode, id 5 does not.
void
set_card_type (sysmon_cfg_s *cfg)
{
    const uint32_t card_id = cfg && cfg->catalog ? cfg->catalog->card_id : 0;
    bool quillet = false;
    for (uint32_t id : QUILLET_CARD_IDS) {
        quillet = quillet || card_id == id;
    }
    if (quillet) {
        SYSMON_LOG(SYSMON_MOD_THREAD, DEBUG, "setting non-Sabrel mode card_id=%d", card_id);
    } else {
        SYSMON_LOG(SYSMON_MOD_THREAD, DEBUG, "setting Sabrel mode card_id=%d", card_id);
    }
    vsk_set_quillet_mode(quillet);
}

// Called by sysmon_event_thread_init before the first run of the checks. A step that fails is
// logged or passed over, and the ones after it still run.
void
log_startup_info (void)
{
    // Must come before check_life_time can bump the count, or that would start a new file at 1 and
    // a later rename would replace it.
    rename_card_file(UPTIME_LOG, LIFETIME_LOG, true);
    set_card_type(&g_sysmon_cfg);
    memory_threshold_cfg_init();
    sdk::lib::pal_enable_temperature_timeout();
    log_restart_reason(g_sysmon_cfg.sysinit_mode);
    // Zero and negative counts are not logged.
    if (int puf = sdk::lib::pal_puf_err_cnt(); puf > 0) {
        SYSMON_LOG(SYSMON_MOD_EVENTS, INFO, "PUF Errors reported count %d", puf);
    }
    log_cpld_version();
    char die_id[DIE_ID_BYTES] = {};
    if (int rc = sdk::asic::pd::asicpd_die_id_get(die_id, sizeof(die_id)); rc == 0) {
        SYSMON_LOG(SYSMON_MOD_EVENTS, INFO, "Card die id is %s", die_id);
    } else {
        SYSMON_LOG(SYSMON_MOD_EVENTS, ERR, "Unable to read card id err %d", rc);
    }
    if (sdk::lib::pal_cpld_is_alom_present()) {
        SYSMON_LOG(SYSMON_MOD_EVENTS, INFO, "ALOM is present in the system");
    }
    log_mmc_details();
    check_panic_dump();
    report_last_trip();
    update_fw_version();
}
