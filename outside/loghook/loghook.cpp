// The logging library's SDK trace hook and the pipeline code's: null until
// a program installs its own trace function; the libraries fall back to
// their null logger.
#include "sdk/trace.hpp"

namespace sdk::lib::logger {

trace_cb_t trace_cb_ = nullptr;

}    // namespace sdk::lib::logger

sdk::lib::logger::trace_cb_t g_trace_cb = nullptr;
