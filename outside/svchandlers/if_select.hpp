// The interfaces a get asks for by Id, from the API core's interface store.
#pragma once

#include <functional>

#include "api/qdx_obj_key.hpp"
#include "lif_select.hpp"
#include "types.pb.h"

namespace svc {

// Calls `answer` with the key of every interface in the store, in index
// order, when `ids` is empty (its false then passes the interface over);
// else with the key of each Id in the order asked, until `answer` finds
// nothing for one (NOT_FOUND) or an Id is not a key's 16 bytes
// (INVALID_ARG). The API core must have started.
types::ApiStatus answer_ifs_asked(const ids_t &ids,
                                  const std::function<bool(const qdx_obj_key_s &)> &answer);

}    // namespace svc
