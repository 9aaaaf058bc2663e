// Where the MPU programs of the pipeline lie in card memory, and their
// symbols: filled by the program loader, or read from "mpu_prog_info.json".
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "sdk/platform/utils/mpartition.hpp"

namespace sdk::lib {
class shmmgr;
}

namespace sdk::platform::utils {

class program_info {
public:
    // The process's table; a new empty one when none exists.
    static program_info *factory(sdk::lib::shmmgr *mmgr = nullptr);
    // The process's table; when none exists, one read from the file, or
    // null. A malformed file raises the JSON library's error.
    //
    // The maps live in this process's heap: an object placed in a managed
    // area serves this process only, and any other process reads its own
    // table from the file.
    static program_info *factory(const char *file, sdk::lib::shmmgr *mmgr);
    static program_info *get_instance(void) { return pinfo_; }
    static void destroy(program_info *pinfo);

    bool init(const char *file, sdk::lib::shmmgr *mmgr);
    // A name or symbol already recorded keeps its first addresses; false.
    bool add_program(const std::string &name, uint64_t base_addr, uint64_t end_addr);
    bool add_symbol(const std::string &prog_name, const std::string &sym_name, uint64_t addr);

    // INVALID_MEM_ADDRESS for a null or unknown name.
    uint64_t program_base_address(const char *name) const;
    uint64_t program_end_address(const char *name) const;
    uint64_t symbol_address(const char *prog_name, const char *sym_name) const;

private:
    struct program_s {
        uint64_t base_addr;
        uint64_t end_addr;
    };

    program_info() = default;
    ~program_info() = default;
    template <typename T> friend T *place_object(sdk::lib::shmmgr *);
    template <typename T> friend void release_object(T *, sdk::lib::shmmgr *);
    static program_info *create(sdk::lib::shmmgr *mmgr);
    static void release(program_info *pinfo);
    const program_s *program(const char *name) const;

    sdk::lib::shmmgr *mmgr_ = nullptr;
    std::map<std::string, program_s> programs_;
    std::map<std::string, uint64_t> symbols_;    // "program:symbol"

    static program_info *pinfo_;
};

}    // namespace sdk::platform::utils
