// What the implementation objects' operations pass between the pipeline API
// core and the implementation layer; the records themselves are the core's.
#pragma once

#include <cstdint>

struct qdx_init_params_s;
struct qdx_msg_s;
struct qdx_table_stats_s;
struct qdx_nacl_spec_s;
struct api_reset_stats_req_s;
struct cmd_ctxt_s;

namespace sdk::types {

// The card-memory layout that a pipeline may adjust before the chip is set
// up: so far the size it may take for its own tables.
struct asic_mem_layout_t_ {
    uint64_t pipeline_mem_size;
};

}    // namespace sdk::types

namespace api {

class api_base;
struct api_obj_ctxt_s;
struct upg_obj_info_s;

}    // namespace api

// An API operation as the core batches it.
enum api_op_e : uint32_t {
    API_OP_NONE = 0,
    API_OP_CREATE = 1,
    API_OP_DELETE = 2,
    API_OP_UPDATE = 3,
};

namespace api::impl {

// The kinds of implementation objects the core asks the layer to build.
enum impl_obj_id_e : uint32_t {
    IMPL_OBJ_ID_NONE = 0,
    IMPL_OBJ_ID_IF = 3,
};

}    // namespace api::impl
