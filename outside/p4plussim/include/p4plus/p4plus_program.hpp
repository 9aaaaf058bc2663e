// The table code behind each P4+ program's exported operations. The
// programs' tables are index tables: an entry is its action-data record,
// written to the chip at its index, into SRAM or, when the table's map
// gives it HBM, into card memory at the table's HBM base.
#pragma once

#include <cstdint>
#include <span>

#include "p4plus/p4pluspd.hpp"

namespace p4plussim {

struct table_s {
    uint32_t id;
    const char *name;
    uint16_t swkey_size;
    uint16_t swdata_size;
};

// The widest entry the chip takes, in bytes.
constexpr uint32_t MAX_ENTRY_BYTES = 64;

// Logs one call.
void record(const char *fn, uint32_t tableid, uint32_t index = 0);

class program {
public:
    constexpr program(uint32_t min_id, uint32_t max_id, std::span<const table_s> tables) :
        min_id(min_id), max_id(max_id), tables_(tables)
    {
    }

    constexpr bool valid(void) const
    {
        for (const table_s &t : tables_) {
            if (t.id < min_id || t.id >= max_id || t.swdata_size > MAX_ENTRY_BYTES) {
                return false;
            }
        }
        return true;
    }

    const uint32_t min_id, max_id;

    // Every operation is logged under the exported name fn.
    void prep_names(char (*names)[P4PLUSPD_TBL_NAME_MAX_LEN]) const;
    void prep_sizes(uint16_t *swkey_size, uint16_t *swdata_size) const;
    void hwentry_query(const char *fn, uint32_t tableid, uint32_t *hwactiondata_len) const;
    p4pd_error_t entry_write(const char *fn, uint32_t tableid, uint32_t index,
                             void *actiondata, void *actiondata_mask, bool flag) const;
    p4pd_error_t entry_install(const char *fn, uint32_t tableid, uint32_t index,
                               void *actiondata) const;
    p4pd_error_t entry_read(const char *fn, uint32_t tableid, uint32_t index,
                            void *actiondata, bool flag) const;
    p4pd_error_t decoded_string(const char *fn, uint32_t tableid, uint32_t index,
                                const void *actiondata, char *buffer, uint16_t len) const;
    // Index tables have no key: the images are left as they are.
    p4pd_error_t hwkey_build(const char *fn, uint32_t tableid) const;

private:
    const table_s *table(uint32_t id) const;
    p4pd_error_t write(const table_s &t, uint32_t index, void *actiondata,
                       void *actiondata_mask, bool flag) const;

    std::span<const table_s> tables_;
};

}    // namespace p4plussim
