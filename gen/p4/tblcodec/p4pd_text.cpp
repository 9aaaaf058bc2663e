/*
 * Prints the keys and actions of software records into a caller's buffer, field by field in the
 * order of the table's layout. Each field goes out as one number or as a row of bytes, and all
 * text passes through text_out, which tracks the space left. A false from it is handed up through
 * the callers, so printing ends at the first piece that does not fit. The enumerator texts are put
 * together at compile time, and a missing one stops the build.
 */
#include "p4pd_text.hpp"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace p4tbl::text {

namespace {

// The enumerator texts of the description, by table id.
constexpr const char *table_enumerators[] = {
    "",
#define P4TBL_BEGIN(id, name, NAME) "P4TBL_ID_" #NAME,
#include "vamir/p4tbl_desc.def"
};
// A text's position is its table id, with the empty text at 0, so the description must list the
// tables in id order; equal sizes show that none is missing.
static_assert(std::size(table_enumerators) == std::size(tables));

// An action row names its enumerator unless another table's action of the
// same name already defines it (the two flow tables share one).
constexpr const char *
given (const char *enumerator = nullptr)
{
    return enumerator;
}

#define P4TBL_BEGIN(id, name, ...) constexpr const char *name##_action_enumerators[] = {
// A row without an enumerator becomes given(), which yields null and sends action_enumerator
// searching by name.
#define P4TBL_ACTION(table, id, name, ...) given(__VA_OPT__(#__VA_ARGS__)),
#define P4TBL_END(table) };
#include "vamir/p4tbl_desc.def"

constexpr std::span<const char *const> action_enumerators_given[] = {
    {},
#define P4TBL_BEGIN(id, name, ...) name##_action_enumerators,
#include "vamir/p4tbl_desc.def"
};

constexpr bool
same_text (const char *a, const char *b)
{
    for (; *a && *a == *b; ++a, ++b) {
    }
    // True only if both texts ended together: "ab" against "abc" stops with NUL facing 'c'.
    return *a == *b;
}

// The table's own text wins, then the first one in id order given to an action of the same name.
// action_id is used as an index unchecked, so callers must keep it in range.
constexpr const char *
action_enumerator (uint32_t tableid, uint8_t action_id)
{
    if (const char *own = action_enumerators_given[tableid][action_id]) {
        return own;
    }
    const char *action = tables[tableid].actions[action_id].name;
    for (uint32_t t = P4TBL_ID_TBLMIN; t < P4TBL_ID_TBLMAX; t++) {
        for (uint32_t a = 0; a < tables[t].num_actions; a++) {
            const char *other = action_enumerators_given[t][a];
            if (other && same_text(tables[t].actions[a].name, action)) {
                return other;
            }
        }
    }
    return nullptr;
}

constexpr bool
every_action_has_an_enumerator (void)
{
    for (uint32_t t = P4TBL_ID_TBLMIN; t < P4TBL_ID_TBLMAX; t++) {
        for (uint32_t a = 0; a < tables[t].num_actions; a++) {
            if (action_enumerator(t, static_cast<uint8_t>(a)) == nullptr) {
                return false;
            }
        }
    }
    return true;
}
static_assert(every_action_has_an_enumerator());
static_assert(same_text(action_enumerator(P4TBL_ID_FLOW_OHASH, 0), "FLOW_FLOW_HASH_ID"));

// A record field of up to 32 bits, zero-extended; records are little-endian.
uint32_t
scalar_value (const uint8_t *at, uint16_t bits)
{
    uint32_t value = 0;
    for (uint16_t i = 0; i < sw_field_bytes(bits); i++) {
        // Bytes 0x34, 0x12 give 0x1234. The cast comes before the shift so that a high fourth byte
        // cannot run into the sign bit of an int.
        value |= static_cast<uint32_t>(at[i]) << (8 * i);
    }
    return value;
}

// A field wider than 32 bits prints its bytes from element 0 (the least
// significant) upwards.
bool
put_field (text_out &out, const style_s &style, const char *item, const char *name,
           const char *suffix, uint16_t bits, const uint8_t *at)
{
    if (bits <= 32) {
        return out.put(style.scalar, name, suffix, scalar_value(at, bits));
    }
    if (!out.put(style.array_head, name, suffix)) {
        return false;
    }
    for (uint16_t i = 0; i < sw_field_bytes(bits); i++) {
        if (!out.put(item, at[i])) {
            return false;
        }
    }
    return out.put("\n");
}

}    // namespace

text_out::text_out (char *buffer, uint16_t buffer_len) : pos_(buffer), remaining_(buffer_len)
{
    // With a length of 0 the buffer is not touched, and the first put writes nothing and returns
    // false.
    if (buffer_len) {
        memset(buffer, 0, buffer_len);
    }
}

bool
text_out::put (const char *format, ...)
{
    va_list args;
    va_start(args, format);
    // remaining_ is signed and drops below 0 after an overrun; passed on unclamped, it would turn
    // into a huge size.
    int full = vsnprintf(pos_, remaining_ > 0 ? static_cast<size_t>(remaining_) : 0, format,
                         args);
    va_end(args);
    remaining_ -= full;
    // One byte must remain for the NUL: 10 characters in 10 bytes leave 0 and are cut to 9, while
    // in 11 bytes they leave 1 and fit.
    if (remaining_ < 1) {
        return false;    // the piece filled or overran the space: the text ends
    }
    pos_ += full;
    return true;
}

const char *
table_enumerator (uint32_t tableid)
{
    return table_enumerators[tableid];
}

bool
put_key (text_out &out, const style_s &style, uint32_t tableid, const uint8_t *key,
         const uint8_t *mask)
{
    for (const key_field_s &f : layouts[tableid].key.fields) {
        if (!put_field(out, style, style.key_item, f.name, "", f.bits, key + f.offset)) {
            return false;
        }
        if (mask &&
            !put_field(out, style, style.key_item, f.name, "_mask", f.bits, mask + f.offset)) {
            return false;
        }
    }
    return true;
}

bool
put_action (text_out &out, const style_s &style, uint32_t tableid, const uint8_t *actiondata)
{
    uint8_t action_id = actiondata[0];
    // Has to come first, because the id indexes the enumerator and layout tables below.
    if (action_id >= tables[tableid].num_actions) {
        return false;
    }
    if (!out.put(style.action, action_enumerator(tableid, action_id))) {
        return false;
    }
    for (const field_s &f : layouts[tableid].actions[action_id]) {
        if (!put_field(out, style, style.data_item, f.name, "", f.bits, actiondata + f.offset)) {
            return false;
        }
    }
    return true;
}

}    // namespace p4tbl::text
