// What the table-level API's functions share: each table's traits (id,
// records, engine object, log texts), the log line and the six C entry
// points of a table over the operations of its engine's family.
#pragma once

#include <cstdint>
#include <cstring>
#include <mutex>

#include "vamir/qdx_tbl.hpp"
#include "vamir/qdx_tbl_impl_state.hpp"

namespace qdx_tbl {

// Module id of the pipeline code in trace messages.
constexpr uint32_t MOD_ID_PIPELINE = 11;

inline sdk::lib::logger::trace_cb_t
trace (void)
{
    return g_trace_cb ? g_trace_cb : sdk::lib::logger::null_logger_;
}

// One error line; fmt begins "[%s:%u] ".
#define QDX_TBL_LOG(fmt, ...)                                                             \
    ::qdx_tbl::trace()(::qdx_tbl::MOD_ID_PIPELINE, sdk::types::TRACE_LEVEL_ERR, fmt,      \
                       __FILE__, unsigned(__LINE__), ##__VA_ARGS__)

// The failures whose text names the table, indexing a table's formats.
enum failure_e : uint8_t { BEYOND_RANGE, INSERT, UPDATE, REMOVE, READ, LOOKUP };

// Index tables name the index (%lu) in every text.
#define QDX_TBL_FORMATS_directmap(t)                                                      \
    {                                                                                     \
        "[%s:%u] Table " #t " key %lu is beyond range",                                   \
            "[%s:%u] Could not insert entry in table " #t " at index %lu",                \
            "[%s:%u] Could not update entry in table " #t " at index %lu",                \
            "[%s:%u] Failed to clear " #t " table at index %lu",                          \
            "[%s:%u] Failed to read " #t " table at index %lu",                           \
            "[%s:%u] Failed to look up " #t " table at index %lu",                        \
    }
// Keyed tables have no index to be beyond.
#define QDX_TBL_FORMATS_KEYED(t)                                                          \
    {                                                                                     \
        "", "[%s:%u] Could not insert entry in table " #t,                                \
            "[%s:%u] Could not update entry in " #t " table",                             \
            "[%s:%u] Could not remove entry in " #t " table",                             \
            "[%s:%u] Could not find entry in " #t " table",                               \
            "[%s:%u] Could not lookup entry in " #t " table",                             \
    }
#define QDX_TBL_FORMATS_slhash(t) QDX_TBL_FORMATS_KEYED(t)
#define QDX_TBL_FORMATS_sltcam(t) QDX_TBL_FORMATS_KEYED(t)
#define QDX_TBL_FORMATS_flow_hash(t) QDX_TBL_FORMATS_KEYED(t)

// A table of the API, by its spec record.
template <typename Spec>
struct table_traits;

#define P4TBL_API(name, NAME, engine)                                                    \
    template <>                                                                           \
    struct table_traits<qdx_tbl_##name##_spec_t> {                                       \
        using key_t = QDX_TBL_KEY_##engine(name);                                        \
        using data_t = name##_actiondata_t;                                              \
        using engine_t = sdk::table::engine;                                              \
        static constexpr const char *FORMATS[] = QDX_TBL_FORMATS_##engine(name);         \
        /* Null while the pipeline has no implementation state. */                        \
        static engine_t *object(void)                                                     \
        {                                                                                 \
            api::impl::qdx_tbl_impl_state *s = api::impl::qdx_tbl_impl_state_get();     \
            return s ? s->name##_tbl() : nullptr;                                        \
        }                                                                                 \
    };
#include "vamir/p4tbl_desc.def"

// A table's lock, held by each of its entry points for the whole call: the
// engines take none, and the gRPC threads read the tables while the device
// manager's thread writes them. A mutex, not a reader-writer lock: a flow
// table read works in the engine's scratch entries.
template <typename Spec>
std::mutex &
table_lock (void)
{
    static std::mutex lock;
    return lock;
}

// Refuses a null argument with its log line.
#define QDX_TBL_REQUIRE(present, text)                                                    \
    do {                                                                                  \
        if (!(present)) {                                                                 \
            QDX_TBL_LOG("[%s:%u] " text);                                                 \
            return sdk::SDK_RET_INVALID_ARG;                                              \
        }                                                                                 \
    } while (0)

// Before the pipeline's implementation state exists (and in the secondary
// role, which never creates it) there is no table to work on.
#define QDX_TBL_REQUIRE_OBJECT(tbl)                                                       \
    do {                                                                                  \
        if ((tbl) == nullptr) {                                                           \
            return sdk::SDK_RET_ERR;                                                      \
        }                                                                                 \
    } while (0)

// The data record an entry is stored as: the spec's action id, then its
// action parameters byte for byte.
template <typename Spec>
void
build_data (const Spec *spec, typename table_traits<Spec>::data_t *data)
{
    data->action_id = spec->action_id;
    memcpy(&data->action_params, &spec->action_params, sizeof(spec->action_params));
}

template <typename Spec>
void
fill_info (const typename table_traits<Spec>::data_t *data, Spec *info)
{
    info->action_id = data->action_id;
    memcpy(&info->action_params, &data->action_params, sizeof(info->action_params));
}

// Clearing a whole table is not supported.
inline sdk::sdk_ret_t
table_clear (void)
{
    QDX_TBL_LOG("[%s:%u] Not implemented yet!");
    return sdk::SDK_RET_MAX;
}

}    // namespace qdx_tbl

// Holds the table's lock until the entry point returns.
#define QDX_TBL_HOLD(table)                                                               \
    std::lock_guard<std::mutex> hold(qdx_tbl::table_lock<qdx_tbl_##table##_spec_t>())

// The six entry points of a table over Ops<spec>, whose create, read,
// update, remove and find implement its engine's family; each but
// table_clear holds the table's lock.
#define QDX_TBL_ENTRY_POINTS(table, Ops)                                                  \
    extern "C" sdk::sdk_ret_t qdx_tbl_##table##_create(qdx_tbl_##table##_spec_t *spec)    \
    {                                                                                     \
        QDX_TBL_HOLD(table);                                                              \
        return Ops<qdx_tbl_##table##_spec_t>::create(spec);                               \
    }                                                                                     \
    extern "C" sdk::sdk_ret_t qdx_tbl_##table##_read(                                     \
        qdx_tbl::table_traits<qdx_tbl_##table##_spec_t>::key_t *key,                      \
        qdx_tbl_##table##_spec_t *info)                                                   \
    {                                                                                     \
        QDX_TBL_HOLD(table);                                                              \
        return Ops<qdx_tbl_##table##_spec_t>::read(key, info);                            \
    }                                                                                     \
    extern "C" sdk::sdk_ret_t qdx_tbl_##table##_update(qdx_tbl_##table##_spec_t *spec)    \
    {                                                                                     \
        QDX_TBL_HOLD(table);                                                              \
        return Ops<qdx_tbl_##table##_spec_t>::update(spec);                               \
    }                                                                                     \
    extern "C" sdk::sdk_ret_t qdx_tbl_##table##_delete(                                   \
        qdx_tbl::table_traits<qdx_tbl_##table##_spec_t>::key_t *key)                      \
    {                                                                                     \
        QDX_TBL_HOLD(table);                                                              \
        return Ops<qdx_tbl_##table##_spec_t>::remove(key);                                \
    }                                                                                     \
    extern "C" sdk::sdk_ret_t qdx_tbl_##table##_find(                                     \
        qdx_tbl::table_traits<qdx_tbl_##table##_spec_t>::key_t *key)                      \
    {                                                                                     \
        QDX_TBL_HOLD(table);                                                              \
        return Ops<qdx_tbl_##table##_spec_t>::find(key);                                  \
    }                                                                                     \
    extern "C" sdk::sdk_ret_t qdx_tbl_##table##_table_clear(void)                         \
    {                                                                                     \
        return qdx_tbl::table_clear();                                                    \
    }
