// The tables of the table-level API as its schema carries them, read from
// the table description: in API order, each with the fields of its key (an
// index table's index key record), whether the key has a mask, and the
// actions that carry data.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace table_api {

struct field_s {
    std::string name;
    unsigned bits;
};

struct action_s {
    std::string name;
    std::vector<field_s> fields;
};

struct table_s {
    std::string name;
    std::string engine;                 // the engine class that keeps the entries
    bool ternary = false;               // a TCAM key, with a key mask
    std::vector<field_s> key;
    std::vector<action_s> actions;      // the actions with data, in action order
};

// The schema type of a field: uint32 up to 32 bits, bytes beyond; the flow
// table's key carries fields of up to 64 bits as uint64, as the API's flow
// key record does (qdx_tbl_flow_key_t).
inline std::string
field_type (const table_s &table, const field_s &field, bool in_key)
{
    if (field.bits <= 32) {
        return "uint32";
    }
    return in_key && table.engine == "flow_hash" && field.bits <= 64 ? "uint64" : "bytes";
}

inline std::vector<table_s>
tables (void)
{
    std::map<std::string, table_s> described;
    std::map<std::string, std::vector<field_s>> params;    // by table and action
    std::vector<table_s> api;

#define P4KEY(name, bits, at) field_s{#name, bits},
#define P4KEY_SPLIT(name, bits, ...) field_s{#name, bits},
#define P4INDEX(name, bits, index_bits) field_s{#name, bits},
#define P4FIELD(name, bits) field_s{#name, bits},
#define P4TBL_KEY_TERNARY_EXACT false
#define P4TBL_KEY_TERNARY_TERNARY true
#define P4TBL_KEY(table, match, bits, ...)                                                \
    described[#table].key = {__VA_ARGS__};                                                \
    described[#table].ternary = P4TBL_KEY_TERNARY_##match;
#define P4TBL_INDEX_KEY(table, ...) described[#table].key = {__VA_ARGS__};
#define P4TBL_ACTION(table, id, action, ...) described[#table].actions.push_back({#action, {}});
#define P4TBL_PARAMS(table, action, ...) params[#table "." #action] = {__VA_ARGS__};
#define P4TBL_API(table, NAME, engine_class)                                              \
    api.push_back(described.at(#table));                                                  \
    api.back().name = #table;                                                             \
    api.back().engine = #engine_class;
#include "vamir/p4tbl_desc.def"
#undef P4KEY
#undef P4KEY_SPLIT
#undef P4INDEX
#undef P4FIELD
#undef P4TBL_KEY_TERNARY_EXACT
#undef P4TBL_KEY_TERNARY_TERNARY

    for (table_s &t : api) {
        std::vector<action_s> with_data;
        for (const action_s &a : t.actions) {
            auto found = params.find(t.name + "." + a.name);
            if (found != params.end()) {
                with_data.push_back({a.name, found->second});
            }
        }
        t.actions = with_data;
    }
    return api;
}

// The service's methods for each table, in order: the verb after the
// table's name, and the suffixes of its request and response messages.
struct rpc_s {
    const char *verb, *request, *response;
};
inline constexpr rpc_s RPCS[] = {{"Create", "Request", "Response"},
                                 {"Update", "Request", "Response"},
                                 {"Get", "GetRequest", "GetResponse"},
                                 {"Delete", "DeleteRequest", "DeleteResponse"}};

}    // namespace table_api
