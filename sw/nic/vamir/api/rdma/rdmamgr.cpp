#include "sdk/platform/rdmamgr/rdmamgr.hpp"

namespace sdk::platform {

// Out of line, so that the interface's virtual table lives in this library.
rdmamgr::~rdmamgr() = default;

}    // namespace sdk::platform
