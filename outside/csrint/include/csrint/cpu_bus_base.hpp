// The register model's bus interface: what a register class calls to reach
// the chip. The model holds one interface per bus, known by its name and
// hierarchical path; the transfers themselves are the derived bus's.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// How the model reaches a register; the buses here ignore it.
enum class csr_access_e : int {
    FRONT_DOOR = 0,
    BACK_DOOR = 1,
};

class cpu_bus_base {
public:
    cpu_bus_base(const std::string &if_name, const std::string &hier_path);
    virtual ~cpu_bus_base();

    virtual void set_agt_idx(uint32_t agt_idx);
    virtual uint32_t get_agt_idx(void);
    virtual std::string get_if_name(void);
    virtual std::string get_hier_path(void);

    virtual uint32_t read(uint32_t chip, uint64_t addr, csr_access_e state, uint32_t flags) = 0;
    virtual void write(uint32_t chip, uint64_t addr, uint32_t data, csr_access_e state,
                       uint32_t flags) = 0;
    virtual void block_write(uint32_t chip, uint64_t addr, int32_t count,
                             const std::vector<uint32_t> &data, csr_access_e state,
                             uint32_t flags) = 0;
    virtual std::vector<uint32_t> block_read(uint32_t chip, uint64_t addr, int32_t count,
                                             csr_access_e state, uint32_t flags) = 0;
    // Bursts are not carried out on a plain bus: the request is logged
    // (level 1) and false returned; the buffer is left alone.
    virtual bool burst_write(uint32_t chip, uint64_t addr, uint32_t len, const uint8_t *data,
                             csr_access_e state, uint32_t flags, bool no_wait);
    virtual bool burst_read(uint32_t chip, uint64_t addr, uint32_t len, uint8_t *data,
                            csr_access_e state, uint32_t flags, bool no_wait);
    // Every write is done when it returns: nothing waits.
    virtual void flush_all_pending(void);

protected:
    std::string if_name;
    std::string hier_path;
    uint32_t agt_idx = 0;
};
