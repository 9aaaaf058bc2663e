// One call of the flow-table core from the table-level API: the key and
// data of a spec go into a flow entry on the caller's stack, and a found
// entry's data back into a spec.
#pragma once

#include "ftl/flow_hash_entry.hpp"
#include "qdx_tbl_ops.hpp"

namespace qdx_tbl::flow {

using spec_t = qdx_tbl_flow_spec_t;
using entry_t = flow_hash_entry_t;

// The hint slots as the flow action data names them.
#define QDX_TBL_FLOW_SLOTS(X) X(1) X(2) X(3) X(4) X(5) X(6) X(7) X(8)

// The key image is put together in 64-bit words, which the compiler keeps
// in registers, and stored once: setting one field after another in memory
// would read back bytes that the previous field had just written.
struct key_words_s {
    uint64_t w[entry_t::ENTRY_BYTES / 8] = {};

    const uint8_t (&image(void) const)[entry_t::ENTRY_BYTES]
    {
        return *reinterpret_cast<const uint8_t(*)[entry_t::ENTRY_BYTES]>(w);
    }

    // ORs a value of at most 64 bits in at the field's lowest bit.
    void put(uint32_t lsb, uint32_t width, uint64_t v)
    {
        uint32_t i = lsb / 64, shift = lsb % 64;
        w[i] |= v << shift;
        if (shift && shift + width > 64) {
            w[i + 1] |= v >> (64 - shift);
        }
    }
    // The 16-byte fields are byte arrays in memory order.
    template <size_t N>
    void set(entry_t::field_s f, const uint8_t (&bytes)[N])
    {
        static_assert(N == 16);
        uint64_t lo, hi;
        memcpy(&lo, bytes, sizeof(lo));
        memcpy(&hi, bytes + 8, sizeof(hi));
        put(f.lsb(), 64, lo);
        put(f.lsb() + 64, 64, hi);
    }
    // Cut to the entry's width: MAC bits above 47 take no part in the key.
    void set(entry_t::field_s f, uint64_t value)
    {
        put(f.lsb(), f.width, f.width < 64 ? value & ((uint64_t(1) << f.width) - 1) : value);
    }
};

// The memory image of an entry holding the key and nothing else.
inline key_words_s
key_image (const qdx_tbl_flow_key_t *key)
{
    key_words_s words;
#define P4KEY(name, bits, at) words.set(entry_t::name, key->name);
    P4TBL_FLOW_KEY
#undef P4KEY
    return words;
}

// The spec's flow index and hint slots. The more-hashes bit is always set
// and the entry goes to the table with its valid bit clear.
inline void
build_data (const spec_t *spec, entry_t *entry)
{
    const auto &data = spec->action_params.flow_hash;
    entry->set(entry_t::flow_idx, data.flow_idx);
    // The entry starts cleared: an empty slot stays as it is.
#define QDX_TBL_SET_SLOT(n)                                                               \
    if (data.hint##n || data.hash##n) {                                                   \
        entry->set_hint_hash(n, data.hint##n, data.hash##n);                              \
    }
    QDX_TBL_FLOW_SLOTS(QDX_TBL_SET_SLOT)
#undef QDX_TBL_SET_SLOT
    entry->set_hint_hash(entry->get_more_hint_slot(), data.more_hints, data.more_hashes);
}

// Each field read where it lies, inline: a slot at a time through the
// entry's virtual operations would cost more than the rest of a read.
inline void
fill_info (const entry_t *entry, spec_t *info)
{
    auto &data = info->action_params.flow_hash;
    info->action_id = 0;
    data.flow_idx = uint32_t(entry->get(entry_t::flow_idx));
#define QDX_TBL_GET_SLOT(n)                                                               \
    data.hint##n = uint32_t(entry->get(entry_t::hint##n));                                \
    data.hash##n = uint16_t(entry->get(entry_t::hash##n));
    QDX_TBL_FLOW_SLOTS(QDX_TBL_GET_SLOT)
#undef QDX_TBL_GET_SLOT
    data.more_hints = uint32_t(entry->get(entry_t::more_hints));
    data.more_hashes = uint8_t(entry->get(entry_t::more_hashes));
}

// The core's record holds the entry and is zero elsewhere.
struct call_s {
    entry_t entry;
    sdk::table::sdk_table_api_params_t params = {};

    explicit call_s(const qdx_tbl_flow_key_t *key) : entry(key_image(key).image())
    {
        params.key = &entry;
    }
    explicit call_s(const spec_t *spec) : call_s(&spec->key) { build_data(spec, &entry); }
    // get leaves the found entry where the record's key points.
    void fill(spec_t *info) { fill_info(static_cast<entry_t *>(params.key), info); }
};

}    // namespace qdx_tbl::flow

