/*
 * Places each editable field of a match-table entry by first bit, width and largest value. fields
 * picks one of four constant tables by kind and part, field_find searches that table by name, and
 * pbdf_layout gives the four parts behind a pbdf row. Some rows share bits, as addr and addrdw do,
 * so setting one changes the other.
 */
#include "pmt_fields.hpp"

#include <cstring>

#include "hostbus/pciehw.hpp"

namespace hostbusctl::pmt_edit {

namespace {

constexpr uint64_t
ones (unsigned width)
{
    // Shifting a 64-bit value by 64 is undefined, so full width is its own case; ones(3) is 7.
    return width >= 64 ? UINT64_MAX : (1ull << width) - 1;
}

constexpr field_row
num (const char *name, unsigned lo, unsigned width)
{
    return {name, lo, width, ones(width), field_text::number};
}

constexpr field_row
type_field (unsigned lo)
{
    return {"type", lo, 3, 7, field_text::type_name};
}

// What every key has, then each kind's address fields.
constexpr field_row k_cfg_key[] = {
    num("valid", 0, 1), num("tblid", 1, 2), type_field(3), num("port", 6, 3), num("rw", 9, 1),
    num("bdf", 10, 16), num("addrdw", 26, 10),
    {"addr", 26, 10, 4095, field_text::byte_addr},
};
// addr covers the same 50 bits as addrdw but is given in bytes: its limit 2^52 - 1, divided by 4,
// is 2^50 - 1 and just fills them.
constexpr field_row k_bar_key[] = {
    num("valid", 0, 1), num("tblid", 1, 2), type_field(3), num("port", 6, 3), num("rw", 9, 1),
    num("addrdw", 10, 50),
    {"addr", 10, 50, ones(52), field_text::byte_addr},
};

// pbdfstart spans bits 17 to 35, the same as pstart, bstart, dstart and fstart together; pbdflimit
// likewise spans bits 36 to 54.
constexpr field_row k_cfg_result[] = {
    num("valid", 0, 1),      type_field(1),          num("vfbase", 4, 11),
    num("indirect", 15, 1),  num("notify", 16, 1),   num("pstart", 17, 3),
    num("bstart", 20, 8),    num("dstart", 28, 5),   num("fstart", 33, 3),
    num("plimit", 36, 3),    num("blimit", 39, 8),   num("dlimit", 47, 5),
    num("flimit", 52, 3),
    {"pbdfstart", 17, 19, 0, field_text::pbdf},
    {"pbdflimit", 36, 19, 0, field_text::pbdf},
    num("vfstridesel", 55, 4), num("td", 59, 1),     num("addrdw", 60, 35),
    {"addr", 60, 35, ones(37), field_text::byte_addr},
    num("aspace", 95, 1),    num("romsksel", 96, 7),
};
constexpr field_row k_bar_result[] = {
    num("valid", 0, 1),       type_field(1),           num("vfbase", 4, 11),
    num("indirect", 15, 1),   num("notify", 16, 1),
    // A function of the device table and one of its BARs.
    {"prtb", 17, 12, PCIEHW_NDEVS - 1, field_text::number},
    {"prtc", 29, 12, PCIEHDEV_NBARS - 1, field_text::number},
    num("prtsize", 41, 5),   num("vfstart", 46, 6),
    num("vfend", 52, 6),      num("vflimit", 58, 11),  num("bdf", 69, 16),
    num("td", 85, 1),         num("pagesize", 86, 3),  num("qtypestart", 89, 5),
    num("qtypemask", 94, 3),  num("qidstart", 97, 5),  num("qidend", 102, 5),
    num("hstridesel", 107, 3),
};

// Port 3 bits, bus 8, device 5, function 3, back to back from the row's lo.
constexpr pbdf_fields
pbdf_at (unsigned lo)
{
    return {num("p", lo, 3), num("b", lo + 3, 8), num("d", lo + 11, 5), num("f", lo + 16, 3)};
}
constexpr pbdf_fields k_pbdfstart = pbdf_at(17);
constexpr pbdf_fields k_pbdflimit = pbdf_at(36);
// The function comes 16 bits after the port: 17 + 16 = 33 and 36 + 16 = 52, where fstart and
// flimit begin.
static_assert(k_pbdfstart.fn.lo == 33 && k_pbdflimit.fn.lo == 52);

}    // namespace

std::span<const field_row>
fields (entry_kind kind, entry_part part)
{
    if (part == entry_part::key) {
        return kind == entry_kind::cfg ? std::span<const field_row>(k_cfg_key)
                                       : std::span<const field_row>(k_bar_key);
    }
    return kind == entry_kind::cfg ? std::span<const field_row>(k_cfg_result)
                                   : std::span<const field_row>(k_bar_result);
}

// The row lies in a constant table and stays valid for the whole run; an unknown name gives null.
const field_row *
field_find (entry_kind kind, entry_part part, const char *name)
{
    for (const field_row &row : fields(kind, part)) {
        if (strcmp(row.name, name) == 0) {
            return &row;
        }
    }
    return nullptr;
}

// Only lo is compared, so the row must be a pbdf one: whatever does not start at bit 17 gets the
// limit's layout.
const pbdf_fields &
pbdf_layout (const field_row &row)
{
    return row.lo == k_pbdfstart.port.lo ? k_pbdfstart : k_pbdflimit;
}

}    // namespace hostbusctl::pmt_edit
