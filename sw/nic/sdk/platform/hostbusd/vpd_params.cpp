/*
 * Fills the text fields of the params from the FRU and from a JSON version file. A table pairs
 * each FRU key with the offset of its field and, for product fields, with the board field to copy
 * when the key can't be read. vpd_params walks that table in order and then has fwvers_read add
 * the firmware version. Neither step reports failure to the caller.
 */
#include "vpd_params.hpp"

#include <boost/property_tree/ptree.hpp>
#include <cstddef>

#include "odds/text.hpp"
#include "pciesvc/pciesys.hpp"
#include "sdk/card_root.hpp"
#include "sdk/json_read.hpp"
#include "sdk/platform/fru/fru.hpp"

namespace {

struct fru_row_s {
    const char *key;
    size_t field;               // offset of its text in the params
    size_t fallback;            // the board field it copies when absent, or 0
    const char *fallback_log;
};

// Offset 0 is also that of the struct's first member, so that member can't serve as a fallback.
constexpr size_t NO_FALLBACK = 0;

#define VPD_FIELD(name) offsetof(pciemgr_params_t, name)

// Order matters: a board row must stand before the product row that falls back on it, because the
// copy takes whatever the board field holds at that moment.
const fru_row_s FRU_ROWS[] = {
    {"product-name", VPD_FIELD(id_ba), NO_FALLBACK, nullptr},
    {"product-product-name", VPD_FIELD(id_pa), VPD_FIELD(id_ba),
     "vpd_params: id_pa init from id_ba %s\n"},
    {"serial-number", VPD_FIELD(serialnum_ba), NO_FALLBACK, nullptr},
    {"product-serial-number", VPD_FIELD(serialnum_pa), VPD_FIELD(serialnum_ba),
     "vpd_params: serialnum_pa init from serialnum_ba %s\n"},
    {"part-number", VPD_FIELD(partnum_ba), NO_FALLBACK, nullptr},
    {"product-part-number", VPD_FIELD(partnum_pa), VPD_FIELD(partnum_ba),
     "vpd_params: partnum_pa init from partnum_ba %s\n"},
    {"mac-address", VPD_FIELD(macaddr), NO_FALLBACK, nullptr},
    {"manufacturing-date", VPD_FIELD(mfgdate), NO_FALLBACK, nullptr},
    {"engineering-change-level", VPD_FIELD(eclevel), NO_FALLBACK, nullptr},
};

#undef VPD_FIELD

char *
text_field (pciemgr_params_t *params, size_t offset)
{
    return reinterpret_cast<char *>(params) + offset;
}

// Both a tree that can't be read and one without "sw.version" land in the handler, as ptree's
// errors share the base class ptree_error; other exceptions pass through.
void
fwvers_read (pciemgr_params_t *params)
{
    const std::string path = sdk::card_path("/nic/conf/VERSION.json");
    try {
        boost::property_tree::ptree tree;
        sdk::json_read(path, tree);
        strncpy0(params->fwvers, tree.get<std::string>("sw.version").c_str(),
                 sizeof(params->fwvers));
    } catch (const boost::property_tree::ptree_error &e) {
        // The functions still come up; their VPD just lacks the version.
        params->fwvers[0] = '\0';
        pciesys_logerror("vpd_params: %s: no firmware version: %s\n", path.c_str(), e.what());
    }
}

}    // namespace

void
vpd_params (pciemgr_params_t *params)
{
    for (const fru_row_s &row : FRU_ROWS) {
        char *field = text_field(params, row.field);
        std::string value;
        // When the key can't be read and the row has no fallback, the field keeps what the caller
        // had in it.
        if (sdk::platform::readfrukey(row.key, value) == 0) {
            // One length serves all the rows, so a field added to the table must have at least
            // this much room.
            strncpy0(field, value.c_str(), PCIEMGR_PARAM_TEXT_LEN);
        } else if (row.fallback != NO_FALLBACK) {
            const char *board = text_field(params, row.fallback);
            strncpy0(field, board, PCIEMGR_PARAM_TEXT_LEN);
            pciesys_loginfo(row.fallback_log, board);
        }
    }
    fwvers_read(params);
}
