// The server's side of a PCIe port, played by a process of its own (or a
// test): its firmware powers the port on, enumerates the card's functions
// behind the port's bridge, sizes and places their BARs, enables VFs,
// resets functions and reads and writes their BARs.
//
// It reaches the card only as a server would: PERST# and the link through
// the port table (pcieport/port_sim.hpp), configuration accesses through
// the port's queue (pciesvc/cfg_queue.hpp), which the card's service
// answers when it polls, and memory accesses through the match and
// resource tables of the hardware state region (hostbus/pciehw.hpp). So
// nothing here completes unless the card side runs: power on waits for the
// card to bring the host up, a configuration access for the service's
// answer (retried while the card answers with configuration retry), each
// until the deadline of the configuration.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace hostside {

enum result_e : int {
    OK = 0,
    UNSUPPORTED = -1,      // unsupported request: nothing answers there
    TIMEOUT = -2,          // completion timeout: the card never answered
    RETRY_EXPIRED = -3,    // the card kept asking to retry until the deadline
    NO_LINK = -4,          // the port is not up for the host
    BAD_ARG = -5,
    NO_SPACE = -6,         // the BARs do not fit in the memory window
};

struct config_s {
    int port = 0;
    int gen = 0;                         // the root port's limits (0: none)
    int width = 0;
    uint8_t secbus = 1;                  // the bus the bridge leads to
    uint64_t mem_base = 0x4000000000;    // where BARs are placed
    uint64_t mem_limit = 0x8000000000;
    std::chrono::milliseconds timeout{2000};
};

struct bar_s {
    uint8_t index;    // its (first) BAR register
    bool is64;
    uint64_t size;
    uint64_t addr;    // where the host placed it
};

struct function_s {
    uint16_t bdf;           // bus << 8 | device << 3 | function
    uint16_t vendorid;
    uint16_t deviceid;
    uint32_t classcode;
    bool vf;
    uint16_t pf_bdf;        // a VF's PF
    uint16_t totalvfs;      // a PF with SR-IOV
    std::vector<bar_s> bars;
};

class host {
public:
    explicit host(const config_s &cfg);

    // PERST# deasserted: waits for the card to train the link and bring
    // the host up. Power off asserts it and waits for the link to go down;
    // the functions found are forgotten.
    int power_on(void);
    int power_off(void);

    // One configuration access of 1, 2 or 4 bytes (a failed read gives all
    // ones): OK or a result_e.
    int cfg_read(uint16_t bdf, uint16_t offset, uint8_t size, uint32_t *val);
    int cfg_write(uint16_t bdf, uint16_t offset, uint8_t size, uint32_t val);

    // Numbers the bridge's buses, waits for the card to take them, then
    // finds every function on the secondary bus, places its BARs and
    // enables memory decoding and bus mastering.
    int enumerate(void);
    // Places the PF's VF BARs, sets NumVFs and enables them; the VFs join
    // functions(). BAD_ARG for a PF unknown, without SR-IOV or with fewer.
    int vf_enable(uint16_t pf_bdf, uint16_t numvfs);
    // A function level reset, after which the host puts the function's
    // BARs and command back; a PF's VFs are gone until enabled again.
    int flr(uint16_t bdf);

    // A BAR access of 1, 2, 4 or 8 bytes at a host address.
    int mem_read(uint64_t addr, uint8_t size, uint64_t *val);
    int mem_write(uint64_t addr, uint8_t size, uint64_t val);

    const std::vector<function_s> &functions(void) const { return functions_; }
    // The nth function with those ids, or null.
    const function_s *find(uint16_t vendorid, uint16_t deviceid, int nth = 0) const;

    // The function's configuration space in the form `lspci -xxxx` prints
    // (what `lspci -F` reads back), its identity line first.
    int dump(uint16_t bdf, std::string *out);

private:
    int cfg_access(uint16_t bdf, uint16_t offset, uint8_t size, bool write, uint32_t *val);
    int wait_bus_taken(void);
    int probe(uint16_t bdf, bool vf, uint16_t pf_bdf);
    int size_bars(uint16_t bdf, uint16_t bar0, int nbars, std::vector<bar_s> *bars);
    int place(std::vector<bar_s> *bars, uint64_t count);
    int program_bars(uint16_t bdf, uint16_t bar0, const std::vector<bar_s> &bars);
    int find_ext_cap(uint16_t bdf, uint16_t id, uint16_t *at);
    int find_cap(uint16_t bdf, uint8_t id, uint16_t *at);
    bool attached(void);

    config_s cfg_;
    uint64_t next_addr_;
    std::vector<function_s> functions_;
};

}    // namespace hostside
