// The table-level API of the keyed tables (hash, TCAM and flow): the
// engine finds the entry by its key. TCAM entries are written with their
// mask only when the caller marked it valid; lookups and removals pass the
// key alone.
#include <type_traits>

#include "qdx_tbl_flow_call.hpp"
#include "qdx_tbl_ops.hpp"

namespace qdx_tbl {

namespace {

using sdk::sdk_ret_t;
using sdk::table::sdk_table_api_params_t;

// The key-mask record of a TCAM table's spec; a byte for other tables.
template <typename Spec, bool Tcam>
struct mask_of {
    using type = uint8_t;
};
template <typename Spec>
struct mask_of<Spec, true> {
    using type = decltype(Spec::key_mask);
};

// One call of a hash or TCAM engine: a copy of the key, and data to store
// or a buffer to fill.
template <typename Spec>
struct record_call_s {
    using T = table_traits<Spec>;
    using key_t = typename T::key_t;
    static constexpr bool TCAM = std::is_same_v<typename T::engine_t, sdk::table::sltcam>;

    key_t key;
    typename mask_of<Spec, TCAM>::type mask;
    typename T::data_t data;
    sdk_table_api_params_t params = {};

    explicit record_call_s(const key_t *k)
    {
        memcpy(&key, k, sizeof(key));
        params.key = &key;
        params.appdata = &data;
        params.handle = sdk::table::handle_t::null();
        params.swkey = true;
    }
    // create and update: the spec's data, and its mask when valid.
    explicit record_call_s(const Spec *spec) : record_call_s(&spec->key)
    {
        build_data(spec, &data);
        params.action_id = spec->action_id;
        if constexpr (TCAM) {
            if (spec->key_mask_valid) {
                memcpy(&mask, &spec->key_mask, sizeof(mask));
                params.mask = &mask;
            }
        }
    }
    void fill(Spec *info) { fill_info(&data, info); }
};

template <typename Spec>
using call_t = std::conditional_t<std::is_same_v<Spec, qdx_tbl_flow_spec_t>, flow::call_s,
                                  record_call_s<Spec>>;

template <typename Spec>
struct keyed_ops {
    using T = table_traits<Spec>;
    using key_t = typename T::key_t;
    using call_s = call_t<Spec>;

    // create and update: the spec's key with its data.
    template <typename Write>
    static sdk_ret_t write(Spec *spec, failure_e failure, Write &&write_entry)
    {
        QDX_TBL_REQUIRE(spec, "spec is null");
        auto *tbl = T::object();
        QDX_TBL_REQUIRE_OBJECT(tbl);
        call_s call(spec);
        if (write_entry(tbl, &call.params) != sdk::SDK_RET_OK) {
            QDX_TBL_LOG(T::FORMATS[failure]);
            return sdk::SDK_RET_HW_PROGRAM_ERR;
        }
        return sdk::SDK_RET_OK;
    }

    static sdk_ret_t create(Spec *spec)
    {
        return write(spec, INSERT, [](auto *tbl, sdk_table_api_params_t *params) {
            return tbl->insert(params);
        });
    }

    static sdk_ret_t update(Spec *spec)
    {
        return write(spec, UPDATE, [](auto *tbl, sdk_table_api_params_t *params) {
            return tbl->update(params);
        });
    }

    static sdk_ret_t remove(key_t *key)
    {
        QDX_TBL_REQUIRE(key, "key is null");
        auto *tbl = T::object();
        QDX_TBL_REQUIRE_OBJECT(tbl);
        call_s call(key);
        call.params.appdata = nullptr;
        if (tbl->remove(&call.params) != sdk::SDK_RET_OK) {
            QDX_TBL_LOG(T::FORMATS[REMOVE]);
            return sdk::SDK_RET_HW_PROGRAM_ERR;
        }
        return sdk::SDK_RET_OK;
    }

    static sdk_ret_t read(key_t *key, Spec *info)
    {
        QDX_TBL_REQUIRE(key && info, "key/info is null");
        auto *tbl = T::object();
        QDX_TBL_REQUIRE_OBJECT(tbl);
        call_s call(key);
        if (tbl->get(&call.params) != sdk::SDK_RET_OK) {
            QDX_TBL_LOG(T::FORMATS[READ]);
            return sdk::SDK_RET_HW_READ_ERR;
        }
        call.fill(info);
        return sdk::SDK_RET_OK;
    }

    static sdk_ret_t find(key_t *key)
    {
        QDX_TBL_REQUIRE(key, "key is null");
        auto *tbl = T::object();
        QDX_TBL_REQUIRE_OBJECT(tbl);
        call_s call(key);
        sdk_ret_t ret = tbl->get(&call.params);
        if (ret == sdk::SDK_RET_OK || ret == sdk::SDK_RET_ENTRY_NOT_FOUND) {
            return ret;
        }
        QDX_TBL_LOG(T::FORMATS[LOOKUP]);
        return sdk::SDK_RET_HW_READ_ERR;
    }
};

}    // namespace

}    // namespace qdx_tbl

#define QDX_TBL_ENGINE_directmap(table)
#define QDX_TBL_ENGINE_slhash(table) QDX_TBL_ENTRY_POINTS(table, qdx_tbl::keyed_ops)
#define QDX_TBL_ENGINE_sltcam(table) QDX_TBL_ENTRY_POINTS(table, qdx_tbl::keyed_ops)
#define QDX_TBL_ENGINE_flow_hash(table) QDX_TBL_ENTRY_POINTS(table, qdx_tbl::keyed_ops)
#define P4TBL_API(table, NAME, engine) QDX_TBL_ENGINE_##engine(table)
#include "vamir/p4tbl_desc.def"
