// The fields of a match-table entry that the editor sets: the key's (value
// and mask) and the result's, one table per kind of entry.
#pragma once

#include <cstdint>
#include <span>

namespace hostbusctl::pmt_edit {

enum class entry_kind { cfg, bar };
enum class entry_part { key, result };

enum class field_text {
    number,       // C notation, at most max
    byte_addr,    // C notation, at most max, stored divided by 4
    type_name,    // a name that pmt_type_from_str knows (a key's mask: a number)
    pbdf,         // port:bus:dev.fn, the four fields from `lo` on (pmt_fields.cpp)
};

struct field_row {
    const char *name;
    unsigned lo;      // first bit
    unsigned width;   // bits
    uint64_t max;     // the largest value accepted
    field_text text;
};

// The rows of that kind and part; empty for none.
std::span<const field_row> fields(entry_kind kind, entry_part part);
const field_row *field_find(entry_kind kind, entry_part part, const char *name);

// The four result fields that a pbdf row sets, in the order of its text.
struct pbdf_fields {
    field_row port, bus, dev, fn;
};
const pbdf_fields &pbdf_layout(const field_row &row);

}    // namespace hostbusctl::pmt_edit
