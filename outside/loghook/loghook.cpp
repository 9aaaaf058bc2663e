// The logging library's SDK trace hook: null until a program installs its
// own trace function; the SDK libraries fall back to their null logger.
#include "sdk/trace.hpp"

namespace sdk::lib::logger {

trace_cb_t trace_cb_ = nullptr;

}    // namespace sdk::lib::logger
