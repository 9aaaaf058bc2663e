// The metrics table API over the segment's directory. The schema of every
// table is kept in the meta table, so that readers need no schema file:
// a table record under the table's name and one counter record per counter
// under "<table>:<position>", the counter records published first.
#include "sdk/lib/metrics/metrics.hpp"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <thread>

#include "sdk/assert.hpp"
#include "sdk/json_read.hpp"
#include "sdk/lib/metrics/kvstore.hpp"
#include "sdk/lib/metrics/shm.hpp"
#include "sdk/lib/pal/pal.hpp"

namespace sdk::metrics {

namespace {

// Waiting for another process's meta records: five tries with a pause between them sleep for 400
// ms at most.
constexpr int LOAD_TRIES = 5;
constexpr auto LOAD_STEP = std::chrono::milliseconds(100);
// In an HBM table's schema this name marks a word that is read with the block but left out of the
// results.
constexpr char RESERVED_COUNTER[] = "RESERVED";

// Meta records: the integers, then the name and its NUL.
struct table_record_t {
    // Bytes of the name without its NUL, although the record's own length includes the NUL.
    int32_t name_len;
    int32_t type;
    // How many counter records a reader looks up, at positions 0 to num_counters - 1.
    int32_t num_counters;
};
struct counter_record_t {
    int32_t name_len;
    int32_t type;
};

template <typename Record>
std::string
record_with_name (const Record &head, const std::string &name)
{
    // The head goes in as its raw memory bytes, ready for record_head to copy back. A counter
    // record for "rx" is 8 + 2 + 1 = 11 bytes long.
    std::string bytes(reinterpret_cast<const char *>(&head), sizeof(head));
    bytes += name;
    bytes += '\0';
    return bytes;
}

template <typename Record>
Record
record_head (const char *value)
{
    Record head;
    // Copying instead of casting makes no demand on the alignment of value. The caller must have
    // checked that the value holds a whole Record.
    memcpy(&head, value, sizeof(head));
    return head;
}

int16_t
len16 (const std::string &s)
{
    // Table lengths are 16-bit, so the string must not exceed 32767 bytes.
    return static_cast<int16_t>(s.size());
}

std::string
counter_key (const std::string &table, size_t position)
{
    // Positions count from 0, so the third counter of "port" is stored under "port:2".
    return table + ":" + std::to_string(position);
}

const char *
key_bytes (const key_t &key)
{
    // The key is taken by reference so that the pointer refers to the caller's object and not to a
    // copy that is gone on return.
    return reinterpret_cast<const char *>(&key);
}

metrics_table_t *
as_table (void *handle)
{
    return static_cast<metrics_table_t *>(handle);
}

TableMgr *
get_meta_table (void)
{
    // The static makes one thread of the process run this while others wait. Between processes,
    // CreateTable returns the winner's table if both find none.
    static TableMgrUptr meta = [] {
        KvstoreMgrPtr kv = get_shm()->Kvstore();
        TableMgrUptr tbl = kv->Table(METRICS_META_TABLE);
        if (tbl == nullptr) {
            tbl = kv->CreateTable(METRICS_META_TABLE, METRICS_TABLE_BUCKETS);
        }
        SDK_ASSERT(tbl != nullptr);
        return tbl;
    }();
    return meta.get();
}

void
release_record (TableMgr *meta, char *record)
{
    // Gives back the reference that Find took; without it a replaced record could never be freed.
    error err = meta->Release(record);
    SDK_ASSERT(err == error::OK());
}

// Rebuilds a table's description from the meta table alone. The caller owns the result and must
// still set its tbl, which stays null here. Null means that the name has no table record or that a
// record is damaged.
metrics_table_t *
load_table_ (const std::string &name)
{
    if (name.size() > TABLE_NAME_MAX) {
        return nullptr;    // no table has such a name
    }
    TableMgr *meta = get_meta_table();
    int16_t record_len = 0;
    char *record = meta->Find(name.data(), len16(name), &record_len);
    if (record == nullptr) {
        return nullptr;
    }
    // Records too short for what they say (a damaged segment) name no table.
    if (record_len < int16_t{sizeof(table_record_t)}) {
        release_record(meta, record);
        return nullptr;
    }
    const auto head = record_head<table_record_t>(record);
    auto tbl = std::make_unique<metrics_table_t>();
    tbl->name = name;
    tbl->type = head.type;
    for (int32_t i = 0; i < head.num_counters; i++) {
        const std::string key = counter_key(name, i);
        int16_t counter_len = 0;
        char *srlzd_counter = meta->Find(key.data(), len16(key), &counter_len);
        // The table record is published after its counter records, so once it was found a missing
        // counter is a broken invariant and not a race.
        SDK_ASSERT(srlzd_counter != nullptr);
        // A record too short for its head is given name_len -1, so that the single check below
        // rejects it too.
        const auto c = counter_len < int16_t{sizeof(counter_record_t)}
                           ? counter_record_t{-1, 0}
                           : record_head<counter_record_t>(srlzd_counter);
        // The 11-byte record of "rx" leaves 3 bytes after the head, so a name_len above 3 is
        // refused. Subtracting from the 16-bit length, instead of adding to name_len, cannot
        // overflow on a wild value.
        if (c.name_len < 0 || c.name_len > counter_len - int16_t{sizeof(c)}) {
            // Both references are held at this point, so both must be returned before leaving.
            release_record(meta, srlzd_counter);
            release_record(meta, record);
            return nullptr;
        }
        // The name is copied into a string of its own, as the record may be freed once it is
        // released.
        tbl->counters.push_back({std::string(srlzd_counter + sizeof(c), c.name_len),
                                 static_cast<metrics_counter_type_t>(c.type)});
        release_record(meta, srlzd_counter);
    }
    tbl->row_size = static_cast<int32_t>(8 * tbl->counters.size());
    release_record(meta, record);
    return tbl.release();
}

std::string
get_schema_file (const std::string &filename)
{
    const char *cfg_dir = getenv(METRICS_CONFIG_PATH_ENV);
    // Needed only by a process that registers a table; one that opens an existing table never
    // comes here.
    SDK_ASSERT(cfg_dir != nullptr);
    return std::string(cfg_dir) + "/" + filename;
}

void
publish_record (const std::string &key, const std::string &value)
{
    // A record already under this key is replaced whole, so publishing the same schema again is
    // harmless to readers.
    error err = get_meta_table()->Publish(key.data(), len16(key), value.data(), len16(value));
    SDK_ASSERT(err == error::OK());
}

void
meta_table_publish_ (metrics_table_t *tbl, const std::string &counter_name,
                     metrics_counter_type_t type)
{
    const counter_record_t head{static_cast<int32_t>(counter_name.size()), type};
    // The present size of counters is the new counter's position, so the push must follow the
    // publish: with two counters stored, the third goes under position 2.
    publish_record(counter_key(tbl->name, tbl->counters.size()),
                   record_with_name(head, counter_name));
    tbl->counters.push_back({counter_name, type});
}

metrics_counter_type_t
counter_type (int32_t table_type, const std::string &counter_name)
{
    // In an SW table the reserved name has no special meaning; a counter called that is reported
    // like the others.
    if (table_type == SW) {
        return METRICS_COUNTER_VALUE64;
    }
    return counter_name == RESERVED_COUNTER ? METRICS_COUNTER_RSVD64 : METRICS_COUNTER_POINTER64;
}

void
save_schema_ (metrics_table_t *tbl, const schema_t *schema)
{
    const std::string path = get_schema_file(schema->filename);
    if (access(path.c_str(), R_OK) != 0) {
        fprintf(stderr, "%s doesn't exist or not accessible\n", path.c_str());
        SDK_ASSERT(0);
    }
    // Relies on name and type being set already: the name selects the message in the file and the
    // type decides the counter types.
    for (const counter_ &c : schema_file_counters(path, tbl->name, tbl->type)) {
        meta_table_publish_(tbl, c.name, c.type);
    }
}

// The table record goes last: whoever finds it finds every counter record.
void
tbl_update_ (metrics_table_t *tbl)
{
    // Counts what save_schema_ collected, so it must run after it. Each counter is one 64-bit
    // word, so 5 counters make rows of 40 bytes.
    tbl->row_size = static_cast<int32_t>(8 * tbl->counters.size());
    const table_record_t head{static_cast<int32_t>(tbl->name.size()), tbl->type,
                              static_cast<int32_t>(tbl->counters.size())};
    publish_record(tbl->name, record_with_name(head, tbl->name));
}

// Reads a counter block into this thread's buffer and returns that buffer, so the values last only
// until the thread's next call. The caller must keep num_counters within METRICS_HW_COUNTERS_MAX.
uint64_t *
metrics_read_hw (uint64_t address, int32_t num_counters)
{
    // One buffer per thread, so that concurrent readers share none.
    thread_local std::unique_ptr<uint64_t[]> metrics_hw_counters_;
    if (!metrics_hw_counters_) {
        // Allocated on a thread's first read, 4096 * 8 = 32768 bytes, and kept until the thread
        // ends. A failed allocation leaves null for the assertion below.
        metrics_hw_counters_.reset(new (std::nothrow) uint64_t[METRICS_HW_COUNTERS_MAX]());
    }
    uint64_t *counters = metrics_hw_counters_.get();
    SDK_ASSERT(counters != nullptr);
    SDK_ASSERT(sdk::lib::gl_pal_info.mem_read != nullptr);
    int rc = sdk::lib::gl_pal_info.mem_read(address, reinterpret_cast<uint8_t *>(counters),
                                            static_cast<uint32_t>(num_counters) * 8, 0);
    SDK_ASSERT(rc == sdk::lib::PAL_RET_OK);
    return counters;
}

void
counters_fill (bool explicit_count, int32_t count, const std::vector<counter_> &counters,
               const uint64_t *values, counters_t *out)
{
    if (explicit_count) {
        // An array of the first counter.
        SDK_ASSERT(!counters.empty());
        const metrics_counter_type_t type = counters[0].type;
        SDK_ASSERT(type != METRICS_COUNTER_RSVD64);
        // Each element gets the same name: a count of 3 over a first counter "drops" yields three
        // "drops" pairs in block order.
        for (int32_t i = 0; i < count; i++) {
            out->emplace_back(counters[0].name, values[i]);
        }
        return;
    }
    for (int32_t i = 0; i < count; i++) {
        // Skips the output only, as i indexes names and values alike. Counters a, RESERVED, b over
        // the words 1, 2, 3 give a=1 and b=3.
        if (counters[i].type != METRICS_COUNTER_RSVD64) {
            out->emplace_back(counters[i].name, values[i]);
        }
    }
}

// The counters of one HBM row, read from card memory now.
void
read_hw_row (const metrics_table_t *tbl, const char *value, int16_t val_len, counters_t *out)
{
    if (val_len < int16_t{sizeof(hbm_row_t)}) {
        return;    // no row of this table: damaged
    }
    // Works on a copy of the row, so address and count belong together whatever happens to the
    // stored bytes afterwards.
    const auto row = record_head<hbm_row_t>(value);
    const bool explicit_count = row.count != -1;
    const int32_t num_counters =
        explicit_count ? row.count : static_cast<int32_t>(tbl->counters.size());
    // A row published with count 0, or one with -1 whose schema has no counters, succeeds with
    // nothing added and card memory is not touched.
    if (num_counters == 0) {
        return;
    }
    // A negative count other than -1 is as broken as one too large.
    SDK_ASSERT(static_cast<uint32_t>(num_counters) < METRICS_HW_COUNTERS_MAX);
    const uint64_t *values = metrics_read_hw(row.address, num_counters);
    counters_fill(explicit_count, num_counters, tbl->counters, values, out);
}

void
read_sw_row (const metrics_table_t *tbl, const char *value, int16_t val_len, counters_t *out)
{
    // The shorter of schema and row decides, which keeps reads inside the row: 24 bytes under a
    // schema of 5 counters yield the first 3.
    const size_t words = std::min(tbl->counters.size(), static_cast<size_t>(val_len) / 8);
    for (size_t i = 0; i < words; i++) {
        uint64_t v;
        memcpy(&v, value + 8 * i, sizeof(v));
        out->emplace_back(tbl->counters[i].name, v);
    }
}

sdk::sdk_ret_t
metrics_read_values (metrics_table_t *tbl, key_t key, counters_t *out)
{
    int16_t row_len = 0;
    // Find's reference keeps these bytes in place until Release, even if a writer replaces or
    // deletes the row meanwhile.
    char *row = tbl->tbl->Find(key_bytes(key), sizeof(key), &row_len);
    if (row == nullptr) {
        return sdk::SDK_RET_ENTRY_NOT_FOUND;
    }
    // Adds to out without clearing it, so a caller that reuses a vector keeps the earlier
    // counters.
    read_sw_row(tbl, row, row_len, out);
    error err = tbl->tbl->Release(row);
    SDK_ASSERT(err == error::OK());
    return sdk::SDK_RET_OK;
}

sdk::sdk_ret_t
metrics_read_pointers (metrics_table_t *tbl, key_t key, counters_t *out)
{
    int16_t row_len = 0;
    char *row = tbl->tbl->Find(key_bytes(key), sizeof(key), &row_len);
    if (row == nullptr) {
        fprintf(stderr, "counter data for key %s is NULL\n", metrics_key2str(&key).c_str());
        return sdk::SDK_RET_ENTRY_NOT_FOUND;
    }
    // The reference is held across the card read and returned after it, also when a damaged row
    // adds no counters.
    read_hw_row(tbl, row, row_len, out);
    error err = tbl->tbl->Release(row);
    SDK_ASSERT(err == error::OK());
    return sdk::SDK_RET_OK;
}

key_t
row_key (const TableIterator &it)
{
    key_t key = 0;
    // A key shorter than 16 bytes leaves the remaining bytes zero, and a longer one is cut to its
    // first 16.
    memcpy(&key, it.Key(), std::min<size_t>(sizeof(key), it.KeyLen()));
    return key;
}

}    // namespace

std::vector<counter_>
schema_file_counters (const std::string &path, const std::string &table, int32_t type)
{
    boost::property_tree::ptree tree;
    sdk::json_read(path, tree);
    std::vector<counter_> counters;
    // The first message with the table's name is used and the search stops there. With no match
    // the result is empty, which the caller cannot tell from a message without fields.
    for (const auto &message : tree.get_child("Messages")) {
        if (message.second.get<std::string>("Name") != table) {
            continue;
        }
        for (const auto &field : message.second.get_child("Fields")) {
            const auto name = field.second.get<std::string>("Name");
            counters.push_back({name, counter_type(type, name)});
        }
        break;
    }
    return counters;
}

// Registers a table, or joins one that already exists. When joining, type and counters come from
// the meta table and the rest of the caller's schema is not consulted, so no schema file is
// needed.
void *
create (schema_t *schema)
{
    KvstoreMgrPtr kv = get_shm()->Kvstore();
    if (kv->Table(schema->name)) {
        // Registered by another process, which may still be publishing its
        // meta records.
        metrics_table_t *tbl = nullptr;
        // The first try is immediate. A null result is retried because the named table becomes
        // visible before its table record does.
        for (int attempt = 0; attempt < LOAD_TRIES && tbl == nullptr; attempt++) {
            if (attempt > 0) {
                std::this_thread::sleep_for(LOAD_STEP);
            }
            tbl = load_table_(schema->name);
        }
        SDK_ASSERT(tbl != nullptr);
        // load_table_ fills in only the description; the handle cannot reach its rows until this
        // is set.
        tbl->tbl = kv->Table(schema->name);
        return tbl;
    }
    auto tbl = std::make_unique<metrics_table_t>();
    // From here other processes can find the name, though its meta records do not exist yet; their
    // create calls wait in the loop above.
    tbl->tbl = kv->CreateTable(schema->name, METRICS_TABLE_BUCKETS);
    SDK_ASSERT(tbl->tbl != nullptr);
    tbl->name = schema->name;
    tbl->type = schema->type;
    // Order matters: name and type first, then the counter records, then the table record that
    // announces them.
    save_schema_(tbl.get(), schema);
    tbl_update_(tbl.get());
    return tbl.release();
}

void *
metrics_open (const char *name)
{
    std::unique_ptr<metrics_table_t> tbl(load_table_(name));
    if (tbl == nullptr) {
        return nullptr;
    }
    // The description alone is no usable handle. If the table itself is not found, the unique_ptr
    // frees the description and the caller gets null.
    tbl->tbl = get_shm()->Kvstore()->Table(name);
    return tbl->tbl ? tbl.release() : nullptr;
}

void
row_address (void *handle, key_t key, void *address, int count)
{
    metrics_table_t *tbl = as_table(handle);
    SDK_ASSERT(tbl->type == HBM);
    // Only the block's address and count are stored, so later changes to the counters need no new
    // call. A count of -1 means one word per schema counter; the count is checked when the row is
    // read.
    const hbm_row_t row{reinterpret_cast<uint64_t>(address), count, 0};
    error err = tbl->tbl->Publish(key_bytes(key), sizeof(key), reinterpret_cast<const char *>(&row),
                                  sizeof(row));
    SDK_ASSERT(err == error::OK());
}

void
metrics_update (void *handle, key_t key, uint64_t *values)
{
    metrics_table_t *tbl = as_table(handle);
    // Copies row_size bytes, so values must hold one word per schema counter, reserved names
    // included, in schema order.
    error err = tbl->tbl->Publish(key_bytes(key), sizeof(key),
                                  reinterpret_cast<const char *>(values),
                                  static_cast<int16_t>(tbl->row_size));
    SDK_ASSERT(err == error::OK());
}

sdk::sdk_ret_t
row_delete (void *handle, key_t key)
{
    if (handle == nullptr) {
        return sdk::SDK_RET_INVALID_ARG;
    }
    // Whatever error Delete reports becomes the same SDK_RET_ERR, so the caller cannot learn the
    // cause.
    error err = as_table(handle)->tbl->Delete(key_bytes(key), sizeof(key));
    return err.IsOK() ? sdk::SDK_RET_OK : sdk::SDK_RET_ERR;
}

sdk::sdk_ret_t
metrics_read (void *handle, key_t key, counters_t *out)
{
    metrics_table_t *tbl = as_table(handle);
    // Any type other than SW is read as HBM rows.
    return tbl->type == SW ? metrics_read_values(tbl, key, out)
                           : metrics_read_pointers(tbl, key, out);
}

sdk::sdk_ret_t
metrics_read_table (void *handle, rows_t *out)
{
    metrics_table_t *tbl = as_table(handle);
    if (tbl->type != SW) {
        return metrics_read_hw_table(handle, out);
    }
    // The iterator holds a reference on its current row and Next drops it, so the counters are
    // copied out before each step. Rows are appended in walk order, not sorted by key.
    for (TableIterator it = tbl->tbl->Iterator(); !it.IsNil(); it.Next()) {
        counters_t counters;
        read_sw_row(tbl, it.Value(), it.ValueLen(), &counters);
        out->emplace_back(row_key(it), std::move(counters));
    }
    return sdk::SDK_RET_OK;
}

sdk::sdk_ret_t
metrics_read_hw_table (void *handle, rows_t *out)
{
    metrics_table_t *tbl = as_table(handle);
    for (TableIterator it = tbl->tbl->Iterator(); !it.IsNil(); it.Next()) {
        counters_t counters;
        read_hw_row(tbl, it.Value(), it.ValueLen(), &counters);
        // A row too short to be an HBM row is still listed, with its key and no counters.
        out->emplace_back(row_key(it), std::move(counters));
    }
    return sdk::SDK_RET_OK;
}

std::string
metrics_key2str (key_t *key)
{
    const auto *bytes = reinterpret_cast<const unsigned char *>(key);
    std::string out;
    // Two digits and the NUL that snprintf writes.
    char hex[3];
    for (size_t i = 0; i < sizeof(*key); i++) {
        snprintf(hex, sizeof(hex), "%02x", bytes[i]);
        out += hex;
        // Dashes follow bytes 4, 6, 8 and 10. On a little-endian machine the key 1 prints as
        // 01000000-0000-0000-0000-000000000000, since its lowest byte comes first in memory.
        if (i == 3 || i == 5 || i == 7 || i == 9) {
            out += '-';
        }
    }
    return out;
}

}    // namespace sdk::metrics
