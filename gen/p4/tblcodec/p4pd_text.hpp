// Entry text of the pipeline's tables: bounded pieces of text in a
// caller's buffer, and the fields of software records printed by the
// table description. The hardware and the software entry texts share it
// and differ only in their formats.
#pragma once

#include <cstdint>
#include <span>

#include "vamir/p4tbl_layout.hpp"

namespace p4tbl::text {

// Pieces written one after another into a caller's buffer. Each piece is
// formatted into the space that remains and charged its full length, cut or
// not; once nothing remains, put() says so and the text ends there, cut at
// the buffer's end and NUL-terminated.
class text_out {
public:
    // Clears the buffer.
    text_out(char *buffer, uint16_t buffer_len);

    // False when no space remains after the piece: the caller stops.
    bool put(const char *format, ...) __attribute__((format(printf, 2, 3)));

private:
    char *pos_;
    long remaining_;
};

// How a text prints fields: "%s%s" takes the field name and a suffix
// ("_mask" for the fields of a key-mask record).
struct style_s {
    const char *scalar;        // name, suffix, value of up to 32 bits
    const char *array_head;    // name, suffix
    const char *key_item;      // one byte of a key or mask field
    const char *data_item;     // one byte of an action-data field
    const char *action;        // the action's enumerator
};

// "P4TBL_ID_" and the table name in capitals.
const char *table_enumerator(uint32_t tableid);

// Prints the key fields of the key record in record order, each followed
// by its field of the mask record when one is given. False: stop.
bool put_key(text_out &out, const style_s &style, uint32_t tableid, const uint8_t *key,
             const uint8_t *mask);

// Prints the action line and the fields of the record's action. An action
// the table does not have prints nothing and stops the text (false).
bool put_action(text_out &out, const style_s &style, uint32_t tableid,
                const uint8_t *actiondata);

}    // namespace p4tbl::text
