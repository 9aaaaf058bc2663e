#include "sdk/table/ftl_base.hpp"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <string>
#include <tuple>
#include <utility>

#include <sys/mman.h>

#include "sdk/asic/pd/asicpd.hpp"
#include "sdk/assert.hpp"
#include "sdk/table/p4_access.hpp"
#include "sdk/trace.hpp"

namespace sdk::table {

base_table_entry_t *
base_table_entry_t::construct (uint32_t)
{
    // The flow core never builds entries this way; reaching here is a bug.
    SDK_ASSERT(0);
    return nullptr;
}

void
base_table_entry_t::set_epoch (uint8_t)
{
}

namespace {

// Bytes of the largest entry image the core handles, and of the chip read
// buffer that the flow tables need.
constexpr uint32_t ENTRY_MAX_BYTES = 128;
constexpr uint32_t HBM_READ_BYTES = 6144;
constexpr uint32_t ACTIONDATA_MAX_BYTES = 64;

// The action of the flow tables and where its record's data comes from:
// the application data (the flow index) is the first data field of the
// wide-key entry, at bit 512 of the hardware image; hardware field 0 is the
// valid bit, fields 2s-1 and 2s the hash and hint of slot s, and the last
// two the more slot's hash bit and hint.
constexpr uint8_t FLOW_ACTION = 0;
constexpr uint32_t APPDATA_BIT = 512;
constexpr uint32_t APPDATA_WIDTH = 21;
constexpr uint32_t FIELD_VALID = 0;

// Bits [pos, pos + width) of an image whose bit 0 is the top bit of byte 0,
// from the eight bytes at pos / 8 (width + pos % 8 is at most 64).
uint32_t
image_bits (const uint8_t *img, uint32_t pos, uint32_t width)
{
    uint64_t w;
    memcpy(&w, img + pos / 8, sizeof(w));
    return uint32_t((__builtin_bswap64(w) << (pos % 8)) >> (64 - width));
}
static_assert(APPDATA_BIT / 8 + 8 <= ENTRY_MAX_BYTES && APPDATA_BIT % 8 + APPDATA_WIDTH <= 64);

// The chip's image of an entry is its image byte-reversed: words in
// reverse order, each byte-swapped.
void
swizzle (uint8_t *dst, const uint8_t *src, uint32_t len)
{
    if (len % 8) {
        std::reverse_copy(src, src + len, dst);
        return;
    }
    for (uint32_t i = 0; i < len; i += 8) {
        uint64_t w;
        memcpy(&w, src + len - 8 - i, sizeof(w));
        w = __builtin_bswap64(w);
        memcpy(dst + i, &w, sizeof(w));
    }
}

// The first and the count of the record's bytes that a set of the
// all-ones value changes.
template <typename Set>
std::pair<uint8_t, uint8_t>
changed_bytes (Set &&set)
{
    uint8_t record[ACTIONDATA_MAX_BYTES] = {};
    set(record);
    uint32_t first = 1, last = ACTIONDATA_MAX_BYTES;    // byte 0 is the action id
    while (first < last && record[first] == 0) {
        first++;
    }
    while (last > first && record[last - 1] == 0) {
        last--;
    }
    return {uint8_t(first), uint8_t(last - first)};
}

// Entry images are copied here, whole cache lines inline: each copy keeps
// its own loads, whose strides the processor's prefetcher can then follow
// (one shared copy routine would mix them all).
inline void
copy_image (uint8_t *dst, const uint8_t *src, uint32_t len)
{
    constexpr uint32_t LINE = 64;
    uint32_t done = 0;
    for (; done + LINE <= len; done += LINE) {
        memcpy(dst + done, src + done, LINE);
    }
    if (done < len) {
        memcpy(dst + done, src + done, len - done);
    }
}

}    // namespace

void *
ftl_base::ftl_calloc (uint64_t size)
{
    // Probes land anywhere in the big arrays: large pages spare them a page
    // walk each. A block of large pages is aligned to them and asked for
    // them before its first touch, which is the clearing here.
    constexpr uint64_t LARGE_PAGE = uint64_t(2) << 20;
    if (size < LARGE_PAGE) {
        return calloc(1, size);
    }
    uint64_t rounded = (size + LARGE_PAGE - 1) & ~(LARGE_PAGE - 1);
    void *ptr = aligned_alloc(LARGE_PAGE, rounded);
    if (ptr) {
        madvise(ptr, rounded, MADV_HUGEPAGE);
        memset(ptr, 0, size);
    }
    return ptr;
}

void
ftl_base::ftl_free (void *ptr)
{
    free(ptr);
}

sdk_ret_t
ftl_base::init_ (sdk_table_factory_params_t *params)
{
    p4pd_table_properties_t *props = params ? table_properties(params->table_id) : nullptr;
    if (props == nullptr || props->num_entries == 0) {
        SDK_TRACE_ERR("flow table %u: not in the table map", params ? params->table_id : 0);
        return SDK_RET_INVALID_ARG;
    }
    std::string hint_name = std::string(props->table_name) + "_ohash";
    p4pd_table_properties_t *hprops = nullptr;
    for (uint32_t id = p4pd_tableid_min_get(); id < p4pd_tableid_max_get() && !hprops; id++) {
        p4pd_table_properties_t *p = table_properties(id);
        if (p && hint_name == p->table_name) {
            hprops = p;
        }
    }
    if (hprops == nullptr) {
        SDK_TRACE_ERR("flow table %s: no hint table %s", props->table_name, hint_name.c_str());
        return SDK_RET_INVALID_ARG;
    }

    // What the entry class offers: its size and the widths of a hint slot.
    base_table_entry_t *probe = get_entry(0, 0);
    uint32_t more = probe->get_more_hint_slot();
    uint32_t hint_mask = 0;
    probe->clear();
    probe->set_hint_hash(1, UINT32_MAX, UINT32_MAX);
    probe->get_hint_hash(1, hint_mask, hash_mask_);
    probe->clear();
    entry_size_ = probe->entry_size();
    if (params->num_hints == 0 || params->num_hints >= more || params->max_recircs == 0 ||
        params->max_recircs > RECIRCS_LIMIT || more >= SLOTS_LIMIT ||
        entry_size_ > ENTRY_MAX_BYTES ||
        hint_mask == 0) {
        SDK_TRACE_ERR("flow table %s: %u hints, %u recirculations not possible",
                      props->table_name, params->num_hints, params->max_recircs);
        return SDK_RET_INVALID_ARG;
    }

    table_id_ = params->table_id;
    hint_table_id_ = hprops->table_id;
    num_hints_ = params->num_hints;
    max_recircs_ = params->max_recircs;
    main_count_ = std::bit_floor(params->table_size ? params->table_size : props->num_entries);
    index_bits_ = std::countr_zero(main_count_);
    hint_count_ = std::min<uint64_t>(params->overflow_size ? params->overflow_size
                                                           : hprops->num_entries,
                                     uint64_t(hint_mask) + 1);
    uint64_t nodes = uint64_t(main_count_) + hint_count_;
    records_ = static_cast<record_s *>(ftl_calloc(nodes * sizeof(record_s)));
    images_ = static_cast<uint8_t *>(ftl_calloc(nodes * entry_size_));
    free_slots_ = static_cast<uint32_t *>(ftl_calloc(nodes * sizeof(uint32_t)));
    free_ = static_cast<uint32_t *>(ftl_calloc(uint64_t(hint_count_) * sizeof(uint32_t)));
    if (!records_ || !images_ || !free_slots_ || !free_ || hint_count_ < 2 ||
        nodes > UINT32_MAX) {
        return SDK_RET_OOM;
    }
    reset_shadow();
    locate_record_fields();
    return SDK_RET_OK;
}

// The record's fields are little-endian and the same for both tables: a set
// through generic access once per field shows where each one goes, so that
// a write fills the record directly.
void
ftl_base::locate_record_fields (void)
{
    uint8_t ones[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    auto [offset, bytes] = changed_bytes([&](uint8_t *record) {
        p4pd_global_actiondata_appdata_set(table_id_, FLOW_ACTION, ones, record);
    });
    appdata_field_ = {offset, bytes};
    for (uint32_t field = 0; field < std::size(hw_fields_); field++) {
        std::tie(offset, bytes) = changed_bytes([&](uint8_t *record) {
            p4pd_global_actiondata_hwfield_set(table_id_, FLOW_ACTION, field, ones, record);
        });
        hw_fields_[field] = {offset, bytes};
    }
}

void
ftl_base::fill_actiondata (base_table_entry_t *e, const uint8_t *hw, uint8_t *actiondata) const
{
    auto put = [actiondata](record_field_s f, uint32_t value) {
        memcpy(actiondata + f.offset, &value, f.bytes);
    };
    actiondata[0] = FLOW_ACTION;
    put(appdata_field_, image_bits(hw, APPDATA_BIT, APPDATA_WIDTH));
    put(hw_fields_[FIELD_VALID], e->get_entry_valid());
    uint32_t more = e->get_more_hint_slot();
    for (uint32_t slot = 1; slot <= more; slot++) {
        uint32_t hint = 0, hash = 0;
        e->get_hint_hash(slot, hint, hash);
        put(hw_fields_[2 * slot - 1], hash);
        put(hw_fields_[2 * slot], hint);
    }
}

void
ftl_base::destroy (ftl_base *table)
{
    if (table) {
        table->ftl_free(table->records_);
        table->ftl_free(table->images_);
        table->ftl_free(table->free_slots_);
        table->ftl_free(table->free_);
        // Tables are allocated zero-filled by their factory.
        free(table);
    }
}

sdk_ret_t
ftl_base::set_max_recircs (uint32_t max_recircs)
{
    if (max_recircs == 0 || max_recircs > RECIRCS_LIMIT) {
        return SDK_RET_INVALID_ARG;
    }
    max_recircs_ = max_recircs;
    return SDK_RET_OK;
}

// Every entry empty: image slots and hint entries go out lowest first;
// hint entry 0 means "no hint".
void
ftl_base::reset_shadow (void)
{
    uint32_t nodes = main_count_ + hint_count_;
    memset(records_, 0, uint64_t(nodes) * sizeof(record_s));
    for (free_slot_top_ = 0; free_slot_top_ < nodes; free_slot_top_++) {
        free_slots_[free_slot_top_] = nodes - 1 - free_slot_top_;
    }
    for (free_top_ = 0; free_top_ < hint_count_ - 1; free_top_++) {
        free_[free_top_] = hint_count_ - 1 - free_top_;
    }
    in_use_ = 0;
}

void
ftl_base::settle (node_s n, meta_t m)
{
    record_s &r = record(n);
    bool was_valid = r.meta & META_VALID, valid = m & META_VALID;
    if (valid && !was_valid) {
        r.slot = free_slots_[--free_slot_top_];
    } else if (was_valid && !valid) {
        free_slots_[free_slot_top_++] = r.slot;
    }
    r.meta = m;
}

void
ftl_base::load (base_table_entry_t *e, node_s n) const
{
    copy_image(e->image(), image(n), entry_size_);
}

// The chip first, then the shadow: a failed write leaves the shadow as the
// chip has it.
bool
ftl_base::linked (base_table_entry_t *e) const
{
    uint32_t more = e->get_more_hint_slot();
    for (uint32_t slot = 1; slot <= more; slot++) {
        uint32_t hint = 0;
        e->get_hint(slot, hint);
        if (hint) {
            return true;
        }
    }
    return false;
}

sdk_ret_t
ftl_base::store (base_table_entry_t *e, node_s n, meta_t m)
{
    uint32_t tid = n.hint ? hint_table_id_ : table_id_;
    uint8_t hw[ENTRY_MAX_BYTES];
    swizzle(hw, e->image(), entry_size_);

    uint8_t actiondata[ACTIONDATA_MAX_BYTES] = {};
    fill_actiondata(e, hw, actiondata);
    if (p4pd_global_entry_write(tid, n.index, hw, nullptr, actiondata, false) != P4PD_SUCCESS) {
        SDK_TRACE_ERR("flow table %u: writing index %u failed", tid, n.index);
        return SDK_RET_HW_PROGRAM_ERR;
    }
    settle(n, m);
    if (m & META_VALID) {
        copy_image(image(n), e->image(), entry_size_);
    }
    return SDK_RET_OK;
}

sdk_ret_t
ftl_base::prepare (sdk_table_api_params_t *params, probe_s *probe)
{
    if (params == nullptr || params->key == nullptr || params->thread_slot >= THREAD_SLOTS) {
        return SDK_RET_INVALID_ARG;
    }
    if (!params->hash_valid) {
        sdk_ret_t ret = genhash_(params);
        if (ret != SDK_RET_OK) {
            return ret;
        }
    }
    probe->index = params->hash & (main_count_ - 1);
    probe->frag = uint32_t(uint64_t(params->hash) >> index_bits_) & hash_mask_;
    probe->sig = sig_of(params->hash);
    return SDK_RET_OK;
}

// Depth-first from the main entry over the hint slots that carry the key's
// hash and over the more slots, up to max_recircs levels below it. An image
// is read only where the summary matches the key or leads on.
bool
ftl_base::find (base_table_entry_t *key, uint16_t tslot, const probe_s &probe, place_s *found)
{
    struct item_s {
        place_s at;
        uint32_t level;
    };
    item_s stack[RECIRCS_LIMIT * SLOTS_LIMIT + 1];
    uint32_t depth = 0;
    base_table_entry_t *cur = get_entry(tslot, 0);
    stack[depth++] = {{{false, probe.index}, {}, 0}, 0};
    while (depth) {
        item_s it = stack[--depth];
        meta_t m = meta(it.at.node);
        bool may_hold = (m & META_VALID) && (m & META_SIG) == probe.sig;
        bool leads_on = (m & META_LINKED) && it.level < max_recircs_;
        if (!may_hold && !leads_on) {
            continue;
        }
        load(cur, it.at.node);
        if (may_hold && cur->compare_key(key)) {
            *found = it.at;
            return true;
        }
        if (!leads_on) {
            continue;
        }
        uint32_t more = cur->get_more_hint_slot();
        for (uint32_t slot = 1; slot <= more; slot++) {
            uint32_t hint = 0, hash = 0;
            cur->get_hint_hash(slot, hint, hash);
            if (hint && (slot == more || hash == probe.frag)) {
                stack[depth++] = {{{true, hint}, it.at.node, slot}, it.level + 1};
            }
        }
    }
    return false;
}

sdk_ret_t
ftl_base::place (base_table_entry_t *key, uint16_t tslot, const probe_s &probe,
                 place_s *placed)
{
    base_table_entry_t *cur = get_entry(tslot, 0);
    base_table_entry_t *fresh = get_entry(tslot, 1);
    fresh->clear();
    fresh->copy_key_data(key);
    fresh->set_entry_valid(1);
    const meta_t fresh_meta = META_VALID | probe.sig;

    node_s node{false, probe.index};
    if (!(meta(node) & META_VALID)) {
        *placed = {node, {}, 0};
        return store(fresh, node, fresh_meta);
    }
    load(cur, node);
    uint32_t more = cur->get_more_hint_slot();
    for (uint32_t level = 0; level < max_recircs_; level++) {
        uint32_t free_slot = 0, same_hash = 0, hint = 0, hash = 0;
        for (uint32_t slot = num_hints_; slot >= 1; slot--) {
            cur->get_hint_hash(slot, hint, hash);
            if (hint == 0) {
                free_slot = slot;
            } else if (hash == probe.frag) {
                same_hash = hint;
            }
        }
        uint32_t more_hint = 0;
        cur->get_hint(more, more_hint);
        if (free_slot == 0 && (same_hash || more_hint)) {
            // Full here: one level down, where the key's hash leads first.
            node = {true, same_hash ? same_hash : more_hint};
            load(cur, node);
            continue;
        }
        if (free_top_ == 0) {
            return SDK_RET_NO_RESOURCE;
        }
        node_s child{true, free_[--free_top_]};
        uint32_t slot = free_slot ? free_slot : more;
        sdk_ret_t ret = store(fresh, child, fresh_meta);
        if (ret == SDK_RET_OK) {
            cur->set_hint_hash(slot, child.index, probe.frag);
            ret = store(cur, node, meta(node) | META_LINKED);
            if (ret != SDK_RET_OK) {
                settle(child, 0);
            }
        }
        if (ret != SDK_RET_OK) {
            free_[free_top_++] = child.index;
            return ret;
        }
        *placed = {child, node, slot};
        return SDK_RET_OK;
    }
    return SDK_RET_MAX_RECIRC_EXCEED;
}

// An entry with hints takes over the key and data of a leaf below it, so
// that only leaves ever leave the tables and no chain breaks.
sdk_ret_t
ftl_base::release (uint16_t tslot, const place_s &at)
{
    base_table_entry_t *x = get_entry(tslot, 0);    // holds at's entry (lookup)
    base_table_entry_t *parent = get_entry(tslot, 1);
    base_table_entry_t *leaf = get_entry(tslot, 2);
    memcpy(leaf->image(), x->image(), entry_size_);
    place_s last = at;
    for (uint32_t slot; (meta(last.node) & META_LINKED) && (slot = leaf->find_last_hint()) != 0;) {
        uint32_t hint = 0;
        leaf->get_hint(slot, hint);
        last = {{true, hint}, last.node, slot};
        load(leaf, last.node);
    }
    sdk_ret_t ret = SDK_RET_OK;
    if (last.node.hint != at.node.hint || last.node.index != at.node.index) {
        x->copy_key_data(leaf);
        meta_t m = meta(at.node);
        ret = store(x, at.node, (m & ~META_SIG) | (meta(last.node) & META_SIG));
    }
    if (ret == SDK_RET_OK && last.node.hint) {
        // Unlink the leaf before it is cleared.
        bool parent_is_x = last.parent.hint == at.node.hint && last.parent.index == at.node.index;
        base_table_entry_t *p = parent_is_x ? x : parent;
        if (!parent_is_x) {
            load(p, last.parent);
        }
        p->set_hint_hash(last.slot, 0, 0);
        meta_t m = meta(last.parent) & ~META_LINKED;
        ret = store(p, last.parent, linked(p) ? m | META_LINKED : m);
    }
    if (ret == SDK_RET_OK) {
        leaf->clear();
        ret = store(leaf, last.node, 0);
    }
    if (ret != SDK_RET_OK) {
        return ret;
    }
    if (last.node.hint) {
        free_[free_top_++] = last.node.index;
    }
    in_use_--;
    return SDK_RET_OK;
}

sdk_ret_t
ftl_base::lookup (sdk_table_api_params_t *params, place_s *at, probe_s *probe)
{
    sdk_ret_t ret = prepare(params, probe);
    if (ret != SDK_RET_OK) {
        return ret;
    }
    auto *key = static_cast<base_table_entry_t *>(params->key);
    return find(key, params->thread_slot, *probe, at) ? SDK_RET_OK : SDK_RET_ENTRY_NOT_FOUND;
}

sdk_ret_t
ftl_base::insert (sdk_table_api_params_t *params)
{
    probe_s probe;
    place_s at;
    sdk_ret_t ret = lookup(params, &at, &probe);
    if (ret != SDK_RET_ENTRY_NOT_FOUND) {
        return ret == SDK_RET_OK ? SDK_RET_ENTRY_EXISTS : ret;
    }
    ret = place(static_cast<base_table_entry_t *>(params->key), params->thread_slot, probe, &at);
    if (ret == SDK_RET_OK) {
        in_use_++;
        params->handle = at.node.hint ? handle_t::overflow(at.node.index)
                                      : handle_t::main(at.node.index);
    }
    return ret;
}

sdk_ret_t
ftl_base::update (sdk_table_api_params_t *params)
{
    probe_s probe;
    place_s at;
    sdk_ret_t ret = lookup(params, &at, &probe);
    if (ret != SDK_RET_OK) {
        return ret;
    }
    base_table_entry_t *cur = get_entry(params->thread_slot, 0);
    cur->copy_data(params->key);
    return store(cur, at.node, meta(at.node));
}

sdk_ret_t
ftl_base::remove (sdk_table_api_params_t *params)
{
    probe_s probe;
    place_s at;
    sdk_ret_t ret = lookup(params, &at, &probe);
    return ret == SDK_RET_OK ? release(params->thread_slot, at) : ret;
}

sdk_ret_t
ftl_base::get (sdk_table_api_params_t *params)
{
    probe_s probe;
    place_s at;
    sdk_ret_t ret = lookup(params, &at, &probe);
    if (ret != SDK_RET_OK) {
        return ret;
    }
    memcpy(static_cast<base_table_entry_t *>(params->key)->image(),
           get_entry(params->thread_slot, 0)->image(), entry_size_);
    params->handle = at.node.hint ? handle_t::overflow(at.node.index)
                                  : handle_t::main(at.node.index);
    return SDK_RET_OK;
}

// The summaries come back from the entries themselves, the hash bits from
// the table's own hash of each key.
sdk_ret_t
ftl_base::restore_state (void)
{
    static thread_local uint8_t hw[HBM_READ_BYTES];
    base_table_entry_t *e = get_entry(0, 0);
    reset_shadow();
    free_top_ = 0;
    for (bool hint : {false, true}) {
        uint32_t count = hint ? hint_count_ : main_count_;
        for (uint32_t index = hint ? 1 : 0; index < count; index++) {
            node_s n{hint, index};
            uint16_t bits = 0;
            memset(hw, 0, entry_size_);
            sdk::asic::pd::asicpd_hbm_table_entry_read(hint ? hint_table_id_ : table_id_, index,
                                                       hw, &bits);
            swizzle(e->image(), hw, entry_size_);
            if (!bits || !e->get_entry_valid()) {
                if (hint) {
                    free_[free_top_++] = index;
                }
                continue;
            }
            sdk_table_api_params_t params{};
            params.key = e;
            sdk_ret_t ret = genhash_(&params);
            if (ret != SDK_RET_OK) {
                return ret;
            }
            settle(n, META_VALID | sig_of(params.hash) | (linked(e) ? META_LINKED : 0));
            memcpy(image(n), e->image(), entry_size_);
            in_use_++;
        }
    }
    // Lowest free entries go out first.
    std::reverse(free_, free_ + free_top_);
    return SDK_RET_OK;
}

}    // namespace sdk::table
