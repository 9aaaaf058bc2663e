#include "sdk/table/ftl_base.hpp"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <utility>

#include <sys/mman.h>

#include "sdk/asic/pd/asicpd.hpp"
#include "sdk/assert.hpp"
#include "sdk/lib/pal/pal.hpp"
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

// Words in reverse order, each byte-swapped; unrolled where the length is
// known.
inline void
swap_words (uint8_t *dst, const uint8_t *src, uint32_t len)
{
    for (uint32_t i = 0; i < len; i += 8) {
        uint64_t w;
        memcpy(&w, src + len - 8 - i, sizeof(w));
        w = __builtin_bswap64(w);
        memcpy(dst + i, &w, sizeof(w));
    }
}

// The chip's image of an entry is its image byte-reversed. Every write
// takes one, nearly always of the flow entry's 128 bytes.
void
swizzle (uint8_t *dst, const uint8_t *src, uint32_t len)
{
    constexpr uint32_t FLOW_ENTRY_BYTES = 128;
    if (len == FLOW_ENTRY_BYTES) {
        swap_words(dst, src, FLOW_ENTRY_BYTES);
    } else if (len % 8 == 0) {
        swap_words(dst, src, len);
    } else {
        std::reverse_copy(src, src + len, dst);
    }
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

constexpr uint64_t LARGE_PAGE = uint64_t(2) << 20;

// Brings the cache lines of bytes [p, p + len) in, to be read or written.
template <bool WRITE>
inline void
prefetch_lines (const uint8_t *p, uint32_t len)
{
    for (uint32_t line = 0; line < len; line += 64) {
        __builtin_prefetch(p + line, WRITE);
    }
}

}    // namespace

// The shadow is zero pages until an entry lands in it: the arrays are
// mapped, never cleared, so that a table costs memory for the entries it
// holds, not for the entries it could hold. Probes land anywhere in the big
// arrays: large pages spare them a page walk each. A block of large pages
// is aligned to them and asked for them before its first touch.
void *
ftl_base::ftl_calloc (uint64_t size)
{
    if (size < LARGE_PAGE) {
        return calloc(1, size);
    }
    uint64_t rounded = (size + LARGE_PAGE - 1) & ~(LARGE_PAGE - 1);
    uint64_t span = rounded + LARGE_PAGE;
    void *map = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (map == MAP_FAILED) {
        return nullptr;
    }
    // The mapping's ends beyond the aligned block go back.
    auto start = reinterpret_cast<uintptr_t>(map);
    uintptr_t aligned = (start + LARGE_PAGE - 1) & ~uintptr_t(LARGE_PAGE - 1);
    if (aligned > start) {
        munmap(map, aligned - start);
    }
    if (uintptr_t end = start + span; end > aligned + rounded) {
        munmap(reinterpret_cast<void *>(aligned + rounded), end - aligned - rounded);
    }
    auto *ptr = reinterpret_cast<void *>(aligned);
    madvise(ptr, rounded, MADV_HUGEPAGE);
    return ptr;
}

void
ftl_base::ftl_free (void *ptr, uint64_t size)
{
    if (ptr == nullptr) {
        return;
    }
    if (size < LARGE_PAGE) {
        free(ptr);
    } else {
        munmap(ptr, (size + LARGE_PAGE - 1) & ~(LARGE_PAGE - 1));
    }
}

sdk_ret_t
ftl_base::init_ (sdk_table_factory_params_t *params, const pipeline_info_s &info)
{
    p4pd_table_properties_t *props = params ? table_properties(params->table_id) : nullptr;
    if (props == nullptr || props->num_entries == 0) {
        SDK_TRACE_ERR("flow table %u: not in the table map", params ? params->table_id : 0);
        return SDK_RET_INVALID_ARG;
    }
    p4pd_table_properties_t *hprops = table_properties(info.hint_table_id);
    if (hprops == nullptr || hprops->num_entries == 0) {
        SDK_TRACE_ERR("flow table %s: hint table %u not in the table map", props->table_name,
                      info.hint_table_id);
        return SDK_RET_INVALID_ARG;
    }

    // The entry class's images are the pipeline's.
    base_table_entry_t *probe = get_entry(0, 0);
    uint32_t more = probe->get_more_hint_slot();
    entry_size_ = info.entry_bytes;
    if (params->num_hints == 0 || params->num_hints >= more || params->max_recircs == 0 ||
        params->max_recircs > RECIRCS_LIMIT || more >= SLOTS_LIMIT) {
        SDK_TRACE_ERR("flow table %s: %u hints, %u recirculations not possible",
                      props->table_name, params->num_hints, params->max_recircs);
        return SDK_RET_INVALID_ARG;
    }
    if (entry_size_ < 8 || entry_size_ > ENTRY_MAX_BYTES || entry_size_ % 8 ||
        probe->entry_size() != entry_size_ || info.chip_entry_bits == 0 ||
        info.chip_entry_bits % 8 || info.chip_entry_bits > 8 * entry_size_ ||
        info.hint_bits == 0 || info.hint_bits > 32 || info.hash_bits == 0 ||
        info.hash_bits > 32) {
        SDK_TRACE_ERR("flow table %s: entry layout not possible", props->table_name);
        return SDK_RET_INVALID_ARG;
    }
    chip_entry_bits_ = info.chip_entry_bits;
    memcpy(key_mask_, info.key_mask, sizeof(key_mask_));
    hash_mask_ = UINT32_MAX >> (32 - info.hash_bits);

    table_id_ = params->table_id;
    hint_table_id_ = hprops->table_id;
    num_hints_ = params->num_hints;
    max_recircs_ = params->max_recircs;
    main_count_ = std::bit_floor(params->table_size ? params->table_size : props->num_entries);
    index_bits_ = std::countr_zero(main_count_);
    hint_count_ = std::min<uint64_t>(params->overflow_size ? params->overflow_size
                                                           : hprops->num_entries,
                                     uint64_t(1) << info.hint_bits);
    uint64_t nodes = uint64_t(main_count_) + hint_count_;
    meta_ = static_cast<meta_t *>(ftl_calloc(nodes * sizeof(meta_t)));
    images_ = static_cast<uint8_t *>(ftl_calloc(nodes * entry_size_));
    freed_ = static_cast<uint32_t *>(ftl_calloc(uint64_t(hint_count_) * sizeof(uint32_t)));
    if (!meta_ || !images_ || !freed_ || hint_count_ < 2 ||
        nodes > UINT32_MAX) {
        return SDK_RET_OOM;
    }
    // Fresh arrays read as an empty table: every summary 0, no hint entry
    // handed out yet.
    next_hint_ = 1;
    // Where the tables' entries lie in card memory, once they have been
    // placed there: a write first brings the entry's lines in.
    for (auto [p, card] : {std::pair{props, &card_[0]}, std::pair{hprops, &card_[1]}}) {
        if (p->has_hbm && p->hbm_table_address && p->hbm.entry_width) {
            uint64_t bytes = uint64_t(p->num_entries) * p->hbm.entry_width;
            card->base = static_cast<uint8_t *>(
                sdk::lib::pal_mem_map(p->hbm_table_address, bytes, 0));
            card->width = card->base ? p->hbm.entry_width : 0;
            card->count = card->base ? p->num_entries : 0;
        }
    }
    return SDK_RET_OK;
}

void
ftl_base::prefetch_card (node_s n) const
{
    const card_table_s &card = card_[n.hint];
    if (n.index < card.count) {
        prefetch_lines<true>(card.base + uint64_t(n.index) * card.width, card.width);
    }
}

void
ftl_base::destroy (ftl_base *table)
{
    if (table) {
        uint64_t nodes = uint64_t(table->main_count_) + table->hint_count_;
        table->ftl_free(table->meta_, nodes * sizeof(meta_t));
        table->ftl_free(table->images_, nodes * table->entry_size_);
        table->ftl_free(table->freed_, uint64_t(table->hint_count_) * sizeof(uint32_t));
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

// Hint entries go out lowest first, those given back before the ones never
// used, the last given back first; hint entry 0 means "no hint".
uint32_t
ftl_base::next_free_hint (void) const
{
    if (freed_top_) {
        return freed_[freed_top_ - 1];
    }
    return next_hint_ < hint_count_ ? next_hint_ : 0;
}

uint32_t
ftl_base::take_hint (void)
{
    if (freed_top_) {
        return freed_[--freed_top_];
    }
    return next_hint_ < hint_count_ ? next_hint_++ : 0;
}

void
ftl_base::give_hint (uint32_t index)
{
    freed_[freed_top_++] = index;
}

void
ftl_base::load (base_table_entry_t *e, node_s n) const
{
    copy_image(e->image(), image(n), entry_size_);
}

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

// The chip first, then the shadow: a failed write leaves the shadow as the
// chip has it.
sdk_ret_t
ftl_base::store (base_table_entry_t *e, node_s n, meta_t m)
{
    uint32_t tid = n.hint ? hint_table_id_ : table_id_;
    uint8_t hw[ENTRY_MAX_BYTES];
    swizzle(hw, e->image(), entry_size_);
    if (sdk::asic::pd::asicpd_hbm_table_entry_write(tid, n.index, hw, 0,
                                                    uint16_t(chip_entry_bits_)) != SDK_RET_OK) {
        SDK_TRACE_ERR("flow table %u: writing index %u failed", tid, n.index);
        return SDK_RET_HW_PROGRAM_ERR;
    }
    meta(n) = m;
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
    // The main entry's image is fetched while its summary is.
    prefetch_lines<false>(image({false, probe->index}), entry_size_);
    return SDK_RET_OK;
}

// Whether the key bits of two images are equal.
bool
ftl_base::same_key (const uint8_t *a, const uint8_t *b) const
{
    uint64_t diff = 0;
    for (uint32_t w = 0; w < entry_size_ / 8; w++) {
        uint64_t x, y;
        memcpy(&x, a + 8 * w, sizeof(x));
        memcpy(&y, b + 8 * w, sizeof(y));
        diff |= (x ^ y) & key_mask_[w];
    }
    return diff == 0;
}

// Depth-first from the main entry over the hint slots that carry the key's
// hash and over the more slots, up to max_recircs levels below it. An image
// is read only where the summary matches the key or leads on; keys are
// compared where the images lie, and only an entry whose chain goes on is
// loaded into the thread's scratch entry 0 to read its hint slots.
bool
ftl_base::find (base_table_entry_t *key, uint16_t tslot, const probe_s &probe, place_s *found)
{
    auto holds_key = [&](node_s n) {
        meta_t m = meta(n);
        return (m & META_VALID) && (m & META_SIG) == probe.sig &&
               same_key(key->image(), image(n));
    };
    // Most keys are found in their main entry or nowhere.
    node_s main{false, probe.index};
    if (holds_key(main)) {
        *found = {main, {}, 0};
        return true;
    }
    struct item_s {
        place_s at;
        uint32_t level;
    };
    item_s stack[RECIRCS_LIMIT * SLOTS_LIMIT];
    uint32_t depth = 0;
    base_table_entry_t *cur = get_entry(tslot, 0);
    // The entries below n, when its chain goes on.
    auto push_children = [&](node_s n, uint32_t level) {
        if (!(meta(n) & META_LINKED) || level >= max_recircs_) {
            return;
        }
        load(cur, n);
        uint32_t more = cur->get_more_hint_slot();
        for (uint32_t slot = 1; slot <= more; slot++) {
            uint32_t hint = 0, hash = 0;
            cur->get_hint_hash(slot, hint, hash);
            if (hint && (slot == more || hash == probe.frag)) {
                stack[depth++] = {{{true, hint}, n, slot}, level + 1};
            }
        }
    };
    push_children(main, 0);
    while (depth) {
        item_s it = stack[--depth];
        if (holds_key(it.at.node)) {
            *found = it.at;
            return true;
        }
        push_children(it.at.node, it.level);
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
        uint32_t hint_index = take_hint();
        if (hint_index == 0) {
            return SDK_RET_NO_RESOURCE;
        }
        node_s child{true, hint_index};
        uint32_t slot = free_slot ? free_slot : more;
        sdk_ret_t ret = store(fresh, child, fresh_meta);
        if (ret == SDK_RET_OK) {
            cur->set_hint_hash(slot, child.index, probe.frag);
            ret = store(cur, node, meta(node) | META_LINKED);
            if (ret != SDK_RET_OK) {
                meta(child) = 0;
            }
        }
        if (ret != SDK_RET_OK) {
            give_hint(child.index);
            return ret;
        }
        *placed = {child, node, slot};
        return SDK_RET_OK;
    }
    return SDK_RET_MAX_RECIRC_EXCEED;
}

// An entry with hints takes over the key and data of a leaf below it, so
// that only leaves ever leave the tables and no chain breaks. The leaf is
// unlinked from its parent before it is cleared; when the parent is the
// entry that takes over, one write does both.
sdk_ret_t
ftl_base::release (uint16_t tslot, const place_s &at)
{
    base_table_entry_t *x = get_entry(tslot, 0);    // holds at's entry (remove loads it)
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
    auto is_at = [&](node_s n) { return n.hint == at.node.hint && n.index == at.node.index; };
    bool moved = !is_at(last.node);
    bool parent_is_x = last.node.hint && is_at(last.parent);
    meta_t x_meta = meta(at.node);
    if (moved) {
        x->copy_key_data(leaf);
        x_meta = (x_meta & ~META_SIG) | (meta(last.node) & META_SIG);
    }
    sdk_ret_t ret = SDK_RET_OK;
    if (moved && !parent_is_x) {
        ret = store(x, at.node, x_meta);
    }
    if (ret == SDK_RET_OK && last.node.hint) {
        base_table_entry_t *p = parent_is_x ? x : parent;
        meta_t m = parent_is_x ? x_meta : meta(last.parent);
        if (!parent_is_x) {
            load(p, last.parent);
        }
        p->set_hint_hash(last.slot, 0, 0);
        m &= ~META_LINKED;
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
        give_hint(last.node.index);
    }
    in_use_--;
    return SDK_RET_OK;
}

sdk_ret_t
ftl_base::lookup (sdk_table_api_params_t *params, place_s *at, probe_s *probe, access_e access)
{
    sdk_ret_t ret = prepare(params, probe);
    if (ret != SDK_RET_OK) {
        return ret;
    }
    // What the operation goes on to write is fetched while the lookup waits.
    if (access != READING) {
        prefetch_card({false, probe->index});
    }
    if (uint32_t hint_index = access == INSERTING ? next_free_hint() : 0) {
        // The hint entry that an insert into a taken main entry takes.
        node_s next{true, hint_index};
        prefetch_lines<true>(image(next), entry_size_);
        prefetch_card(next);
    }
    auto *key = static_cast<base_table_entry_t *>(params->key);
    return find(key, params->thread_slot, *probe, at) ? SDK_RET_OK : SDK_RET_ENTRY_NOT_FOUND;
}

sdk_ret_t
ftl_base::insert (sdk_table_api_params_t *params)
{
    probe_s probe;
    place_s at;
    sdk_ret_t ret = lookup(params, &at, &probe, INSERTING);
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
    sdk_ret_t ret = lookup(params, &at, &probe, WRITING);
    if (ret != SDK_RET_OK) {
        return ret;
    }
    base_table_entry_t *cur = get_entry(params->thread_slot, 0);
    load(cur, at.node);
    cur->copy_data(params->key);
    return store(cur, at.node, meta(at.node));
}

sdk_ret_t
ftl_base::remove (sdk_table_api_params_t *params)
{
    probe_s probe;
    place_s at;
    sdk_ret_t ret = lookup(params, &at, &probe, WRITING);
    if (ret != SDK_RET_OK) {
        return ret;
    }
    load(get_entry(params->thread_slot, 0), at.node);
    return release(params->thread_slot, at);
}

sdk_ret_t
ftl_base::get (sdk_table_api_params_t *params)
{
    probe_s probe;
    place_s at;
    sdk_ret_t ret = lookup(params, &at, &probe, READING);
    if (ret != SDK_RET_OK) {
        return ret;
    }
    copy_image(static_cast<base_table_entry_t *>(params->key)->image(), image(at.node),
               entry_size_);
    params->handle = at.node.hint ? handle_t::overflow(at.node.index)
                                  : handle_t::main(at.node.index);
    return SDK_RET_OK;
}

// The summaries come back from the entries themselves, the hash bits from
// the table's own hash of each key.
sdk_ret_t
ftl_base::restore_state (void)
{
    static thread_local uint8_t hw[P4PD_ENTRY_BUFFER_BYTES];
    base_table_entry_t *e = get_entry(0, 0);
    memset(meta_, 0, (uint64_t(main_count_) + hint_count_) * sizeof(meta_t));
    in_use_ = 0;
    freed_top_ = 0;
    next_hint_ = 1;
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
                    give_hint(index);
                }
                continue;
            }
            sdk_table_api_params_t params{};
            params.key = e;
            sdk_ret_t ret = genhash_(&params);
            if (ret != SDK_RET_OK) {
                return ret;
            }
            meta(n) = META_VALID | sig_of(params.hash) | (linked(e) ? META_LINKED : 0);
            memcpy(image(n), e->image(), entry_size_);
            in_use_++;
            if (hint) {
                next_hint_ = index + 1;
            }
        }
    }
    // The free entries above the last one in use count as never handed out;
    // those below it go out lowest first.
    while (freed_top_ && freed_[freed_top_ - 1] >= next_hint_) {
        freed_top_--;
    }
    std::reverse(freed_, freed_ + freed_top_);
    return SDK_RET_OK;
}

}    // namespace sdk::table
