// What the PCIe health check samples of a port, and the tests it runs on
// the samples.
#pragma once

#include <cstdint>

namespace sysmon {

struct pcie_snapshot_s {
    uint64_t time_us;
    uint64_t warn_count;
    uint64_t err_count;
    uint64_t ltssm_count;    // LTSSM-state interrupts
    int32_t state;           // <= 1 down, 2 MAC up, 3 link up, >= 4 host up
    uint32_t macup;          // MAC-up count: the port's reset generation
    uint32_t uesta;          // AER status, masked bits cleared
    uint32_t cesta;
    uint32_t physl16;        // 16 GT/s status
    uint16_t devctl;
    uint16_t lnksta2;
    uint32_t recovery;
    uint32_t linkup_timeout;    // the generation whose MAC stayed up without link
    uint32_t hostup;            // the generation whose host settled
    uint32_t clock;             // measured port clock
    int32_t cap_gen;
    int32_t cap_width;
    int32_t cur_gen;
    int32_t cur_width;
    int32_t credit_a;    // posted
    int32_t credit_b;
    int32_t credit_c;    // non-posted
    int32_t credit_d;
};

struct pcie_port_health_s {
    pcie_snapshot_s cur;
    pcie_snapshot_s logged;    // at the last health log
    uint32_t gen_seen;
    uint64_t macup_time;    // µs; 0 not yet
    uint64_t linkup_time;
    uint64_t hostup_time;
    uint32_t base_macup;    // at link up
    uint32_t base_recovery;
    uint64_t base_ltssm;
    uint64_t prev_finding;
    uint64_t last_log;
    uint64_t log_delay;
    uint32_t severity;    // 1 warning, 2 error
    char message[80];
};

// Samples the port into h.cur, tracking resets and the link's stages;
// refreshes *want_clock from the chip while the host is up.
void pcie_gather(int port, pcie_port_health_s &h, uint64_t now_us, uint32_t *want_clock);
// The first test that matches sets h.severity and h.message: true then.
bool pcie_find(pcie_port_health_s &h, uint32_t want_clock);

}    // namespace sysmon
