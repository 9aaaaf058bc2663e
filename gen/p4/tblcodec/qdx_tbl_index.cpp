// The table-level API of the index tables: the key gives the entry's index
// in the table's directmap.
#include "qdx_tbl_ops.hpp"

namespace qdx_tbl {

namespace {

using sdk::sdk_ret_t;

// The index of an index table's key record, and the highest index the
// API accepts.
template <typename Key>
struct index_key;

// A key whose fields carry bits beyond their part of the index names no
// entry: masking them off would alias another key's entry. The index is
// composed from the unmasked fields, first field most significant.
#define P4INDEX(name, bits, index_bits)                                                   \
    fits = fits && (uint64_t(key->name) >> (index_bits)) == 0;                           \
    index = (index << (index_bits)) | uint64_t(key->name);
#define P4TBL_INDEX_KEY(table, ...)                                                       \
    template <>                                                                           \
    struct index_key<table##_index_key_t> {                                               \
        static const uint64_t LIMIT;                                                      \
        /* False when the key is beyond the table; *out is the index either way. */       \
        static bool index_of(const table##_index_key_t *key, uint64_t *out)              \
        {                                                                                 \
            bool fits = true;                                                             \
            uint64_t index = 0;                                                           \
            __VA_ARGS__                                                                   \
            *out = index;                                                                 \
            return fits && index <= LIMIT;                                                \
        }                                                                                 \
    };
#include "vamir/p4tbl_desc.def"
#undef P4INDEX

#define P4TBL_INDEX_LIMIT(table, limit)                                                   \
    const uint64_t index_key<table##_index_key_t>::LIMIT = (limit);
#include "vamir/p4tbl_desc.def"

template <typename Spec>
struct index_ops {
    using T = table_traits<Spec>;
    using key_t = typename T::key_t;
    using data_t = typename T::data_t;

    // The key's index and the table object, or the result that refuses
    // the call.
    static sdk_ret_t locate(const key_t *key, uint64_t *index, sdk::table::directmap **tbl)
    {
        if (!index_key<key_t>::index_of(key, index)) {
            QDX_TBL_LOG(T::FORMATS[BEYOND_RANGE], *index);
            return sdk::SDK_RET_INVALID_ARG;
        }
        *tbl = T::object();
        QDX_TBL_REQUIRE_OBJECT(*tbl);
        return sdk::SDK_RET_OK;
    }

    // create and update: the spec's data record at the key's index.
    template <typename Write>
    static sdk_ret_t write(Spec *spec, failure_e failure, Write &&write_entry)
    {
        QDX_TBL_REQUIRE(spec, "spec is null");
        uint64_t index;
        sdk::table::directmap *tbl;
        if (sdk_ret_t ret = locate(&spec->key, &index, &tbl); ret != sdk::SDK_RET_OK) {
            return ret;
        }
        data_t data;
        build_data(spec, &data);
        if (write_entry(tbl, uint32_t(index), &data) != sdk::SDK_RET_OK) {
            QDX_TBL_LOG(T::FORMATS[failure], index);
            return sdk::SDK_RET_HW_PROGRAM_ERR;
        }
        return sdk::SDK_RET_OK;
    }

    static sdk_ret_t create(Spec *spec)
    {
        return write(spec, INSERT, [](sdk::table::directmap *tbl, uint32_t index, data_t *data) {
            return tbl->insert_withid(data, index, nullptr);
        });
    }

    static sdk_ret_t update(Spec *spec)
    {
        return write(spec, UPDATE, [](sdk::table::directmap *tbl, uint32_t index, data_t *data) {
            return tbl->update(index, data, nullptr);
        });
    }

    static sdk_ret_t remove(key_t *key)
    {
        QDX_TBL_REQUIRE(key, "key is null");
        uint64_t index;
        sdk::table::directmap *tbl;
        if (sdk_ret_t ret = locate(key, &index, &tbl); ret != sdk::SDK_RET_OK) {
            return ret;
        }
        if (tbl->remove(uint32_t(index), nullptr) != sdk::SDK_RET_OK) {
            QDX_TBL_LOG(T::FORMATS[REMOVE], index);
            return sdk::SDK_RET_HW_PROGRAM_ERR;
        }
        return sdk::SDK_RET_OK;
    }

    static sdk_ret_t read(key_t *key, Spec *info)
    {
        QDX_TBL_REQUIRE(key && info, "key/info is null");
        uint64_t index;
        sdk::table::directmap *tbl;
        if (sdk_ret_t ret = locate(key, &index, &tbl); ret != sdk::SDK_RET_OK) {
            return ret;
        }
        data_t data;
        if (tbl->retrieve(uint32_t(index), &data) != sdk::SDK_RET_OK) {
            QDX_TBL_LOG(T::FORMATS[READ], index);
            return sdk::SDK_RET_HW_READ_ERR;
        }
        fill_info(&data, info);
        return sdk::SDK_RET_OK;
    }

    static sdk_ret_t find(key_t *key)
    {
        QDX_TBL_REQUIRE(key, "key is null");
        uint64_t index;
        sdk::table::directmap *tbl;
        if (sdk_ret_t ret = locate(key, &index, &tbl); ret != sdk::SDK_RET_OK) {
            return ret;
        }
        data_t scratch;
        sdk_ret_t ret = tbl->retrieve(uint32_t(index), &scratch);
        if (ret == sdk::SDK_RET_OK || ret == sdk::SDK_RET_ENTRY_NOT_FOUND) {
            return ret;
        }
        QDX_TBL_LOG(T::FORMATS[LOOKUP], index);
        return sdk::SDK_RET_HW_READ_ERR;
    }
};

}    // namespace

}    // namespace qdx_tbl

#define QDX_TBL_ENGINE_directmap(table) QDX_TBL_ENTRY_POINTS(table, qdx_tbl::index_ops)
#define QDX_TBL_ENGINE_slhash(table)
#define QDX_TBL_ENGINE_sltcam(table)
#define QDX_TBL_ENGINE_flow_hash(table)
#define P4TBL_API(table, NAME, engine) QDX_TBL_ENGINE_##engine(table)
#include "vamir/p4tbl_desc.def"
