// What the codecs of every table kind share: action data packed and
// decoded by the layouts, program counters, chip results, work buffers.
// Internal to the library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <type_traits>

#include "sdk/lib/p4/p4_api.hpp"
#include "sdk/sdk_ret.hpp"
#include "vamir/p4tbl_layout.hpp"

namespace p4tbl::codec {

// An id that is made only on purpose, from its number, and reads as that
// number. Two tags give two ids that never stand in for each other.
template <typename Tag>
struct id_of {
    constexpr explicit id_of(uint32_t number) : value(number) {}
    constexpr operator uint32_t() const { return value; }
    uint32_t value;
};
// The two ids of a codec call: the table's row in the table description,
// whose layout its entries are encoded by, and the chip's id of the table
// that the entries are written under. They differ where tables share a
// layout (the flow tables).
using layout_id = id_of<struct layout_tag>;
using chip_table_id = id_of<struct chip_table_tag>;
static_assert(!std::is_convertible_v<chip_table_id, layout_id> &&
                  !std::is_convertible_v<layout_id, chip_table_id> &&
                  !std::is_convertible_v<uint32_t, layout_id> &&
                  !std::is_convertible_v<uint32_t, chip_table_id>,
              "the ids are made only explicitly, so that a swapped pair does not compile");

// An entry without action program counter, for the entry builders.
constexpr uint8_t NO_PC = 0xFF;
// Work buffers: packed action data, entry images, the flow tables' images.
constexpr size_t PACKED_BYTES = 512;
constexpr size_t IMAGE_BYTES = 1024;
constexpr size_t WIDE_IMAGE_BYTES = P4PD_ENTRY_BUFFER_BYTES;

template <typename Record>
uint8_t *
bytes (Record *record)
{
    return reinterpret_cast<uint8_t *>(record);
}

// The fields of an action the table knows; none for an unknown action.
std::span<const field_s> action_fields(uint32_t table, uint8_t action_id);

// The fields of the record's action into the zeroed packed data, back to
// back from bit 0; returns the table's action-data width.
uint32_t pack(uint32_t table, uint8_t *record, uint8_t *packed);

// Clears the record, stores the action id and fills that action's fields
// from the packed data that begins at bit start of src.
void decode(uint32_t table, uint8_t action_id, uint8_t *src, uint32_t start,
            uint8_t *record);

// The program counter that the entry of an action carries: NO_PC for a
// table that places none. False when the action has none, so that the
// entry cannot be encoded.
bool entry_pc(layout_id table, chip_table_id tableid, uint8_t action_id, uint8_t *pc);

// An index or TCAM data entry: the pc (NO_PC: none), then the packed data;
// returns its length in bits.
uint16_t data_entry_prepare(uint32_t table, uint8_t pc, uint8_t *packed, uint8_t *image);

inline p4pd_error_t
result (sdk::sdk_ret_t ret)
{
    return ret == sdk::SDK_RET_OK ? P4PD_SUCCESS : P4PD_FAIL;
}

// Whether a chip read brought an image back.
inline bool
read_back (sdk::sdk_ret_t ret, uint16_t len)
{
    return ret == sdk::SDK_RET_OK && len != 0;
}

}    // namespace p4tbl::codec
