// The tables' field positions, from the description's rows: the key rows
// of the tables that have the table-level API are placed in that API's key
// record (an index table's index key, the flow table's own key record),
// the action parameters in their action records.
#include "tbl_desc.hpp"

#include <cstddef>
#include <type_traits>

#include "vamir/qdx_tbl.hpp"

namespace svc {

namespace {

// A tag per table, and for the tables of the table-level API their key
// record.
#define P4TBL_BEGIN(id, name, NAME) struct name##_tag {};
#include "vamir/p4tbl_desc.def"

template <typename Tag>
struct api_records {
    using key_t = void;
};
#define P4TBL_API(table, NAME, engine)                                                    \
    template <>                                                                           \
    struct api_records<table##_tag> {                                                     \
        using key_t = QDX_TBL_KEY_##engine(table);                                        \
    };
#include "vamir/p4tbl_desc.def"

struct field_loc_s {
    size_t offset;
    size_t size;
};

// Adds a key row's field to the table's key. A table without the
// table-level API keeps nothing: its locator is never called.
template <typename Tag>
struct key_rows {
    using key_t = typename api_records<Tag>::key_t;

    template <typename KeyLoc>
    static void add(tbl_desc_s &desc, const char *name, unsigned bits, KeyLoc key_loc)
    {
        if constexpr (!std::is_void_v<key_t>) {
            field_loc_s at = key_loc(static_cast<key_t *>(nullptr));
            desc.key.push_back({name, bits, at.offset, at.size});
        }
    }
};

#define FIELD_LOC(member)                                                                 \
    [](auto *r) {                                                                         \
        using R = std::remove_pointer_t<decltype(r)>;                                     \
        return field_loc_s{offsetof(R, member), sizeof(R::member)};                       \
    }

std::map<std::string, tbl_desc_s>
described (void)
{
    std::map<std::string, tbl_desc_s> tables;
    tbl_desc_s *desc = nullptr;
    // Each row of a key list adds its field to the table being read.
#define ROW_TABLE(table) desc = &tables[#table];
#define P4KEY(name, bits, at) key_rows<current_tag>::add(*desc, #name, bits, FIELD_LOC(name));
#define P4KEY_SPLIT(name, bits, ...) P4KEY(name, bits, 0)
#define P4INDEX(name, bits, index_bits) P4KEY(name, bits, 0)
#define P4TBL_KEY(table, match, bits, ...)                                                \
    {                                                                                     \
        using current_tag = table##_tag;                                                  \
        ROW_TABLE(table) __VA_ARGS__                                                      \
    }
#define P4TBL_INDEX_KEY(table, ...) P4TBL_KEY(table, EXACT, 0, __VA_ARGS__)
#define P4TBL_ACTION(table, id, action, ...) tables[#table].actions[id].name = #action;
#define P4FIELD(name, bits)                                                               \
    fields.push_back({#name, bits, offsetof(record_t, name), sizeof(record_t::name)});
#define P4TBL_PARAMS(table, action, ...)                                                  \
    {                                                                                     \
        using record_t = table##_##action##_t;                                            \
        std::vector<tbl_field_s> &fields = params[#table "." #action];                    \
        __VA_ARGS__                                                                       \
    }
    std::map<std::string, std::vector<tbl_field_s>> params;
#include "vamir/p4tbl_desc.def"
#undef ROW_TABLE
#undef P4KEY
#undef P4KEY_SPLIT
#undef P4INDEX
#undef P4FIELD

    for (auto &[name, table] : tables) {
        for (auto &[id, action] : table.actions) {
            auto found = params.find(name + "." + action.name);
            if (found != params.end()) {
                action.fields = found->second;
            }
        }
    }
    return tables;
}

}    // namespace

const tbl_desc_s &
tbl_desc (const std::string &table)
{
    static const std::map<std::string, tbl_desc_s> tables = described();
    return tables.at(table);
}

}    // namespace svc
