/*
 * Keeps lists of replications in software and writes them to card memory as chains of fixed-size
 * entries. A list is named by the index of its head entry; its further entries come one by one
 * from the same allocator, and its last one may lead on to the head of another list. The calls
 * that change lists go through callrecord::serve to a worker method, which edits the list's bytes
 * or link and has write_list lay out the whole chain again. read_replications leaves this software
 * copy aside and walks card memory.
 */
#include "sdk/table/met.hpp"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

#include "callrecord/callrecord.hpp"
#include "sdk/asic/asic.hpp"
#include "sdk/table/table_health.hpp"
#include "sdk/trace.hpp"

namespace sdk::table {

// One table entry in card memory, in whole 64-byte lines:
//   [0, R * D)     the entry's replications, R slots of D bytes, in order
//   R * D          u32 the next entry of the chain (little-endian)
//   R * D + 4      u8  the number of replications held
//   R * D + 5      u8  1 when the chain goes on at the next entry
namespace {

constexpr uint32_t LINE = 64;
constexpr uint32_t CHAIN_BYTES = 6;
// The entry holds its count in a single byte, so a larger number could not be written.
constexpr uint32_t MAX_REPL_PER_ENTRY = 255;

// The call's arguments (and the replication's bytes, when data is given),
// made only while calls are logged.
[[gnu::format(printf, 3, 4)]] std::string
call_args (const void *data, uint32_t len, const char *fmt, ...)
{
    std::string text;
    if (!callrecord::logging()) {
        return text;
    }
    char head[64];
    va_list args;
    va_start(args, fmt);
    // The longest text made here, two ten-digit numbers after "list=" and " attach_to=", has 36
    // characters and fits; anything longer would be cut, not overrun.
    vsnprintf(head, sizeof(head), fmt, args);
    va_end(args);
    text = head;
    // A null pointer is left out of the text; the worker behind the call refuses it afterwards.
    if (data) {
        text += " data=";
        for (uint32_t i = 0; i < len; i++) {
            char byte[3];
            snprintf(byte, sizeof(byte), "%02x", static_cast<const uint8_t *>(data)[i]);
            text += byte;
        }
    }
    return text;
}

}    // namespace

// Checks nothing itself: factory refuses bad sizes beforehand and a bad address afterwards. The
// allocator covers one slot per entry, shared by list heads and chained entries.
met::met(const char *name, uint32_t table_id, uint64_t start_addr, uint64_t start_offset,
         uint32_t num_entries, uint32_t num_repl_per_entry, uint32_t repl_data_size,
         table_health_monitor_func_t health_monitor_func,
         repl_entry_data_to_str_func_t entry_to_str) :
    name_(name ? name : ""), table_id_(table_id), start_addr_(start_addr),
    start_offset_(start_offset), num_entries_(num_entries), repl_per_entry_(num_repl_per_entry),
    data_size_(repl_data_size), health_monitor_func_(health_monitor_func),
    entry_to_str_(entry_to_str), taken_(num_entries)
{
}

met *
met::factory (const char *name, uint32_t table_id, uint64_t start_addr, uint64_t start_offset,
              uint32_t num_entries, uint32_t num_repl_per_entry, uint32_t repl_data_size,
              table_health_monitor_func_t health_monitor_func,
              repl_entry_data_to_str_func_t entry_to_str)
{
    // A zero size would later divide by zero or make an empty table, whose last byte below would
    // wrap around.
    if (num_entries == 0 || num_repl_per_entry == 0 || repl_data_size == 0 ||
        num_repl_per_entry > MAX_REPL_PER_ENTRY) {
        SDK_TRACE_ERR("replication table %u: no entries or no replications", table_id);
        return nullptr;
    }
    met *table = new (std::nothrow)
        met(name, table_id, start_addr, start_offset, num_entries, num_repl_per_entry,
            repl_data_size, health_monitor_func, entry_to_str);
    if (table == nullptr) {
        return nullptr;
    }
    // The table's last byte must be card memory (an unknown region's
    // address is all ones).
    uint64_t last = uint64_t(num_entries) * table->entry_size() - 1;
    uint8_t byte;
    // The first test keeps the sum from wrapping: with a start of all ones and last at least 63,
    // it stops before the read. For 65536 entries of 64 bytes, last is 0x3FFFFF.
    if (start_addr > UINT64_MAX - last ||
        sdk::asic::asic_mem_read(start_addr + last, &byte, 1) != SDK_RET_OK) {
        SDK_TRACE_ERR("replication table %u: 0x%lx + 0x%lx is not card memory", table_id,
                      start_addr, last + 1);
        delete table;
        return nullptr;
    }
    return table;
}

void
met::destroy (met *table)
{
    delete table;
}

// Rounds the replications and the chain bytes up to whole lines. Seven replications of 8 bytes
// give 56 + 6 = 62, so 64 bytes; eight give 70, so 128.
uint32_t
met::entry_size (void) const
{
    return (repl_per_entry_ * data_size_ + CHAIN_BYTES + LINE - 1) / LINE * LINE;
}

// Knows list heads alone: the index of a chained entry gives null, as does a free one.
met::list_s *
met::find (uint32_t list)
{
    auto it = lists_.find(list);
    return it == lists_.end() ? nullptr : &it->second;
}

// Gives a byte offset into the list's data, not a replication's number. All data_size_ bytes are
// compared, so two replications that differ in one field count as different.
uint32_t
met::position (const list_s &l, const void *data) const
{
    for (uint32_t at = 0; at < l.data.size(); at += data_size_) {
        if (memcmp(&l.data[at], data, data_size_) == 0) {
            return at;
        }
    }
    return NONE;
}

// Takes count consecutive entries or none. On failure *first is left unset and the health is not
// looked at, since the use did not change.
bool
met::take_entries (uint32_t count, uint32_t *first)
{
    int64_t got = taken_.Alloc(count);
    if (got < 0) {
        return false;
    }
    *first = static_cast<uint32_t>(got);
    in_use_ += count;
    check_health();
    return true;
}

void
met::free_entries (uint32_t first, uint32_t count)
{
    taken_.Free(first, count);
    in_use_ -= count;
    check_health();
}

// Calls the monitor on a change of state, not on each change of use. health_ is updated after the
// call, so the monitor is given the old state beside the new one.
void
met::check_health (void)
{
    table_health_state_t now = health_state(in_use_, num_entries_);
    if (health_monitor_func_ && now != health_) {
        // The monitor gets a pointer to a copy, so what it writes there does not alter the state
        // kept here.
        table_health_state_t reported = now;
        health_monitor_func_(table_id_, name_.c_str(), health_, num_entries_, in_use_, &reported);
    }
    health_ = now;
}

// Writes one whole entry from a zeroed image, so replications removed earlier do not linger behind
// the new count. The caller keeps count within repl_per_entry_.
sdk_ret_t
met::write_entry (uint32_t index, const uint8_t *data, uint32_t count, uint32_t next)
{
    std::vector<uint8_t> image(entry_size(), 0);
    uint8_t *e = image.data();
    uint32_t chain = repl_per_entry_ * data_size_;
    // An empty list's data pointer may be null, which memcpy must not be given even for no bytes.
    if (count) {
        memcpy(e, data, count * data_size_);
    }
    // Index 0 is a real entry, so a zero here does not end the chain; the byte at chain + 5 does.
    uint32_t next_le = next == NONE ? 0 : next;
    for (int i = 0; i < 4; i++) {
        e[chain + i] = uint8_t(next_le >> (8 * i));
    }
    e[chain + 4] = uint8_t(count);
    e[chain + 5] = next != NONE;
    if (sdk::asic::asic_mem_write(entry_addr(index), e, entry_size()) != SDK_RET_OK) {
        SDK_TRACE_ERR("%s: writing entry %u failed", name_.c_str(), index);
        return SDK_RET_HW_PROGRAM_ERR;
    }
    return SDK_RET_OK;
}

// Makes card memory match the list: takes the entries it lacks, writes the chain, then frees the
// surplus. The head, entries[0], never changes, so lists attached to this one need no rewrite when
// it grows or shrinks.
sdk_ret_t
met::write_list (list_s &l)
{
    // Rounds up, but keeps the head even for an empty list. With seven per entry, 0 replications
    // need 1 entry, 7 need 1, 10 need 2 and 15 need 3.
    uint32_t needed =
        std::max<uint32_t>(1, (replications(l) + repl_per_entry_ - 1) / repl_per_entry_);
    uint32_t had = l.entries.size();
    while (l.entries.size() < needed) {
        uint32_t index;
        if (!take_entries(1, &index)) {
            // Gives back what this call took, so a refused list holds the same entries as before
            // and card memory is untouched.
            for (uint32_t k = had; k < l.entries.size(); k++) {
                free_entries(l.entries[k], 1);
            }
            l.entries.resize(had);
            return SDK_RET_NO_RESOURCE;
        }
        l.entries.push_back(index);
    }
    // Goes from the tail to the head, so an entry is written before the one that newly leads to
    // it. Ten replications at seven per entry write entry 1 with three from offset 7, then entry 0
    // with seven.
    for (uint32_t k = needed; k-- > 0;) {
        uint32_t first = k * repl_per_entry_;
        uint32_t count = std::min(replications(l) - first, repl_per_entry_);
        // The last entry leads to the attached list's head, or ends the chain when attached is
        // NONE.
        uint32_t next = k + 1 < needed ? l.entries[k + 1] : l.attached;
        sdk_ret_t ret = write_entry(l.entries[k], l.data.data() + first * data_size_, count, next);
        if (ret != SDK_RET_OK) {
            return ret;
        }
    }
    // Unlinked now: the last entry needed ends the chain.
    for (uint32_t k = needed; k < l.entries.size(); k++) {
        free_entries(l.entries[k], 1);
    }
    l.entries.resize(needed);
    return SDK_RET_OK;
}

// Without a formatter the text stays empty and the line names just the list and what was done.
void
met::trace (const char *what, uint32_t list, const void *data) const
{
    char text[256] = "";
    if (entry_to_str_) {
        entry_to_str_(const_cast<void *>(data), text, sizeof(text));
    }
    SDK_TRACE_DEBUG("%s: list %u: %s replication%s", name_.c_str(), list, what, text);
}

sdk_ret_t
met::create_repl_list_block (uint32_t *base, uint32_t count)
{
    std::string args = call_args(nullptr, 0, "count=%u", count);
    return callrecord::serve("met::create_repl_list_block", std::move(args),
                             [&] { return create_block(base, count); });
}

// Makes count lists with consecutive indexes, each an empty head written to card memory. *base is
// set on success only.
sdk_ret_t
met::create_block (uint32_t *base, uint32_t count)
{
    uint32_t first;
    if (base == nullptr || count == 0) {
        return SDK_RET_INVALID_ARG;
    }
    if (!take_entries(count, &first)) {
        return SDK_RET_NO_RESOURCE;
    }
    for (uint32_t i = 0; i < count; i++) {
        list_s &l = lists_[first + i];
        l.entries = {first + i};
        if (write_list(l) != SDK_RET_OK) {
            // Includes list i, whose write failed. None has a chained entry yet, so freeing the
            // block's own run returns everything taken.
            for (uint32_t j = 0; j <= i; j++) {
                lists_.erase(first + j);
            }
            free_entries(first, count);
            return SDK_RET_HW_PROGRAM_ERR;
        }
    }
    *base = first;
    return SDK_RET_OK;
}

sdk_ret_t
met::delete_repl_list_block (uint32_t base, uint32_t count)
{
    std::string args = call_args(nullptr, 0, "base=%u count=%u", base, count);
    return callrecord::serve("met::delete_repl_list_block", std::move(args),
                             [&] { return delete_block(base, count); });
}

// Checks the whole range before changing anything, so one missing list refuses the block. A failed
// write later stops midway: lists already deleted stay deleted.
sdk_ret_t
met::delete_block (uint32_t base, uint32_t count)
{
    // Subtracting from num_entries_ avoids the wrap that base + count could have.
    if (count == 0 || base >= num_entries_ || count > num_entries_ - base) {
        return SDK_RET_INVALID_ARG;
    }
    for (uint32_t i = 0; i < count; i++) {
        if (find(base + i) == nullptr) {
            return SDK_RET_ENTRY_NOT_FOUND;
        }
    }
    auto in_block = [&](uint32_t list) { return list >= base && list - base < count; };
    // Lists attached to a deleted one must not lead the chip into
    // entries that are given away.
    for (auto &[index, l] : lists_) {
        // Lists inside the block are skipped, as the next loop clears their links anyway.
        if (!in_block(index) && l.attached != NONE && in_block(l.attached)) {
            l.attached = NONE;
            if (sdk_ret_t ret = write_list(l); ret != SDK_RET_OK) {
                return ret;
            }
        }
    }
    for (uint32_t i = 0; i < count; i++) {
        // Emptying the list first lets write_list free its chained entries; the head is then freed
        // separately, after its last write.
        list_s &l = lists_[base + i];
        l.data.clear();
        l.attached = NONE;
        // The head stays written empty, for whatever still names it.
        if (sdk_ret_t ret = write_list(l); ret != SDK_RET_OK) {
            return ret;
        }
        free_entries(base + i, 1);
        lists_.erase(base + i);
    }
    return SDK_RET_OK;
}

sdk_ret_t
met::insert_replication (uint32_t list, void *data)
{
    std::string args = call_args(data, data_size_, "list=%u", list);
    return callrecord::serve("met::insert_replication", std::move(args),
                             [&] { return insert(list, data); });
}

// Appends the replication and rewrites the chain. Null data is reported before a missing list, and
// an equal replication is refused.
sdk_ret_t
met::insert (uint32_t list, void *data)
{
    list_s *l = find(list);
    if (data == nullptr) {
        return SDK_RET_INVALID_ARG;
    }
    if (l == nullptr) {
        return SDK_RET_ENTRY_NOT_FOUND;
    }
    if (position(*l, data) != NONE) {
        return SDK_RET_ENTRY_EXISTS;
    }
    const auto *bytes = static_cast<const uint8_t *>(data);
    l->data.insert(l->data.end(), bytes, bytes + data_size_);
    sdk_ret_t ret = write_list(*l);
    if (ret != SDK_RET_OK) {
        // The new bytes are at the end, so cutting them off restores the list and a retry is not
        // taken for a duplicate.
        l->data.resize(l->data.size() - data_size_);
        return ret;
    }
    trace("added", list, data);
    return SDK_RET_OK;
}

sdk_ret_t
met::remove_replication (uint32_t list, void *data)
{
    std::string args = call_args(data, data_size_, "list=%u", list);
    return callrecord::serve("met::remove_replication", std::move(args),
                             [&] { return remove(list, data); });
}

// Closes the gap in the data, so later replications move forward and may cross into an earlier
// entry; this is why the whole chain is rewritten.
sdk_ret_t
met::remove (uint32_t list, void *data)
{
    list_s *l = find(list);
    if (data == nullptr) {
        return SDK_RET_INVALID_ARG;
    }
    uint32_t at = l ? position(*l, data) : NONE;
    if (at == NONE) {
        return SDK_RET_ENTRY_NOT_FOUND;
    }
    // Bytes erased from the middle cannot be restored by a resize, so a copy is kept for a failed
    // write.
    std::vector<uint8_t> before = l->data;
    l->data.erase(l->data.begin() + at, l->data.begin() + at + data_size_);
    sdk_ret_t ret = write_list(*l);
    if (ret != SDK_RET_OK) {
        l->data = std::move(before);
        return ret;
    }
    trace("removed", list, data);
    return SDK_RET_OK;
}

sdk_ret_t
met::attach_repl_lists (uint32_t list, uint32_t attach_to)
{
    std::string args = call_args(nullptr, 0, "list=%u attach_to=%u", list, attach_to);
    return callrecord::serve("met::attach_repl_lists", std::move(args),
                             [&] { return attach(list, attach_to); });
}

// Links the end of one list to the head of another, replacing any earlier link. A failed write
// puts the earlier link back in the software copy.
sdk_ret_t
met::attach (uint32_t list, uint32_t attach_to)
{
    list_s *l = find(list);
    if (l == nullptr || find(attach_to) == nullptr) {
        return SDK_RET_ENTRY_NOT_FOUND;
    }
    // Follows the links from attach_to; meeting list on the way means the new link would close a
    // loop. find cannot give null here, because delete_block clears links to the lists it deletes.
    for (uint32_t at = attach_to; at != NONE; at = find(at)->attached) {
        if (at == list) {
            return SDK_RET_INVALID_ARG;
        }
    }
    uint32_t before = l->attached;
    l->attached = attach_to;
    sdk_ret_t ret = write_list(*l);
    if (ret != SDK_RET_OK) {
        l->attached = before;
    }
    return ret;
}

// Takes any index within the table, whether or not a list lives there, and also returns the
// replications of attached lists. After a failure *out may hold those read so far.
sdk_ret_t
met::read_replications (uint32_t list, std::vector<std::vector<uint8_t>> *out) const
{
    if (out == nullptr || list >= num_entries_) {
        return SDK_RET_INVALID_ARG;
    }
    out->clear();
    std::vector<uint8_t> e(entry_size());
    uint32_t chain = repl_per_entry_ * data_size_;
    // A chain longer than the table loops.
    for (uint32_t index = list, steps = 0; steps < num_entries_; steps++) {
        if (sdk::asic::asic_mem_read(entry_addr(index), e.data(), entry_size()) != SDK_RET_OK) {
            return SDK_RET_HW_READ_ERR;
        }
        uint32_t count = e[chain + 4];
        // A larger count would have the loop below read chain bytes, or past the buffer, as
        // replications.
        if (count > repl_per_entry_) {
            return SDK_RET_HW_READ_ERR;
        }
        for (uint32_t i = 0; i < count; i++) {
            out->emplace_back(e.begin() + i * data_size_, e.begin() + (i + 1) * data_size_);
        }
        if (!e[chain + 5]) {
            return SDK_RET_OK;
        }
        // Little-endian, as write_entry stores it: bytes 02 01 00 00 give index 258.
        index = uint32_t(e[chain]) | uint32_t(e[chain + 1]) << 8 | uint32_t(e[chain + 2]) << 16 |
                uint32_t(e[chain + 3]) << 24;
        if (index >= num_entries_) {
            return SDK_RET_HW_READ_ERR;
        }
    }
    return SDK_RET_HW_READ_ERR;
}

}    // namespace sdk::table
