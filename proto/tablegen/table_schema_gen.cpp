// table_schema_gen OUT: writes the P4 table API schema, grpc_qdx_tbl.proto,
// from the table description. Every table of the table-level API gets the
// same set of messages and four unary RPCs; only its key, key mask and
// action data differ, and those come from its rows.
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "table_api_tables.hpp"

namespace {

using table_api::field_s;
using table_api::table_s;

// Numbers the fields from 1 in the order of the vector, so a field's place in the table
// description is its wire number: a row put in before others renumbers those after it, and peers
// built from the earlier schema would misread them. An empty vector gives a message without
// fields. The suffix is joined to the field name alone, so a key field tcp_valid becomes
// tcp_valid_mask in the mask message while its type is still worked out as for a key.
void
write_fields (std::ostream &out, const std::string &message, const table_s &t,
              const std::vector<field_s> &fields, bool in_key, const char *suffix = "")
{
    out << "message " << message << " {\n";
    int number = 1;
    for (const field_s &f : fields) {
        out << "  " << table_api::field_type(t, f, in_key) << " " << f.name << suffix << " = "
            << number++ << ";\n";
    }
    out << "}\n\n";
}

// Refers by name to the key, mask and data messages that write_table writes, so the _key_t,
// _key_mask_t and _data_t endings must stay the same in both places.
void
write_spec (std::ostream &out, const table_s &t)
{
    const std::string &n = t.name;
    out << "message " << n << "Spec {\n"
        << "  bytes Id = 1 [(gogoproto.moretags) = \"meta:mandatory,immutable\"];\n"
        << "  uint32 ActionId = 2;\n"
        << "  " << n << "_key_t Key = 3;\n";
    // First number free for the oneof. A table with two actions uses 4 and 5 for them and 6 for
    // __no_data__; a ternary one has 4 and 5 taken by the mask, so its actions get 6 and 7 and
    // __no_data__ gets 8.
    int number = 4;
    if (t.ternary) {
        out << "  uint32 KeyMaskValid = 4;\n"
            << "  " << n << "_key_mask_t KeyMask = 5;\n";
        number = 6;
    }
    // Members of a oneof share the number space of the message around it, so the count goes on
    // from the fields above instead of restarting at 1.
    out << "  oneof Data {\n";
    for (const table_api::action_s &a : t.actions) {
        out << "    " << n << "_" << a.name << "_data_t " << a.name << " = " << number++ << ";\n";
    }
    // Follows the last action, so adding an action to a table moves this number. It also keeps the
    // oneof valid for a table without actions, since protobuf rejects an empty oneof.
    out << "    uint32 __no_data__ = " << number << ";\n"
        << "  }\n"
        << "}\n\n";
}

// The object, its status and stats, and the messages of the four calls.
void
write_envelope (std::ostream &out, const std::string &n)
{
    // Create and update exchange whole Specs and return Statuses, get takes keys and returns whole
    // objects, and delete takes keys and returns just the call's status.
    out << "message " << n << "Status {\n"
        << "  uint32 HwId = 1;\n"
        << "}\n\n"
        << "message " << n << "Stats {}\n\n"
        << "message " << n << " {\n"
        << "  meta.TypeMeta TypeMeta = 1 [(gogoproto.embed) = true, "
           "(gogoproto.jsontag) = \",inline\"];\n"
        << "  meta.ObjMeta ObjMeta = 2 [(gogoproto.embed) = true, "
           "(gogoproto.jsontag) = \"meta,omitempty\"];\n"
        << "  " << n << "Spec Spec = 3 [(gogoproto.jsontag) = \"spec,omitempty\"];\n"
        << "  " << n << "Status Status = 4 [(gogoproto.jsontag) = \"status,omitempty\"];\n"
        << "  " << n << "Stats Stats = 5 [(gogoproto.jsontag) = \"stats,omitempty\"];\n"
        << "}\n\n"
        << "message " << n << "Request {\n"
        << "  types.BatchCtxt BatchCtxt = 1;\n"
        << "  repeated " << n << "Spec Request = 2;\n"
        << "}\n\n"
        << "message " << n << "Response {\n"
        << "  types.ApiStatus ApiStatus = 1;\n"
        << "  repeated " << n << "Status Response = 2;\n"
        << "}\n\n"
        << "message " << n << "GetRequest {\n"
        << "  repeated " << n << "_key_t Key = 1;\n"
        << "}\n\n"
        << "message " << n << "GetResponse {\n"
        << "  types.ApiStatus ApiStatus = 1;\n"
        << "  repeated " << n << " Response = 2;\n"
        << "}\n\n"
        << "message " << n << "DeleteRequest {\n"
        << "  types.BatchCtxt BatchCtxt = 1;\n"
        << "  repeated " << n << "_key_t Request = 2;\n"
        << "}\n\n"
        << "message " << n << "DeleteResponse {\n"
        << "  types.ApiStatus ApiStatus = 1;\n"
        << "}\n\n";
}

void
write_table (std::ostream &out, const table_s &t)
{
    write_fields(out, t.name + "_key_t", t, t.key, true);
    if (t.ternary) {
        write_fields(out, t.name + "_key_mask_t", t, t.key, true, "_mask");
    }
    for (const table_api::action_s &a : t.actions) {
        write_fields(out, t.name + "_" + a.name + "_data_t", t, a.fields, false);
    }
    write_spec(out, t);
    write_envelope(out, t.name);
}

// Writes four RPCs a table, so the 140 that schema_files_test.cpp expects stand for 35 tables.
void
write_service (std::ostream &out, const std::vector<table_s> &tables)
{
    // The suffixes are joined to the table name. For lif_mapping the first row gives rpc
    // lif_mappingCreate(lif_mappingRequest) returns (lif_mappingResponse). Create and Update name
    // the same pair of messages, so write_envelope defines that pair once.
    const struct {
        const char *verb, *request, *response;
    } rpcs[] = {{"Create", "Request", "Response"},
                {"Update", "Request", "Response"},
                {"Get", "GetRequest", "GetResponse"},
                {"Delete", "DeleteRequest", "DeleteResponse"}};
    out << "service QdxTblSvc {\n";
    for (const table_s &t : tables) {
        for (const auto &rpc : rpcs) {
            out << "  rpc " << t.name << rpc.verb << "(" << t.name << rpc.request << ") returns ("
                << t.name << rpc.response << ") {}\n";
        }
    }
    out << "}\n";
}

}    // namespace

int
main (int argc, char **argv)
{
    if (argc != 2) {
        std::cerr << "usage: table_schema_gen OUT\n";
        return 2;
    }
    const std::vector<table_s> tables = table_api::tables();
    std::ofstream out(argv[1]);
    out << "// P4 table API: for every table of the pipeline's table API, its key, key\n"
           "// mask (ternary tables), action data, the object envelope, the create,\n"
           "// update, get and delete messages, and four unary RPCs. Generated by\n"
           "// table_schema_gen from the table description, vamir/p4tbl_desc.def.\n\n"
           "syntax = \"proto3\";\n\n"
           "package qdx;\n\n"
           "import \"gogo.proto\";\n"
           "import \"meta/meta.proto\";\n"
           "import \"types.proto\";\n\n";
    for (const table_s &t : tables) {
        write_table(out, t);
    }
    write_service(out, tables);
    // Closing flushes what is still buffered, so it has to come before the test of the stream. The
    // error state sticks, so this one test also catches a failed open or an earlier failed write.
    out.close();
    if (!out) {
        std::cerr << "table_schema_gen: cannot write " << argv[1] << "\n";
        return 1;
    }
    return 0;
}
