// The card's system monitor. A host process fills a sysmon_cfg_s and calls
// sysmon_init; the event thread "sysmon" (id 7) then runs the checks on its
// timers, reports through the configuration's callbacks and the SDK trace
// hook, mirrors board state into the CPLD and keeps crash and lifetime
// records under "/obfl/". Every callback may be null.
#pragma once

#include <cstdint>

#include "sdk/lib/catalog/catalog.hpp"
#include "sdk/platform/sensor/sensor.hpp"
#include "sdk/platform/xcvr/qsfp_temp.hpp"

using sdk::platform::sensor::system_power_s;
using sdk::platform::sensor::system_temperature_sensors_s;

// Transceiver ports 1 to 5, at index port - 1.
constexpr uint32_t SYSMON_XCVR_PORTS = 5;

struct sysmon_memory_threshold_cfg_s {
    const char *path;
    uint32_t threshold_percent;    // of the filesystem that holds path
};

enum sysmon_threshold_event_e : uint32_t {
    SYSMON_THRESHOLD_NO_CHANGE = 0,
    SYSMON_THRESHOLD_ABOVE = 1,
    SYSMON_THRESHOLD_BELOW = 2,
};

struct sysmon_memory_threshold_status_s {
    uint32_t event;                // sysmon_threshold_event_e
    const char *path;
    uint32_t threshold_percent;
    uint64_t use;                  // percent of the filesystem
};
static_assert(sizeof(sysmon_memory_threshold_status_s) == 32);

// KiB.
struct sysmon_memory_s {
    uint64_t total_mem;
    uint64_t available_mem;
    uint64_t free_mem;
};

struct sysmon_cpu_load_s {
    char name[16];
    float load;    // percent since boot
};
constexpr uint32_t SYSMON_CPU_ENTRIES = 17;

enum sysmon_thermal_event_e : uint32_t {
    SYSMON_THERMAL_NO_CHANGE = 0,
    SYSMON_THERMAL_ABOVE_CRITICAL = 1,
    SYSMON_THERMAL_BELOW_CRITICAL = 2,
};

enum sysmon_init_mode_e : uint32_t {
    SYSMON_SYSINIT_NORMAL = 0,
    SYSMON_SYSINIT_GRACEFUL = 1,
    SYSMON_SYSINIT_HITLESS = 2,
    SYSMON_SYSINIT_STATEFUL = 3,
    SYSMON_SYSINIT_RECOVERY = 4,
};

struct sysmon_cfg_s {
    void (*frequency_event_cb)(uint64_t freq);    // core MHz low, CPU MHz high
    void (*cattrip_event_cb)(void);
    void (*power_event_cb)(system_power_s *power);    // mW
    void (*temp_event_cb)(system_temperature_sensors_s *sensors,
                          sdk::types::xcvr_temperature_s *xcvr, uint32_t event);
    void (*memory_event_cb)(sysmon_memory_s *memory);
    void (*panic_event_cb)(void);
    void (*postdiag_event_cb)(void);
    void (*liveness_cb)(void);
    void (*pciehealth_event_cb)(uint32_t severity, const char *message);
    void (*cpu_event_cb)(sysmon_cpu_load_s *cpu, uint32_t count);
    // The caller's, read for the card id, the PCIe host ports and the
    // exported fatal temperature; it must outlive the monitor.
    sdk::lib::catalog *catalog;
    void (*memory_threshold_event_cb)(sysmon_memory_threshold_status_s *status, uint32_t count);
    sysmon_memory_threshold_cfg_s *memory_threshold_cfg;    // null: no directory check
    uint16_t num_memory_threshold_cfg;
    uint32_t monitor_interval_secs;
    uint32_t heartbeat_interval_secs;
    uint32_t periodic_interval_secs;    // 0: no periodic callback
    void (*periodic_cb)(void);          // first 120 s after the start
    uint32_t sysinit_mode;              // sysmon_init_mode_e
};

// Lower events are more severe.
struct system_led_s {
    uint32_t event;
    uint32_t colour;
};

enum sysmon_led_event_e : uint32_t {
    SYSMON_LED_EVENT_FATAL = 0,
    SYSMON_LED_EVENT_CRITICAL = 1,
    SYSMON_LED_EVENT_ERROR = 2,
    SYSMON_LED_EVENT_HEALTHY = 3,
};

using monfunc_t = void (*)(void);
struct monfunc_s {
    monfunc_t func;
};
constexpr uint32_t SYSMON_MONFUNCS = 6;
constexpr uint32_t SYSMON_HBFUNCS = 1;

// The IPC events the monitor subscribes to.
constexpr uint32_t SYSMON_IPC_XCVR_DOM = 22;
constexpr uint32_t SYSMON_IPC_HII_LED = 23;
constexpr uint32_t SYSMON_THREAD_ID = 7;

extern sysmon_cfg_s g_sysmon_cfg;
extern sdk::types::xcvr_temperature_s g_sysmon_state[SYSMON_XCVR_PORTS];
extern monfunc_s monfunclist[SYSMON_MONFUNCS];
extern monfunc_s hbfunclist[SYSMON_HBFUNCS];
extern sysmon_cpu_load_s cpuinfo[SYSMON_CPU_ENTRIES];

// 0, or -1 for a null configuration or while the monitor's thread runs.
int sysmon_init(sysmon_cfg_s *cfg);
void sysmon_thread_stop(void);
void sysmon_thread_wait(void);
int sysmon_thread_suspend(void);
void sysmon_thread_resume(void);
void sysmon_event_thread_init(void *ctxt);
void sysmon_event_thread_exit(void *ctxt);
void sysmon_event_handler(void *msg, void *ctxt);

void log_startup_info(void);
void set_card_type(sysmon_cfg_s *cfg);
void check_liveness(void);
void checkliveness(void);
void system_led(system_led_s led);
void system_led_hii(bool on);

// Thermal and power.
void check_frequency(void);
void check_temperature(void);
void check_cattrip(void);
void check_power(void);

// Resources and records.
void check_memory(void);
void check_memory_threshold(void);
void memory_threshold_cfg_init(void);
uint64_t get_memory_threshold_KiB(sysmon_memory_threshold_cfg_s *cfg);
bool is_dir_present(const char *path);
void check_disk(void);
void check_cpu(void);
void check_life_time(void);
void log_mmc_details(void);
void check_panic_dump(void);
void check_post_diag(void);
void log_cpld_version(void);
void update_fw_version(void);

// PCIe health.
void check_pcie_health(void);
